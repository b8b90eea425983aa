#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// strace's record of a run's file system calls, read back as calls with their arguments.
// The record is made with -y (each descriptor shown with its path) and -xx (every string and
// path in hexadecimal escapes, so no byte of a name or of written data can confuse the reading).

struct RecordedCall {
    std::string name;
    std::vector<std::string> arguments; // each argument's text as strace wrote it
    long result = -1;
    std::string resultPath; // the path of the descriptor the call gave, if it gave one
    std::string line;       // the record's line, for messages
};

// A descriptor argument, "5</folder>" or "AT_FDCWD</folder>", with the path strace gave it.
struct DescriptorArgument {
    int number; // AT_FDCWD for the current folder
    std::string path;
};

// The strace command words that record the calls the power-loss model replays into log.
[[nodiscard]] std::vector<std::string> recordingPrefix(const std::filesystem::path& log);

// The completed calls of the record in order; a call split by another process's record
// (unfinished, then resumed) is joined again. Signals and exits are left out.
[[nodiscard]] std::vector<RecordedCall> readRecord(const std::filesystem::path& log);

[[nodiscard]] std::optional<DescriptorArgument> descriptorArgument(std::string_view text);

// The bytes of every quoted string in an argument, one after the other (a writev's vector
// gives all its buffers).
[[nodiscard]] std::string stringArgument(std::string_view text);

// The path of name taken relative to the folder of a descriptor argument, made lexically
// normal (no symbolic link is followed).
[[nodiscard]] std::filesystem::path pathArgument(const RecordedCall& call, std::size_t folderAt, std::size_t nameAt);

// The call with its names and descriptors' paths readable and its data left out, for messages.
[[nodiscard]] std::string readableCall(const RecordedCall& call);

[[nodiscard]] bool hasFlag(const RecordedCall& call, std::size_t at, std::string_view flag);
