#include "traced_run.hpp"

#include <csignal>
#include <fstream>
#include <regex>
#include <sys/wait.h>

bool TracedRun::killed() const {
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

std::optional<std::string> TracedRun::injectedCall() const {
    for (const std::string& line : trace) {
        if (line.ends_with("(INJECTED)")) {
            return line;
        }
    }
    return std::nullopt;
}

std::string TracedRun::lastCall() const {
    for (auto line = trace.rbegin(); line != trace.rend(); ++line) {
        if (line->find("+++") == std::string::npos) {
            return *line;
        }
    }
    return "(none)";
}

TracedRun::Target TracedRun::injectedTarget(const std::filesystem::path& dataDirectory) const {
    const std::optional<std::string> line = injectedCall();
    if (!line) {
        return Target::none;
    }
    // "123 write(1</memfd:output (deleted)>, …", "123 openat(AT_FDCWD</…>, "VERANTIS", …"
    static const std::regex byDescriptor(R"re(^\d+ +\w+\((\d+)<([^>]*)>)re");
    static const std::regex byName(R"re(^\d+ +\w+\([^"]*"([^"]*)")re");
    std::smatch found;
    std::string path;
    if (std::regex_search(*line, found, byDescriptor)) {
        if (found[1] == "1" || found[1] == "2") {
            return Target::standardStream;
        }
        path = found[2];
    } else if (std::regex_search(*line, found, byName)) {
        path = found[1];
    }
    const std::string directory = dataDirectory.string();
    const bool inside = (!path.empty() && path[0] != '/') || path == directory || path.starts_with(directory + "/");
    return inside ? Target::dataDirectory : Target::elsewhere;
}

bool TracedRun::replacedBeforeInjection() const {
    // rename("…/VERANTIS.tmp-…", "…/VERANTIS") = 0, or link(…, "VERANTIS") = 0
    static const std::regex commit(R"re(^\d+ +(rename|renameat2?|link|linkat)\(.*"([^"]*/)?VERANTIS"[^"]*\) += 0$)re");
    for (const std::string& line : trace) {
        if (line.ends_with("(INJECTED)")) {
            return false;
        }
        if (std::regex_search(line, commit)) {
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
                      const std::function<DetachedRun(const std::vector<std::string>& prefix)>& run,
                      const std::string& extraInjection) {
    // Every file call is recorded, so that a failure can be placed before or after the commit;
    // "?" lets strace pass over a name this machine's kernel does not have.
    std::string recorded = "trace=?" + syscall;
    for (const std::string& call : fileCalls()) {
        recorded += ",?" + call;
    }
    std::vector<std::string> prefix{
        STRACE_PATH, "-f", "-yy", "-o", log.string(), "-e", recorded, "-e", "inject=?" + syscall + ":" + injection};
    if (!extraInjection.empty()) {
        prefix.insert(prefix.end(), {"-e", "inject=" + extraInjection});
    }
    prefix.emplace_back("--");
    TracedRun result{run(prefix), {}};
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        result.trace.push_back(line);
    }
    return result;
}
