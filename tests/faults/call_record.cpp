/*
 * Builds the strace command that records a program's file system calls and turns the log into
 * RecordedCall values. readRecord takes the log line by line, joins interrupted calls by process
 * id and hands each whole line to parsedCall, which splits it into name, arguments and result.
 * Arguments stay as raw text until descriptorArgument, stringArgument, pathArgument or hasFlag
 * decodes one. The scanning relies on the output format that recordingPrefix asks for, so the two
 * must change together.
 */
#include "call_record.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>

namespace {

// The calls that make, write, sync, name or drop files and folders.
constexpr const char* recordedCalls = "trace=?open,?openat,?creat,?write,?pwrite64,?writev,?fsync,?fdatasync,?rename,"
                                      "?renameat,?renameat2,?link,?linkat,?unlink,?unlinkat,?symlink,?symlinkat,"
                                      "?ftruncate,?close,?mkdir,?mkdirat";

// The text of \xNN escapes as the bytes they stand for.
std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The bound makes sure both digits are there; an escape cut short at the end is copied as
        // it stands. In \x41 the digits 41 become the byte A, and at moves to the last digit for
        // the loop to step past.
        if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
            bytes += static_cast<char>(std::strtoul(std::string(text.substr(at + 2, 2)).c_str(), nullptr, 16));
            at += 3;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

// Splits "a, b, {c, d}, e" at the commas outside quotes and brackets.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> arguments;
    int depth = 0;
    bool quoted = false;
    std::string current;
    for (const char letter : text) {
        if (letter == '"') {
            quoted = !quoted;
        } else if (!quoted && (letter == '(' || letter == '[' || letter == '{' || letter == '<')) {
            ++depth;
        } else if (!quoted && (letter == ')' || letter == ']' || letter == '}' || letter == '>')) {
            // Only a comma at depth 0 ends an argument, so a writev's vector, [{iov_base="x",
            // iov_len=1}], stays one argument.
            --depth;
        } else if (!quoted && depth == 0 && letter == ',') {
            arguments.push_back(current);
            current.clear();
            continue;
        }
        // Drops the space after a comma; spaces later in an argument are kept.
        if (current.empty() && letter == ' ') {
            continue;
        }
        current += letter;
    }
    if (!current.empty()) {
        arguments.push_back(current);
    }
    return arguments;
}

// "123 name(arguments) = result": the call, or nothing for a line of another kind.
std::optional<RecordedCall> parsedCall(const std::string& line) {
    std::size_t open = line.find('(');
    const std::size_t space = line.find(' ');
    // With -f and -o strace puts the process id first, so a call's line has a space before its
    // first bracket.
    if (open == std::string::npos || space == std::string::npos || space > open) {
        return std::nullopt;
    }
    RecordedCall call;
    call.line = line;
    call.name = line.substr(line.find_first_not_of(' ', space), open - line.find_first_not_of(' ', space));
    int depth = 0;
    std::size_t close = open;
    // Starts on the opening bracket, so depth is 1 after the first step and returns to 0 at its
    // partner. Brackets inside quotes do not count; without a partner close reaches the line's end
    // and the line is refused below.
    for (bool quoted = false; close < line.size(); ++close) {
        const char letter = line[close];
        quoted = letter == '"' ? !quoted : quoted;
        depth += quoted ? 0 : (letter == '(') - (letter == ')');
        if (depth == 0) {
            break;
        }
    }
    // Searched from the closing bracket on, so nothing among the arguments is taken for the
    // result.
    const std::size_t equals = line.find(" = ", close);
    if (close == line.size() || equals == std::string::npos) {
        return std::nullopt;
    }
    call.arguments = splitArguments(std::string_view(line).substr(open + 1, close - open - 1));
    const std::string result = line.substr(equals + 3);
    // strtol stops at the first character that is no digit: "5</a>" gives 5 and "-1 ENOENT" gives
    // -1.
    call.result = std::strtol(result.c_str(), nullptr, 10);
    if (const std::size_t path = result.find('<'); path != std::string::npos && call.result >= 0) {
        call.resultPath = unescaped(result.substr(path + 1, result.find('>', path) - path - 1));
    }
    return call;
}

} // namespace

