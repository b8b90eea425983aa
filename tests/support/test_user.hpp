#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A local user of the test's own, made with useradd and a password of its own (chpasswd),
// removed with userdel when the object goes. Programs run as it through setpriv, as an
// office user would start them: not as root.
class TestUser {
public:
    TestUser() = default;
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    ~TestUser() { remove(); }

    // Whether this machine lets the test make one: root and the shadow tools.
    [[nodiscard]] static bool available(std::string& reason);

    // Makes the user with home as its home folder (which it then owns) and a fresh password.
    [[nodiscard]] ::testing::AssertionResult make(const std::filesystem::path& home);
    void remove();

    [[nodiscard]] const std::string& name() const { return user; }
    [[nodiscard]] const std::string& password() const { return secret; }

    // The command that runs command as the user.
    [[nodiscard]] std::vector<std::string> running(const std::vector<std::string>& command) const;

private:
    std::string user;
    std::string secret;
};
