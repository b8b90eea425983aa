/*
 * Starts a program behind strace with a chosen injection and answers questions about the record it
 * leaves. runInjected builds the strace words, lets the caller's function run them, and then loads
 * the log line by line into trace. The queries are text searches over those lines, and those about
 * a failed call start from the first line marked as injected. They rely on the line format that
 * the options in runInjected produce: a process id in front and paths in angle brackets after
 * descriptors.
 */
#include "traced_run.hpp"

#include <csignal>
#include <fstream>
#include <regex>
#include <sys/wait.h>

bool TracedRun::killed() const {
    // The status alone would not tell whether strace itself had been killed, so the record must
    // also show a traced process killed.
    if (!WIFSIGNALED(run.status) || WTERMSIG(run.status) != SIGKILL) {
        return false;
    }
    for (const std::string& line : trace) {
        if (line.find("+++ killed by SIGKILL +++") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::size_t TracedRun::injectedLine() const {
    // Matches a whole line such as "123 write(3</tmp/a>, ...) = -1 ENOSPC (...) (INJECTED)". The
    // name must be followed by a parenthesis, so "write" does not match "writev".
    const std::regex injected("^\\d+ +" + syscall + "\\(.*\\(INJECTED\\)$");
    for (std::size_t at = 0; at < trace.size(); ++at) {
        if (std::regex_match(trace[at], injected)) {
            return at;
        }
    }
    return trace.size();
}

std::optional<std::string> TracedRun::injectedCall() const {
    const std::size_t at = injectedLine();
    return at < trace.size() ? std::optional<std::string>(trace[at]) : std::nullopt;
}

std::string TracedRun::lastCall() const {
    for (auto line = trace.rbegin(); line != trace.rend(); ++line) {
        // Lines with "+++" report the end of a process, not a call.
        if (line->find("+++") == std::string::npos) {
            return *line;
        }
    }
    return "(none)";
}

TracedRun::Target TracedRun::injectedTarget(const std::vector<std::filesystem::path>& dataFolders) const {
    const std::optional<std::string> line = injectedCall();
    if (!line) {
        return Target::none;
    }
    // "123 write(1<pipe:[4567]>, …", "123 openat(AT_FDCWD</…>, "VERANTIS", …"
    static const std::regex byDescriptor(R"re(^\d+ +\w+\((\d+)<([^>]*)>)re");
    static const std::regex byName(R"re(^\d+ +\w+\([^"]*"([^"]*)")re");
    std::smatch found;
    std::string path;
    // The descriptor is tried first. AT_FDCWD is not a number, so such a call falls through to its
    // first quoted name.
    if (std::regex_search(*line, found, byDescriptor)) {
        if (found[1] == "1" || found[1] == "2") {
            return Target::standardStream;
        }
        path = found[2];
    } else if (std::regex_search(*line, found, byName)) {
        path = found[1];
    }
    // A relative name counts as inside, which assumes the program runs in one of the data folders.
    bool inside = !path.empty() && path[0] != '/';
    for (const std::filesystem::path& folder : dataFolders) {
        const std::string directory = folder.string();
        // The added slash keeps /tmp/ab/x from counting as part of /tmp/a.
        inside = inside || path == directory || path.starts_with(directory + "/");
    }
    return inside ? Target::dataDirectory : Target::elsewhere;
}

std::string TracedRun::injectedFolder() const {
    static const std::regex folder(R"re(^\d+ +\w+\((\d+|AT_FDCWD)<([^>]*)>)re");
    const std::string line = injectedCall().value_or("");
    std::smatch found;
    return std::regex_search(line, found, folder) ? found[2].str() : "";
}

bool TracedRun::listChangedBeforeInjection() const {
    // rename("…/VERANTIS.tmp-…", "…/VERANTIS") = 0, link(…, "VERANTIS") = 0, pwrite64(3<…>, …) = 12
    static const std::regex commit(
        R"re(^\d+ +((rename|renameat2?|link|linkat)\(.*"([^"]*/)?VERANTIS"[^"]*\) += 0|pwrite64\(.*\) += [1-9]\d*)$)re");
    // Without an injected line this is trace.size(), and the whole record is searched.
    const std::size_t injected = injectedLine();
    for (std::size_t at = 0; at < injected; ++at) {
        if (std::regex_search(trace[at], commit)) {
            return true;
        }
    }
    return false;
}

bool TracedRun::partOfBackup() const {
    const std::size_t injected = injectedLine();
    if (injected == trace.size()) {
        return false;
    }
    // Back from the failed call to the backup's start; a new VERANTIS begun in between means
    // the backup was over.
    for (std::size_t at = injected + 1; at > 0; --at) {
        const std::string& line = trace[at - 1];
        // Tested before the backup's name, so a line holding both counts as the new list's.
        if (line.find("VERANTIS.tmp-") != std::string::npos || line.find(" pwrite64(") != std::string::npos) {
            return false;
        }
        if (line.find("VERANTIS.BAK") != std::string::npos) {
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& fileCalls() {
    static const std::vector<std::string> calls{
        "open",      "openat", "creat",    "write",     "pwrite64", "writev",    "fsync",
        "fdatasync", "rename", "renameat", "renameat2", "link",     "linkat",    "unlink",
        "unlinkat",  "fchmod", "fchmodat", "fchown",    "fchownat", "ftruncate",
    };
    return calls;
}

TracedRun runInjected(const std::string& syscall, const std::string& injection, const std::filesystem::path& log,
                      const std::function<ChildResult(const std::vector<std::string>& prefix)>& run,
                      const std::vector<std::string>& extraInjections) {
    // Every file call is recorded, so that a failure can be placed before or after the commit;
    // "?" lets strace pass over a name this machine's kernel does not have.
    std::string recorded = "trace=?" + syscall;
    for (const std::string& call : fileCalls()) {
        recorded += ",?" + call;
    }
    // -f follows child processes and puts the process id in front of each line, and -yy adds the
    // paths; the patterns above need both.
    std::vector<std::string> prefix{
        STRACE_PATH, "-f", "-yy", "-o", log.string(), "-e", recorded, "-e", "inject=?" + syscall + ":" + injection};
    for (const std::string& extra : extraInjections) {
        prefix.insert(prefix.end(), {"-e", "inject=" + extra});
    }
    // Ends strace's own options, so the injections must come before it and the program's words
    // after it.
    prefix.emplace_back("--");
    // The log is read right after this, so run must return only once the program has ended.
    TracedRun result{syscall, run(prefix), {}};
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        result.trace.push_back(line);
    }
    return result;
}
