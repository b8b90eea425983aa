#pragma once

#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/types.h>

// A spooler whose answers are the test's (tests/support/scripted-spooler): one raw printer
// of any name asked for on 127.0.0.1, and the answer to Create-Job the test chooses, among
// them those cupsd never gives (no job-id, a server error, a hostile status-message).
class ScriptedSpooler {
public:
    ScriptedSpooler() = default;
    ScriptedSpooler(const ScriptedSpooler&) = delete;
    ScriptedSpooler& operator=(const ScriptedSpooler&) = delete;
    ~ScriptedSpooler() { stop(); }

    // answer: ok, id=N, no-id or status=0xNNNN; message: the status-message with a status.
    [[nodiscard]] ::testing::AssertionResult start(const std::string& answer, const std::string& message = "");
    void stop();

    // Where clients reach it: "127.0.0.1:PORT".
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port); }

private:
    std::unique_ptr<ScratchDirectory> folder;
    pid_t server = -1;
    int port = 0;
};
