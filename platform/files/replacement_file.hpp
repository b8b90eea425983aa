#pragma once

#include "path_buffers.hpp"
#include "platform/sys_status.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

// Gives a file its complete new content in one step, so that a crash or a full disk at any
// moment leaves either the old file or the new one. Names are relative to the folder's
// descriptor, so the folder's own path may be of any length.
//
// Calling sequence, and what each failure leaves:
//   begin(folder, ...)   makes a locked temporary beside target (temporary_name.hpp).
//                        Fails: nothing was made; target untouched.
//   keepOwner(...)       optional; a refusal is ignored.
//   write(bytes)         as often as needed. Fails: the temporary is removed; target untouched.
//   replaceTarget()      syncs the content and renames it over the existing target, or
//   createTarget()       syncs the content and links it as target, a name that must not exist
//                        yet (EEXIST: taken; ENOENT: the temporary was swept meanwhile), then
//                        drops the temporary name.
//                        Either one closes the temporary, which lets go of its lock. Fails:
//                        targetInPlace() is false, the temporary is removed and target is as
//                        it was. Succeeds: targetInPlace() is true; the new content stands
//                        under target but its name may not be durable yet.
//   syncFolder()         makes the name durable: call it before any step that relies on
//                        target, and before success is reported. Fails: target stays in place
//                        (the new content stands) and may be lost with the power.
// When the object is destroyed before targetInPlace(), the temporary is removed. Errors of
// the cleanup never hide the failure that caused it. While the temporary exists it is locked,
// so that no other run's sweep takes it, and a signal that ends the run removes it.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // Opens a new temporary file beside target in the folder open as folderFd (which must stay
    // open until syncFolder), with the permission bits mode. A refusal of the folder is
    // reported on folderName.
    [[nodiscard]] SysStatus begin(int folderFd, const char* folderName, std::string_view target, mode_t mode);

    void keepOwner(uid_t owner, gid_t group);

    [[nodiscard]] SysStatus write(std::span<const std::byte> bytes);

    [[nodiscard]] SysStatus replaceTarget();

    // Where the file system has no hard links, a rename that never replaces takes the link's
    // place.
    [[nodiscard]] SysStatus createTarget();

    // The new content stands under the target's name (renamed or linked in).
    [[nodiscard]] bool targetInPlace() const { return inPlace; }

    [[nodiscard]] SysStatus syncFolder() const;

    void discard();

private:
    [[nodiscard]] bool makeGuarded();
    [[nodiscard]] SysStatus makeLocked(mode_t mode);
    [[nodiscard]] SysStatus sync();
    [[nodiscard]] SysStatus putInPlaceAsNew();
    // Discards the temporary after a failure, else closes it with the target in place.
    [[nodiscard]] SysStatus finish(SysStatus status);
    void dropName();

    int folder = -1; // not owned
    const char* folderObject = nullptr;
    int fd = -1;
    bool named = false; // the temporary name exists in the folder
    bool inPlace = false;
    NameBuffer targetName{};
    NameBuffer tempName{};
};

// The permission bits a newly created file gets: 0666 less the process's umask.
[[nodiscard]] mode_t newFileMode();
