/*
 * Runs one command to its end and gathers how it ended and what it wrote. Standard input, output
 * and error are memory files rather than pipes, so the child can write much output while the
 * parent only waits, with no pipe to fill up. The parent polls for the child's end and reads the
 * outputs back only after that.
 */
#include "program_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto runLimit = std::chrono::seconds(20);

int memoryFile(const char* name, std::string_view content) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    // Writing leaves the offset at the end and the child shares it, so without the seek it would
    // find its input already used up.
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("memfd_create failed");
    }
    return fd;
}

// Seeks first because the child's writes moved the shared offset. Closes fd, so call it once per
// descriptor.
std::string contentOf(int fd) {
    std::string content;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace

std::string ProgramRun::describe() const {
    // A timed-out run normally carries SIGKILL as its signal too, so the timeout is tested first.
    std::string text = timedOut      ? "timed out"
                       : signal != 0 ? "signal " + std::to_string(signal)
                                     : "status " + std::to_string(exitCode);
    return text + "; stdout \"" + output + "\"; stderr \"" + errors + "\"";
}

ProgramRun runProgram(const std::vector<std::string>& command, const std::filesystem::path& directory,
                      std::string_view input) {
    const int in = memoryFile("input", input);
    const int out = memoryFile("output", {});
    const int err = memoryFile("errors", {});
    std::vector<char*> arguments;
    for (const std::string& word : command) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::setsid();
        // The copies made by dup2 lack the close-on-exec flag, so they survive execv while the
        // originals close. Status 126 means this setup failed, 127 that execv did.
        if (::chdir(directory.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(in);

    ProgramRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + runLimit;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        // After setsid the child leads its own process group, so the negative id also reaches
        // descendants still in that group. The blocking wait then reaps the child and fills
        // status.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.output = contentOf(out);
    run.errors = contentOf(err);
    return run;
}
