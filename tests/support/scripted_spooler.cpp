/*
 * Runs the spooler script as a child process and learns its port from a file that the child writes
 * into a scratch directory. A new start ends the earlier run first, and stopping ends the process
 * before its directory goes.
 */
#include "scripted_spooler.hpp"

#include "daemon_process.hpp"

#include <sys/wait.h>

using namespace std::chrono_literals;

::testing::AssertionResult ScriptedSpooler::start(const std::string& answer, const std::string& message) {
    stop();
    folder = std::make_unique<ScratchDirectory>("scripted-spooler");
    const std::filesystem::path portFile = folder->path() / "port";
    std::vector<std::string> command{"/usr/bin/python3", ENTRY_SCRIPTED_SPOOLER, portFile.string(), answer};
    if (!message.empty()) {
        command.push_back(message);
    }
    server = startDaemon(command, folder->path() / "log");
    // An exit of the child ends the wait too, so the port file's content decides success.
    const bool ready = waitFor(
        [&] { return std::filesystem::exists(portFile) || ::waitpid(server, nullptr, WNOHANG) == server; }, 10s);
    const std::string written = readFile(portFile).value_or("");
    if (!ready || written.empty()) {
        // Read before stop(), which removes the folder holding the log.
        const std::string log = readFile(folder->path() / "log").value_or("");
        stop();
        return ::testing::AssertionFailure() << "the scripted spooler did not come up\n" << log;
    }
    port = std::stoi(written);
    return ::testing::AssertionSuccess();
}

void ScriptedSpooler::stop() {
    stopDaemon(server, 5s);
    folder.reset();
}
