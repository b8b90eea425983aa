#pragma once

#include "child_process.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One run under strace with one injection into the calls of one system call, and strace's
// record of it (file descriptors shown with their paths).
struct TracedRun {
    std::string syscall; // the call injected into
    ChildResult run;
    std::vector<std::string> trace;

    // The run was ended by the injected SIGKILL.
    [[nodiscard]] bool killed() const;

    // The record of the call of syscall the injection made fail, if one did.
    [[nodiscard]] std::optional<std::string> injectedCall() const;

    // The last call recorded: where a killed run stopped.
    [[nodiscard]] std::string lastCall() const;

    // What the call the injection made fail worked on: a data folder (a file in it, or the
    // folder itself; the current folder, or the one a link to the list leads to), the program's
    // standard output or error, or anything else (the libraries the program starts with, the
    // terminal).
    enum class Target { none, dataDirectory, standardStream, elsewhere };
    [[nodiscard]] Target injectedTarget(const std::vector<std::filesystem::path>& dataFolders) const;

    // The folder of the first descriptor the failed call names ("" when it names none).
    [[nodiscard]] std::string injectedFolder() const;

    // Before the injection the new list stood: a file was put in place as VERANTIS (rename or
    // link), or a byte of it was written where the list stands.
    [[nodiscard]] bool listChangedBeforeInjection() const;

    // The failed call was one of making the backup: from the first call on VERANTIS.BAK (its
    // link, or the temporary of its copy) to the start of the new list.
    [[nodiscard]] bool partOfBackup() const;

private:
    [[nodiscard]] std::size_t injectedLine() const; // trace.size() when none
};

// The calls of the program that open, write, sync, rename, link, change or remove files.
// strace counts each system call separately, so each is hit on its own, instance by instance.
[[nodiscard]] const std::vector<std::string>& fileCalls();

// Runs a program under strace with injection (such as "signal=KILL:when=3" or
// "error=ENOSPC:when=1") into the calls of syscall; run starts the program behind the command
// words it is given, and log is where strace writes its record.
// extraInjections are further inject expressions, on other file calls than syscall.
TracedRun runInjected(const std::string& syscall, const std::string& injection, const std::filesystem::path& log,
                      const std::function<ChildResult(const std::vector<std::string>& prefix)>& run,
                      const std::vector<std::string>& extraInjections = {});
