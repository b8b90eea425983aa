#pragma once

#include "sys_status.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <span>
#include <sys/types.h>

using PathBuffer = std::array<char, PATH_MAX>;

// Gives a file its complete new content in one step, so that a crash or a full disk at any
// moment leaves either the old file or the new one.
//
// Calling sequence: begin(target, mode), write(...) as often as needed, then exactly one of
// replaceTarget() (rename over an existing target) or createTarget() (link as a name that
// must not exist yet). Each call gives the first failure of its own; after any failure, and
// when the object is destroyed before a commit, the temporary file is removed. Errors of the
// cleanup never hide the failure that caused it.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // Opens a new temporary file beside target with the permission bits mode.
    [[nodiscard]] SysStatus begin(const char* target, mode_t mode);

    // Tries to give the temporary the old file's owner and group; a refusal is ignored.
    void keepOwner(uid_t owner, gid_t group);

    [[nodiscard]] SysStatus write(std::span<const std::byte> bytes);

    // Syncs the content, renames it over the target and syncs the directory.
    [[nodiscard]] SysStatus replaceTarget();

    // Syncs the content, links it as the target (never replacing a file of that name), drops
    // the temporary name and syncs the directory. Where the file system has no hard links, a
    // rename that never replaces takes the link's place.
    [[nodiscard]] SysStatus createTarget();

    void discard();

private:
    [[nodiscard]] SysStatus syncAndClose();
    [[nodiscard]] SysStatus openDirectory(int& directoryFd) const;
    [[nodiscard]] SysStatus putInPlaceAsNew();
    // Discards the temporary after a failure, else syncs the directory; closes the directory.
    [[nodiscard]] SysStatus finish(SysStatus status, int directoryFd);

    int fd = -1;
    bool named = false; // the temporary name exists in the directory
    PathBuffer targetPath{};
    PathBuffer tempPath{};
};

// The permission bits a newly created file gets: 0666 less the process's umask.
[[nodiscard]] mode_t newFileMode();
