// A child run with its pipes, its time bound and its end.
#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is the environment a child gets when its launch
// names none.
extern char** environ;

namespace {

// Builds the null-ended array that execve takes. The pointers lead into the given strings, which
// must outlive the array and stay unchanged; the cast is possible because execve doesn't write
// through them.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Setting the descriptor to -1 makes a second call do nothing, which lets the destructor run after
// finish has closed the same streams.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A file in no directory that holds bytes, read from its start.
int inputFile(const std::string& bytes) {
    // The whole input is in place before the child starts, so the parent never has to feed it
    // while also reading output, as it would with a pipe.
    const int fd = ::memfd_create("input", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            throw std::runtime_error("writing the standard input failed");
        }
        done += static_cast<std::size_t>(written);
    }
    // A duplicated descriptor shares its file offset, so without this the child would start at the
    // end and read nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("lseek failed");
    }
    return fd;
}

// The child leads a process group of its own; it may not have made it yet.
void killRun(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}

} // namespace

ChildProcess::ChildProcess(const ChildLaunch& launch) : timeout(launch.timeout) {
    std::array<int, 2> output{};
    std::array<int, 2> errors{};
    if (::pipe2(output.data(), O_CLOEXEC) != 0 || ::pipe2(errors.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (launch.outputRoom > 0) {
        // A write of up to a pipe buffer is made whole or not at all, so one longer than the
        // room left waits.
        const int capacity = ::fcntl(output[1], F_SETPIPE_SZ, 4096);
        // The kernel may round the size up, so the filler is reckoned from the capacity it
        // reports: 4096 with a room of 100 gives 3996 bytes. Less than the capacity is written to
        // an empty pipe, so the write can't block.
        if (capacity < 0 || static_cast<std::size_t>(capacity) <= launch.outputRoom) {
            throw std::runtime_error("the output pipe can't be made that small");
        }
        filler = static_cast<std::size_t>(capacity) - launch.outputRoom;
        const std::string fill(filler, '#');
        if (::write(output[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
            throw std::runtime_error("filling the output pipe failed");
        }
    }
    // This has to follow the filling, since a write to a pipe without a reader raises SIGPIPE. The
    // -1 left here becomes outputRead, and finish then skips the stream.
    if (launch.outputUnread) {
        closeIfOpen(output[0]);
    }
    const int input = inputFile(launch.input);
    // The arrays and the directory string are made before fork because allocating memory isn't
    // safe in the child of a program with several threads.
    std::vector<char*> arguments = pointersTo(launch.command);
    std::vector<char*> variables = launch.environment ? pointersTo(*launch.environment) : std::vector<char*>{};
    char** environment = launch.environment ? variables.data() : environ;
    const std::string where = launch.directory.string();
    child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // Only calls that are safe after fork from here on. SIGKILL and SIGSTOP refuse the
        // default action they already have.
        struct sigaction byDefault {};
        // Ignored signals and the signal mask survive execve, so without this reset the child
        // would inherit those of the test program.
        byDefault.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) {
            ::sigaction(number, &byDefault, nullptr);
        }
        sigset_t none{};
        sigemptyset(&none);
        // setsid makes the child's pid its group number, which killRun relies on. The copies made
        // by dup2 lack the close-on-exec flag, so just these three stay open from here. Status 126
        // means this setup failed, 127 that execve did.
        if (::setsid() < 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || ::dup2(input, 0) < 0 ||
            ::dup2(output[1], 1) < 0 || ::dup2(errors[1], 2) < 0 || ::chdir(where.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(arguments[0], arguments.data(), environment);
        ::_exit(127);
    }
    // The parent keeps only the read ends; with a write end still open here, the streams would
    // never come to an end in finish.
    outputRead = output[0];
    errorRead = errors[0];
    ::close(input);
    ::close(output[1]);
    ::close(errors[1]);
}

ChildProcess::~ChildProcess() {
    // Still positive only if finish hasn't collected the child, which is then killed and waited
    // for so that no zombie remains.
    if (child > 0) {
        killRun(child);
        ::waitpid(child, nullptr, 0);
    }
    closeIfOpen(outputRead);
    closeIfOpen(errorRead);
}

// Looks up to 3000 times, 10 ms apart, so for about 30 seconds, at the kernel function the child
// sleeps in. A name containing "pipe" is taken as the blocked write.
bool ChildProcess::waitUntilWriteBlocks() const {
    const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
    for (int tries = 0; tries < 3000; ++tries) {
        std::ifstream in(wchan);
        std::string where;
        in >> where;
        if (where.find("pipe") != std::string::npos) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// Reads both streams in one loop, since a child stuck on one full pipe while the parent waits on
// the other would hang both. The time bound runs from this call, not from the start of the child.
ChildResult ChildProcess::finish() {
    ChildResult result;
    std::array<pollfd, 2> streams{pollfd{outputRead, POLLIN, 0}, pollfd{errorRead, POLLIN, 0}};
    std::array<std::string*, 2> into{&result.output, &result.errors};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    int open = static_cast<int>(
        std::count_if(streams.begin(), streams.end(), [](const pollfd& stream) { return stream.fd >= 0; }));
    while (open > 0) {
        int waitMs = -1;
        if (!killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() > 0) {
                waitMs = static_cast<int>(left.count());
            } else {
                // The loop goes on after the kill, now without a time limit, to collect what the
                // pipes still hold up to their end.
                killRun(child);
                killed = true;
            }
        }
        if (::poll(streams.data(), streams.size(), waitMs) < 0) {
            if (errno == EINTR) {
                // The time left is worked out anew on each round, so an interruption doesn't
                // extend the bound.
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (std::size_t at = 0; at < streams.size(); ++at) {
            // Any event counts, not just POLLIN: a hang-up is followed by a read of 0 bytes, which
            // ends the stream.
            if (streams[at].fd < 0 || streams[at].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t got = ::read(streams[at].fd, buffer.data(), buffer.size());
            if (got > 0) {
                into[at]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll passes over negative descriptors; the real one is closed after the loop.
                streams[at].fd = -1;
                --open;
            }
        }
    }
    closeIfOpen(outputRead);
    closeIfOpen(errorRead);
    // The filler went into the pipe before the child started, so it is exactly the front of what
    // was read.
    result.output.erase(0, filler);
    while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
    }
    // The pid may be given to another process once it is collected, so the destructor must not
    // signal it.
    child = -1;
    return result;
}

// A signal is reported as shells do: SIGKILL, number 9, gives 137.
int ChildResult::exitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

ChildResult runChild(const ChildLaunch& launch) {
    ChildProcess process(launch);
    return process.finish();
}

// Unlike exitStatus, this tells an exit with 137 from an end by SIGKILL.
bool exitedWith(const ChildResult& run, int code) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code; }

std::string describe(const ChildResult& run) {
    const std::string end = WIFEXITED(run.status)     ? "status " + std::to_string(WEXITSTATUS(run.status))
                            : WIFSIGNALED(run.status) ? "signal " + std::to_string(WTERMSIG(run.status))
                                                      : "wait status " + std::to_string(run.status);
    return end + "; stdout \"" + run.output + "\"; stderr \"" + run.errors + "\"";
}

std::vector<std::string> sanitizerEnvironment() {
    std::vector<std::string> variables;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            variables.push_back(std::string(name) + "=" + value);
        }
    }
    return variables;
}

std::vector<std::string> withVariables(std::vector<std::string> environment,
                                       const std::vector<std::string>& variables) {
    for (const std::string& variable : variables) {
        // The name keeps its equals sign, so replacing A=1 leaves AB=2 alone. If variables names
        // one twice, the later wins.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        std::erase_if(environment, [&](const std::string& present) { return present.starts_with(name); });
        environment.push_back(variable);
    }
    return environment;
}