std::vector<std::string> recordingPrefix(const std::filesystem::path& log) {
    // The caller's command goes after the "--", which ends strace's own options. -f follows child
    // processes, and -s raises the length at which strace cuts strings short. The question marks
    // in recordedCalls let strace accept names that the platform's call table lacks.
    return {STRACE_PATH, "-f", "-y", "-s", "65536", "-xx", "-o", log.string(), "-e", recordedCalls, "--"};
}

std::vector<RecordedCall> readRecord(const std::filesystem::path& log) {
    std::vector<RecordedCall> calls;
    std::map<std::string, std::string> unfinished; // by process id
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::string process = line.substr(0, line.find(' '));
        if (const std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
            // Kept by process, as several processes can have a call open at once. A call that is
            // never resumed stays here and is not returned.
            unfinished[process] = line.substr(0, cut);
            continue;
        }
        if (const std::size_t resumed = line.find(" resumed>"); resumed != std::string::npos) {
            // "7 fsync(3</a>" and "7 <... fsync resumed>) = 0" join to "7 fsync(3</a>) = 0"; 9 is
            // the length of " resumed>". The call takes its place at the resumed line, so the
            // order is that of completion.
            line = unfinished[process] + line.substr(resumed + 9);
            unfinished.erase(process);
        }
        if (std::optional<RecordedCall> call = parsedCall(line)) {
            calls.push_back(std::move(*call));
        }
    }
    return calls;
}

// Gives nothing for text without an angle bracket, which is how readableCall tells descriptors
// from other arguments.
std::optional<DescriptorArgument> descriptorArgument(std::string_view text) {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string number(text.substr(0, open));
    const int fd = number == "AT_FDCWD" ? AT_FDCWD : std::atoi(number.c_str());
    return DescriptorArgument{fd, unescaped(text.substr(open + 1, text.find('>', open) - open - 1))};
}

std::string stringArgument(std::string_view text) {
    std::string bytes;
    for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', open)) {
        const std::size_t close = text.find('"', open + 1);
        // Each piece is unescaped between its own quotes, so "\x61" and "\x62" in one vector give
        // ab.
        bytes += unescaped(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return bytes;
}

// An absolute name ignores the folder argument, as the system calls do. An index past the call's
// arguments throws from at().
std::filesystem::path pathArgument(const RecordedCall& call, std::size_t folderAt, std::size_t nameAt) {
    const std::filesystem::path name = stringArgument(call.arguments.at(nameAt));
    if (name.is_absolute()) {
        return name.lexically_normal();
    }
    const std::optional<DescriptorArgument> folder = descriptorArgument(call.arguments.at(folderAt));
    return (std::filesystem::path(folder ? folder->path : "") / name).lexically_normal();
}

bool hasFlag(const RecordedCall& call, std::size_t at, std::string_view flag) {
    if (at >= call.arguments.size()) {
        return false;
    }
    const std::string& flags = call.arguments[at];
    for (std::size_t start = 0; start <= flags.size();) {
        const std::size_t end = std::min(flags.find('|', start), flags.size());
        // Compares whole words between the bars, so O_DIRECT is not found in O_DIRECTORY. The last
        // word ends at flags.size(), and start then passes the size and ends the loop.
        if (std::string_view(flags).substr(start, end - start) == flag) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string readableCall(const RecordedCall& call) {
    const bool writes = call.name.find("write") != std::string::npos;
    std::string text = call.name + "(";
    for (std::size_t at = 0; at < call.arguments.size(); ++at) {
        const std::string& argument = call.arguments[at];
        text += at == 0 ? "" : ", ";
        if (const std::optional<DescriptorArgument> fd = descriptorArgument(argument)) {
            text += std::filesystem::path(fd->path).filename().string();
        } else if (argument.starts_with('"') || argument.starts_with('[')) {
            // For write, pwrite64 and writev only the number of bytes is shown; other calls show
            // the decoded string, usually a name.
            text += writes ? std::to_string(stringArgument(argument).size()) + " bytes" : stringArgument(argument);
        } else {
            text += argument;
        }
    }
    return text + ") = " + std::to_string(call.result);
}
