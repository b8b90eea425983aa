#pragma once

#include "platform/path_buffers.hpp"
#include "platform/sys_status.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>

// Gives a file its complete new content in one step, so that a crash or a full disk at any
// moment leaves either the old file or the new one. Names are relative to the folder's
// descriptor, so the folder's own path may be of any length.
//
// Calling sequence, and what each failure leaves:
//   begin(folder, ...)   makes a locked temporary beside target (temporary_name.hpp); or
//   beginNew(...)        for a file that is new, as any new file in the folder is made.
//                        Fails: nothing was made; target untouched.
//   keepOwner(...)       optional; gives what it can (the group alone where the owner is
//                        refused) and tells what the file got.
//   keepAttributes(fd)   optional, after keepOwner: the extended attributes of the file fd.
//                        Fails: the temporary stands, perhaps with some of them; discard it.
//   setMode(mode)        optional, after keepAttributes (a copied ACL sets the permission bits
//                        to the source's). Fails: the temporary stands; discard it.
//   keepFlags(fd)        optional, before write: the inode flags of the file fd.
//                        Fails: the temporary stands, perhaps with some of them; discard it.
//   write(bytes)         as often as needed. Fails: the temporary is removed; target untouched.
//   replaceTarget()      syncs the content and renames it over the existing target, or
//   createTarget(how)    syncs the content and links it as target, a name that must not exist
//                        yet (EEXIST: taken; ENOENT: the temporary was swept meanwhile), then
//                        drops the temporary name. Without hard links it renames the temporary
//                        so that it replaces nothing; where the file system has no such rename
//                        either, freeUnderLock renames it into the name seen free, and
//                        exclusive fails with noExclusiveName.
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
    // reported on folderName. Where the file system can't set a mode (EPERM, ENOSYS,
    // EOPNOTSUPP) and the temporary shows mode already, it goes on; where it shows another,
    // begin fails and modeNotGiven() tells so.
    [[nodiscard]] SysStatus begin(int folderFd, const char* folderName, std::string_view target, mode_t mode);

    // As begin, with the permission bits open(..., O_CREAT, 0666) gives in the folder: 0666
    // less the umask, or what the folder's default ACL gives.
    [[nodiscard]] SysStatus beginNew(int folderFd, const char* folderName, std::string_view target);

    // What keepOwner gave the new file: each is true also where the file had it already.
    struct KeptOwner {
        bool owner = false;
        bool group = false;
    };

    KeptOwner keepOwner(uid_t owner, gid_t group);

    [[nodiscard]] SysStatus setMode(mode_t mode);

    [[nodiscard]] SysStatus keepAttributes(int source);

    [[nodiscard]] SysStatus keepFlags(int source);

    [[nodiscard]] SysStatus write(std::span<const std::byte> bytes);

    [[nodiscard]] SysStatus replaceTarget();

    // How a target that must not exist yet is kept from being replaced where the file system
    // has neither hard links nor a rename that refuses to replace: not at all (exclusive), or
    // by a lock of the caller's that every run making that name holds (freeUnderLock).
    enum class NewName { exclusive, freeUnderLock };

    [[nodiscard]] SysStatus createTarget(NewName how);

    // createTarget(exclusive) failed as the file system can make no name exclusively.
    [[nodiscard]] bool exclusiveNameRefused() const { return exclusiveRefused; }

    // begin failed as the file system would not give the temporary the mode asked for.
    [[nodiscard]] bool modeNotGiven() const { return modeRefused; }

    // The new content stands under the target's name (renamed or linked in).
    [[nodiscard]] bool targetInPlace() const { return inPlace; }

    [[nodiscard]] SysStatus syncFolder() const;

    void discard();

private:
    [[nodiscard]] SysStatus start(int folderFd, const char* folderName, std::string_view target,
                                  std::optional<mode_t> mode);
    [[nodiscard]] bool makeGuarded(mode_t createMode);
    [[nodiscard]] SysStatus makeLocked(std::optional<mode_t> mode);
    [[nodiscard]] bool keepsModeAnyway(int code, mode_t mode) const;
    [[nodiscard]] SysStatus sync();
    [[nodiscard]] SysStatus putInPlaceAsNew(NewName how);
    [[nodiscard]] SysStatus renameIntoFreeName();
    // Discards the temporary after a failure, else closes it with the target in place.
    [[nodiscard]] SysStatus finish(SysStatus status);
    void dropName();

    int folder = -1; // not owned
    const char* folderObject = nullptr;
    int fd = -1;
    bool named = false; // the temporary name exists in the folder
    bool inPlace = false;
    bool exclusiveRefused = false;
    bool modeRefused = false;
    NameBuffer targetName{};
    NameBuffer tempName{};
};

// What createTarget(exclusive) gives where the file system makes no name exclusively.
inline constexpr SysStatus noExclusiveName{EOPNOTSUPP, "no name can be made exclusively here"};
