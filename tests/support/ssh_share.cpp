/*
 * Serves one scratch folder through a private sshd and mounts it again with sshfs for each caller.
 * Construction makes the keys, then tries up to three ports; mount() needs the port and user key
 * left by that, and gives an empty path while no server runs. Both daemons are watched in the same
 * way: wait for a sign of readiness or for the process to end, then check the sign itself.
 * Teardown runs from the mounts through their clients to the server.
 */
#include "ssh_share.hpp"

#include "child_process.hpp"
#include "daemon_process.hpp"
#include "loopback.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long fuseMagic = 0x65735546;
constexpr int serverAttempts = 3;
constexpr auto startTimeout = std::chrono::seconds(10);

bool listening(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return connected;
}

// Before sshfs attaches, statfs reports the file system beneath the mount point, so the type tells
// whether the mount has happened.
bool fuseMounted(const fs::path& at) {
    struct statfs info {};
    return ::statfs(at.c_str(), &info) == 0 && info.f_type == fuseMagic;
}

// Gives an empty string on success, otherwise the text for failure.
std::string makeKey(const fs::path& key) {
    const ChildResult made =
        runChild({.command = {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()},
                  .directory = key.parent_path()});
    return exitedWith(made, 0) ? std::string() : "ssh-keygen: " + describe(made);
}

} // namespace

SshShare::SshShare() {
    for (const char* key : {"host_key", "user_key"}) {
        // Returning here leaves server at -1, which makes every later mount() give an empty path.
        if (failure = makeKey(setup / key); !failure.empty()) {
            return;
        }
    }
    fs::copy_file(setup / "user_key.pub", setup / "authorized_keys");
    // The condition does the work: the loop ends at the first server that starts, or after three
    // tries with failure describing the last.
    for (int attempt = 0; attempt < serverAttempts && !startServer(); ++attempt) {
    }
}

// sshd takes no port 0: a free one is taken, and another tried where someone took it first.
// It is ready once it says it listens there (and the port answers).
bool SshShare::startServer() {
    port = freeLoopbackPort();
    const std::vector<std::string> lines{
        "ListenAddress 127.0.0.1",
        "Port " + std::to_string(port),
        "HostKey " + (setup / "host_key").string(),
        "AuthorizedKeysFile " + (setup / "authorized_keys").string(),
        "PidFile " + (setup / "sshd.pid").string(),
        "PermitRootLogin prohibit-password",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "UsePAM no",
        "StrictModes no",
        "Subsystem sftp internal-sftp",
    };
    std::string configuration;
    for (const std::string& line : lines) {
        configuration += line + "\n";
    }
    setup.write("sshd_config", configuration);
    const fs::path log = setup / "sshd.log";
    // Emptied for each attempt, so the search for the ready line does not start with an earlier
    // attempt's output.
    writeFile(log, "");
    // sh takes the argument after the script as $0, here the configuration's path. exec lets sshd
    // replace the shell and keep its process id, so waiting on that process watches sshd itself.
    const std::string script = "mount -t tmpfs -o mode=0755 entry-tools-sshd /run && mkdir -m 0755 /run/sshd && "
                               "exec /usr/sbin/sshd -D -e -f \"$0\"";
    server = startDaemon({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                          (setup / "sshd_config").string()},
                         log);
    const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port) + ".";
    const auto said = [&] { return readFile(log).value_or("").find(ready) != std::string::npos; };
    if (waitFor([&] { return said() || ::waitpid(server, nullptr, WNOHANG) != 0; }, startTimeout) && said() &&
        listening(port)) {
        failure.clear();
        return true;
    }
    stopDaemon(server);
    failure = "sshd did not listen on 127.0.0.1:" + std::to_string(port) + ": " + readFile(log).value_or("no log");
    return false;
}

fs::path SshShare::mount(const std::string& options) {
    if (server < 0) {
        return {};
    }
    // Mount points count from 1 and logs from 0: the first mount is at "1" and logs to
    // sshfs-0.log.
    const fs::path at = mountPoints / std::to_string(mounted.size() + 1);
    fs::create_directory(at);
    std::string all = "IdentityFile=" + (setup / "user_key").string() +
                      ",IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                      "LogLevel=ERROR";
    if (!options.empty()) {
        all += "," + options;
    }
    const pid_t client = startDaemon({"/usr/bin/sshfs", "-f", "-F", "/dev/null", "-p", std::to_string(port), "-o", all,
                                      "root@127.0.0.1:" + shared.path().string(), at.string()},
                                     setup / ("sshfs-" + std::to_string(clients.size()) + ".log"));
    // Recorded before the wait, so the destructor also cleans up after a mount that failed. From
    // here the log's number is clients.size() - 1.
    clients.push_back(client);
    mounted.push_back(at);
    if (!waitFor([&] { return fuseMounted(at) || ::waitpid(client, nullptr, WNOHANG) == client; }, startTimeout) ||
        !fuseMounted(at)) {
        failure = "sshfs did not mount " + at.string() + ": " +
                  readFile(setup / ("sshfs-" + std::to_string(clients.size() - 1) + ".log")).value_or("no log");
        return {};
    }
    return at;
}

// Each mount goes first, waiting out a run that still has a file open there; its sshfs then
// ends by itself, and is stopped where it does not.
SshShare::~SshShare() {
    // The scratch directories are removed only after this body, so the mounts have to be detached
    // by then. Only EBUSY is retried; another error, as for a directory where nothing is mounted,
    // ends the wait at once. After five seconds MNT_DETACH takes the mount out of the tree even
    // while a file is open.
    for (const fs::path& at : mounted) {
        const bool done =
            waitFor([&] { return ::umount2(at.c_str(), 0) == 0 || errno != EBUSY; }, std::chrono::seconds(5));
        if (!done) {
            ::umount2(at.c_str(), MNT_DETACH);
        }
    }
    for (pid_t& client : clients) {
        // Nonzero covers both a client reaped now and the -1 for one that mount() already reaped.
        if (!waitFor([&] { return ::waitpid(client, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5))) {
            stopDaemon(client);
        }
    }
    stopDaemon(server);
}
