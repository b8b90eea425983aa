#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A program the tests start to run until they stop it (a spooler, a printer, a bus): its
// standard input is /dev/null, its output goes to a log, and it is told to end when the test
// process dies first. -1 when it could not be started.
[[nodiscard]] pid_t startDaemon(const std::vector<std::string>& command, const std::filesystem::path& log);

// Asks the daemon to end and waits for it; kills it when it does not end in time. Nothing for
// a daemon of -1, which it becomes.
void stopDaemon(pid_t& daemon, std::chrono::steady_clock::duration timeout = std::chrono::seconds(10));

// Polls until ready() holds or the time is up.
template <typename Condition>
bool waitFor(Condition ready, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
