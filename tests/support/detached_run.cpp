/*
 * Runs one program to its end with its three standard streams on files in a scratch directory. The
 * input is written there first, posix_spawn opens the files in the child, and the outputs are read
 * back after the wait. With files in place of pipes, the child can't block on a full pipe while
 * the parent only waits.
 */
#include "detached_run.hpp"

#include "scratch_directory.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

[[noreturn]] void fail(int code, const char* what) { throw std::system_error(code, std::generic_category(), what); }

// Waits for the child's end, killing it when timeoutMs pass first.
int waitWithTimeout(pid_t child, int timeoutMs) {
    // A pidfd becomes readable when its process ends, so poll can wait for the end with a time
    // limit; a result of 0 means that the time ran out.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        if (::poll(&ended, 1, timeoutMs) == 0) {
            ::kill(child, SIGKILL);
        }
        ::close(handle);
    }
    int status = 0;
    // Reaps the child in either case, ended or killed. A signal handled meanwhile interrupts the
    // wait with EINTR, which is no failure, so it waits again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(errno, "waitpid");
        }
    }
    return status;
}

} // namespace

DetachedRun runDetached(const std::string& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& directory, std::string_view input) {
    const ScratchDirectory streams;
    streams.write("input", input);
    const std::string inputPath = (streams / "input").string();
    const std::string outputPath = (streams / "output").string();
    const std::string errorPath = (streams / "error").string();
    const std::string folder = directory.string();

    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into these strings, so texts must stay unchanged until the spawn.
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order added: the streams are opened before the directory changes, so
    // their paths needn't be absolute.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all{};
    sigfillset(&all);
    sigset_t none{};
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without its flag, each attribute set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno isn't consulted.
    if (spawned != 0) {
        fail(spawned, "posix_spawn");
    }
    DetachedRun run;
    run.status = waitWithTimeout(child, 10000);
    run.standardOutput = streams.read("output").value_or("");
    run.standardError = streams.read("error").value_or("");
    return run;
}
