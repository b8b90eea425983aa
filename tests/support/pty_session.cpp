// The forked side of a run on a pseudo-terminal: the session leader and the program it
// starts. Only async-signal-safe calls: this runs in the forked copy of the test.
#include "pty_session.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Never returns: a failed setup step ends the process with 125 and a failed execve with 127. The
// session leader reports either one like an exit status of the program itself.
[[noreturn]] void startProgram(int slave, const char* program, char* const* arguments, char* const* environment,
                               const char* directory, const char* output) {
    ::setpgid(0, 0);
    sigset_t mask{};
    sigemptyset(&mask);
    sigaddset(&mask, SIGTTOU);
    // Taking the terminal from the background raises SIGTTOU unless it is blocked.
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    if (::tcsetpgrp(slave, ::getpid()) != 0) {
        ::_exit(125);
    }
    // execve resets caught signals but leaves ignored ones ignored, so each is set back here. The
    // calls for SIGKILL and SIGSTOP fail, which does no harm.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        ::sigaction(number, &standard, nullptr);
    }
    // The signal mask also survives execve; without this the program would start with SIGTTOU
    // blocked.
    sigemptyset(&mask);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0) {
        ::_exit(125);
    }
    if (output != nullptr) {
        // Opened before the chdir below, so a relative output path is taken from the directory the
        // test was in, while a relative program path is resolved from the new one.
        const int file = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, 1) < 0) {
            ::_exit(125);
        }
        ::close(file);
    }
    if (::chdir(directory) != 0) {
        ::_exit(125);
    }
    ::execve(program, arguments, environment);
    ::_exit(127);
}

void writeInt(int fd, int value) {
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

[[noreturn]] void leadSession(int slave, int reportFd, const char* program, char* const* arguments,
                              char* const* environment, const char* directory, const char* output) {
    // Only a session leader without a controlling terminal can acquire one, so setsid has to come
    // first.
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
        ::_exit(125);
    }
    // Both parent and child call setpgid, so the group exists whichever of them runs first.
    const pid_t child = ::fork();
    if (child < 0) {
        ::_exit(125);
    }
    // The program must not hold the report descriptor, or it would stay open after the leader has
    // ended.
    if (child == 0) {
        ::close(reportFd);
        startProgram(slave, program, arguments, environment, directory, output);
    }
    ::setpgid(child, child);
    ::close(slave);
    writeInt(reportFd, child);
    for (;;) {
        int status = 0;
        // Without the two flags waitpid would return only for the program's end, not for stops and
        // continues.
        if (::waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(125);
        }
        writeInt(reportFd, status);
        // The child has been reaped by now, so a further waitpid would have nothing to wait for.
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ::_exit(0);
        }
    }
}
