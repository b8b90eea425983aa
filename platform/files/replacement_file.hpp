#pragma once

#include "platform/sys_status.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

using PathBuffer = std::array<char, PATH_MAX>;
using NameBuffer = std::array<char, NAME_MAX + 1>;

// Gives a file its complete new content in one step, so that a crash or a full disk at any
// moment leaves either the old file or the new one. Names are relative to the folder's
// descriptor, so the folder's own path may be of any length.
//
// Calling sequence: begin(...), write(...) as often as needed, then exactly one of
// replaceTarget() (rename over an existing target) or createTarget() (link as a name that
// must not exist yet). Each call gives the first failure of its own; after any failure, and
// when the object is destroyed before a commit, the temporary file is removed. Errors of the
// cleanup never hide the failure that caused it. While it exists the temporary is locked
// (so that no other run's sweep takes it) and a signal that ends the run removes it.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // Opens a new temporary file beside target in the folder open as folderFd, with the
    // permission bits mode. A refusal of the folder is reported on folderName.
    [[nodiscard]] SysStatus begin(int folderFd, const char* folderName, std::string_view target, mode_t mode);

    // Tries to give the temporary the old file's owner and group; a refusal is ignored.
    void keepOwner(uid_t owner, gid_t group);

    [[nodiscard]] SysStatus write(std::span<const std::byte> bytes);

    // Syncs the content, renames it over the target and syncs the folder.
    [[nodiscard]] SysStatus replaceTarget();

    // Syncs the content, links it as the target (never replacing a file of that name), drops
    // the temporary name and syncs the folder. Where the file system has no hard links, a
    // rename that never replaces takes the link's place. EEXIST: the name is taken; ENOENT:
    // the temporary was removed meanwhile.
    [[nodiscard]] SysStatus createTarget();

    void discard();

private:
    [[nodiscard]] SysStatus sync();
    [[nodiscard]] SysStatus putInPlaceAsNew();
    // Discards the temporary after a failure, else syncs the folder; closes the temporary.
    [[nodiscard]] SysStatus finish(SysStatus status);
    void dropName();

    int folder = -1; // not owned
    const char* folderObject = nullptr;
    int fd = -1;
    bool named = false; // the temporary name exists in the folder
    NameBuffer targetName{};
    NameBuffer tempName{};
};

// The permission bits a newly created file gets: 0666 less the process's umask.
[[nodiscard]] mode_t newFileMode();
