/*
 * Starts a helper program with fork and execv and ends it with SIGTERM, then SIGKILL if needed;
 * stopDaemon clears the caller's pid so that a second call does nothing.
 */
#include "daemon_process.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t startDaemon(const std::vector<std::string>& command, const std::filesystem::path& log) {
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // A parent that died before prctl took effect would send no signal, hence the getppid
        // check. dup2 leaves close-on-exec off its copies, so 0, 1 and 2 outlive execv.
        if (::getppid() != parent || nothing < 0 || output < 0 || ::dup2(nothing, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::dup2(output, 2) < 0) {
            ::_exit(126);
        }
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    return child;
}

void stopDaemon(pid_t& daemon, std::chrono::steady_clock::duration timeout) {
    if (daemon <= 0) {
        return;
    }
    ::kill(daemon, SIGTERM);
    // waitpid with WNOHANG gives 0 while the daemon runs and reaps it once ended.
    if (!waitFor([&] { return ::waitpid(daemon, nullptr, WNOHANG) == daemon; }, timeout)) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
    }
    daemon = -1;
}
