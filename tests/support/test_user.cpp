#include "test_user.hpp"

#include "child_process.hpp"
#include "daemon_process.hpp"

#include <random>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* useradd = "/usr/sbin/useradd";
constexpr const char* userdel = "/usr/sbin/userdel";
constexpr const char* chpasswd = "/usr/sbin/chpasswd";
constexpr const char* setpriv = "/usr/bin/setpriv";
constexpr const char* pkill = "/usr/bin/pkill";
// Another test may hold the password file's lock for a moment.
constexpr auto lockedFor = 20s;

// The fixed directory and PATH keep the tools independent of the test's own working directory and
// environment.
ChildResult runTool(const std::vector<std::string>& command, const std::string& input = {}) {
    return runChild({.command = command,
                     .directory = "/",
                     .environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                     .input = input});
}

// Ends whatever still runs as name (a job the spooler runs for it, a child of a test that
// failed), then removes the user: userdel refuses a user with processes.
bool removeUser(const std::string& name) {
    (void)runTool({pkill, "-KILL", "-U", name});
    ChildResult removed;
    return waitFor(
        [&] {
            removed = runTool({userdel, "-f", name});
            // 6: no such user, as for a name left by no run.
            return removed.exitStatus() == 0 || removed.exitStatus() == 6;
        },
        lockedFor);
}

// Any nonzero exit counts as not done yet, not just a held lock. result keeps the latest attempt
// for the failure message.
bool runUntilDone(const std::vector<std::string>& command, ChildResult& result) {
    return waitFor(
        [&] {
            result = runTool(command);
            return result.exitStatus() == 0;
        },
        lockedFor);
}

} // namespace

bool TestUser::available(std::string& reason) {
    if (::geteuid() != 0) {
        reason = "making a local user needs root";
        return false;
    }
    for (const char* program : {useradd, userdel, chpasswd, setpriv, pkill}) {
        if (::access(program, X_OK) != 0) {
            reason = std::string(program) + " is not installed";
            return false;
        }
    }
    return true;
}

::testing::AssertionResult TestUser::make(const std::filesystem::path& home) {
    remove();
    std::random_device random;
    const std::string letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int at = 0; at < 16; ++at) {
        secret += letters[random() % letters.size()];
    }
    const std::string name = "entry-test-" + std::to_string(::getpid());
    // A user of this name can only be left by a run that was killed before its end, under the
    // same process id as this one.
    (void)removeUser(name);
    ChildResult made;
    if (!runUntilDone({useradd, "-M", "-U", "-d", home.string(), "-s", "/usr/sbin/nologin", name}, made)) {
        return ::testing::AssertionFailure() << "useradd failed: " << describe(made);
    }
    user = name;
    const ChildResult set = runTool({chpasswd}, user + ":" + secret + "\n");
    if (set.exitStatus() != 0) {
        return ::testing::AssertionFailure() << "chpasswd failed: " << describe(set);
    }
    const ChildResult owned = runTool({"/bin/chown", "-R", user + ":" + user, home.string()});
    if (owned.exitStatus() != 0) {
        return ::testing::AssertionFailure() << "chown failed: " << describe(owned);
    }
    return ::testing::AssertionSuccess();
}

void TestUser::remove() {
    if (user.empty()) {
        return;
    }
    (void)removeUser(user);
    user.clear();
    secret.clear();
}

std::vector<std::string> TestUser::running(const std::vector<std::string>& command) const {
    // --clear-groups drops the supplementary groups inherited from root, and -- stops setpriv from
    // reading the command's own options.
    std::vector<std::string> wrapped{setpriv, "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}
