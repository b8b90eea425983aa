#pragma once

#include "scratch_directory.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// One folder shared as two machines share it through sshfs: an sshd of the test's own on
// 127.0.0.1 (a free port, its own host key, configuration and a key pair made for the test,
// in a temporary folder) serves it, and each mount() is one more sshfs mount of it, each with
// a connection and caches of its own, as on another machine. sshd runs in a mount namespace
// of its own, where its privilege separation folder is made on a tmpfs, so nothing outside
// the temporary folders is touched. Everything is unmounted and stopped when the object goes,
// and told to end when the test process dies first. Needs root and /dev/fuse.
class SshShare {
public:
    SshShare();
    SshShare(const SshShare&) = delete;
    SshShare& operator=(const SshShare&) = delete;
    ~SshShare();

    // The shared folder as the server has it.
    [[nodiscard]] const std::filesystem::path& folder() const { return shared.path(); }

    // Mounts the folder at a new mount point with sshfs's own options plus options (as
    // "default_permissions"); gives the mount point, or an empty path with failure set.
    [[nodiscard]] std::filesystem::path mount(const std::string& options = "");

    std::string failure; // why the share could not be served or mounted; empty while it stands

private:
    [[nodiscard]] bool startServer();

    ScratchDirectory setup{"entry-tools-sshd"};
    ScratchDirectory shared{"entry-tools-share"};
    ScratchDirectory mountPoints{"entry-tools-mounts"};
    int port = 0;
    pid_t server = -1;
    std::vector<pid_t> clients;
    std::vector<std::filesystem::path> mounted;
};
