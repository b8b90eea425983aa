// EntryFile's stores of a change: rewriteInPlace (an add) and rewriteWithBackup (an erase).
// A store takes these steps, each under the lock:
//   1. lock the file the name VERANTIS leads to, checked against the load (lockTarget:
//      entry_lock.cpp);
//   2. read the list as it stands (LockedRead: locked_read.cpp; decode: list_encoding.cpp);
//   3. apply the change to it (applyChange: store_decisions.cpp);
//   4. sweep leftover temporaries from each folder it writes in (sweepFor, here, over
//      temporary_sweep.cpp), and look at the file again where that removed one;
//   5. choose a replacement or a write in place (chooseWriteMethod: store_decisions.cpp, on
//      the facts writeFacts gathers here);
//   6. an erase keeps the list as it stands as VERANTIS.BAK, its folder synced (makeBackup,
//      here);
//   7. put the new list in place: a replacement, given the file's mode, owner, extended
//      attributes and inode flags, renamed over it (replacement_file.cpp), or a write where
//      it stands (in_place_write.cpp), also where one of those can't be given to a new file;
//   8. sync the folder of the renamed list; the lock goes with the target's descriptor.
// A first number is stored at close, lock-free (entry_create.cpp).
#include "file_bytes.hpp"
#include "list_encoding.hpp"
#include "locked_read.hpp"
#include "platform/files/replace/in_place_write.hpp"
#include "platform/files/replace/replacement_file.hpp"
#include "platform/files/temporary/temporary_sweep.hpp"
#include "platform/unsupported.hpp"
#include "store_decisions.hpp"
#include "store_reasons.hpp"
#include "store_steps.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

// More groups than any system gives a user: a larger count is taken as not in the group,
// which only makes the list be written where it stands (keeping its group for certain).
constexpr int groupsLooked = 4096;

bool inGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    std::array<gid_t, groupsLooked> groups{};
    const int wanted = ::getgroups(0, nullptr);
    if (wanted <= 0 || wanted > groupsLooked) {
        return false;
    }
    const int count = ::getgroups(wanted, groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// No hard link of the list can be made beside it: the file system has none, the name leads to
// another device, or the file has as many links as it may.
bool noLinkHere(int code) { return code == EXDEV || code == EMLINK || fileSystemRefuses(code); }

enum class Backup { none, linked, copied };

// The facts that decide between a replacement and a write in place. The group is looked up
// only where it decides.
WriteFacts writeFacts(const LockedTarget& target) {
    WriteFacts facts;
    const uid_t user = ::geteuid();
    facts.root = user == 0;
    facts.ownsFile = target.file.owner == user;
    facts.inFileGroup = facts.ownsFile && !facts.root && inGroup(target.file.group);
    facts.links = target.file.links;
    FileFacts backup{};
    facts.backupIsSameFile = facts.links > 1 && !factsAt(target.here, EntryFile::backupName, backup).failed() &&
                             backup.sameFile(target.file);
    facts.folderWritable = ::faccessat(target.folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
    return facts;
}

// Keeps the list as it stands as VERANTIS.BAK, never replacing a file of that name: a hard
// link where the file is replaced, else (and where no link can be made) a copy with the list's
// owner, group, mode and extended attributes (the mode narrowed where the user can't give the
// owner or group), renamed in under the list's lock where the file system has neither links
// nor an exclusive rename; its folder synced before the new list goes in place.
// Gives what this run made. A backup that can't be made (a copy that can't have an attribute
// of the list's among them) is passed over, and so is a failing sync of one made: it stands
// whole.
Backup makeBackup(const LockedTarget& target, WriteMethod method, std::span<const std::byte> old) {
    if (method == WriteMethod::replace) {
        if (::linkat(target.here, EntryFile::fileName, target.here, EntryFile::backupName, AT_SYMLINK_FOLLOW) == 0) {
            (void)::fsync(target.here);
            return Backup::linked;
        }
        if (!noLinkHere(errno)) {
            return Backup::none;
        }
    }
    ReplacementFile copy;
    const mode_t mode = target.file.mode & 07777;
    if (copy.begin(target.here, currentFolder, EntryFile::backupName, mode).failed()) {
        return Backup::none;
    }
    // The copy is the user's: where it can't have the list's owner or group, its mode is
    // narrowed, after the attributes, whose ACL would give the list's mode back.
    const ReplacementFile::KeptOwner kept = copy.keepOwner(target.file.owner, target.file.group);
    const mode_t narrowed = backupMode(mode, kept.owner, kept.group, inGroup(target.file.group));
    if (copy.keepAttributes(target.fd).failed() || (narrowed != mode && copy.setMode(narrowed).failed()) ||
        copy.write(old).failed()) {
        return Backup::none;
    }
    (void)copy.createTarget(ReplacementFile::NewName::freeUnderLock);
    if (copy.targetInPlace()) {
        (void)copy.syncFolder();
    }
    return copy.targetInPlace() ? Backup::copied : Backup::none;
}

// The folders a store writes in, swept: the file's own, and for an erase the current one,
// where the backup goes. The sweep may remove a second name of the locked file (a first
// number's leftover), which changes the link count that the write method is chosen on.
SysStatus sweepFor(LockedTarget& target, ChangeKind kind) {
    const std::array<std::string_view, 2> beside{target.leaf.data(), EntryFile::backupName};
    const bool apart = target.folder != target.here;
    const int removed = sweepTemporaries(target.folder, std::span(beside).first(apart ? 1 : 2), &target.file);
    if (apart && kind == ChangeKind::erase) {
        (void)sweepTemporaries(target.here, std::span(beside).last(1), nullptr);
    }
    return removed > 0 ? factsOf(target.fd, target.file) : sysOk;
}

// Begins the replacement, given the file's mode, owner, extended attributes and inode flags.
// Where the mode, an attribute or a flag can't be given to a new file, the list is to be
// written where it stands instead, and a linked backup, which that write would change too,
// becomes a copy.
SysStatus beginReplacement(const LockedTarget& target, ReplacementFile& replacement, WriteMethod& method,
                           Backup& backup, std::span<const std::byte> old) {
    if (const SysStatus status =
            replacement.begin(target.folder, target.folderName, target.leaf.data(), target.file.mode & 07777);
        status.failed() && !replacement.modeNotGiven()) {
        return status;
    }
    if (!replacement.modeNotGiven()) {
        replacement.keepOwner(target.file.owner, target.file.group);
        if (!replacement.keepAttributes(target.fd).failed() && !replacement.keepFlags(target.fd).failed()) {
            return sysOk;
        }
        replacement.discard();
    }
    method = WriteMethod::inPlace;
    if (backup != Backup::linked) {
        return sysOk;
    }
    if (::unlinkat(target.here, EntryFile::backupName, 0) != 0) {
        backup = Backup::none;
        return refusedBy(sysFailure(), currentFolder);
    }
    backup = makeBackup(target, method, old);
    return sysOk;
}

// Puts content in place: written where the file stands, or through the replacement begun.
SysStatus putNewList(const LockedTarget& target, WriteMethod method, ReplacementFile& replacement,
                     std::span<const std::byte> content, bool& listChanged) {
    if (method == WriteMethod::inPlace) {
        return writeInPlace(target.fd, content, listChanged);
    }
    SysStatus status = replacement.write(content);
    if (!status.failed()) {
        status = replacement.replaceTarget();
    }
    listChanged = replacement.targetInPlace();
    return status;
}

} // namespace

EntryFile::StoreResult EntryFile::rewriteInPlace(std::uint16_t number) {
    const StoreResult result = StoreSteps::store(*this, {ChangeKind::add, number});
    releaseFile();
    return result;
}

EntryFile::StoreResult EntryFile::rewriteWithBackup(std::uint16_t value, int occurrence) {
    const StoreResult result = StoreSteps::store(*this, {ChangeKind::erase, value, occurrence});
    releaseFile();
    return result;
}

EntryFile::StoreResult StoreSteps::store(EntryFile& file, Change change) {
    LockedTarget target;
    if (const SysStatus status = lockTarget(file, target); status.failed()) {
        return {status};
    }
    if (target.missing) {
        return {sysOk, ChangeOutcome::noList};
    }
    FileBytes bytes{};
    std::size_t length = 0;
    EntryList list;
    LockedRead reading;
    if (const SysStatus status = reading.read(target.folder, target.leaf.data(), target.fd, target.file, bytes, length);
        status.failed()) {
        return {status};
    }
    const std::span<const std::byte> old = std::span<const std::byte>(bytes).first(length);
    if (const SysStatus status = decode(old, list); status.failed()) {
        return {status};
    }
    const ChangeOutcome outcome = applyChange(list, change);
    if (outcome != ChangeOutcome::stored) {
        return {sysOk, outcome};
    }
    if (const SysStatus status = sweepFor(target, change.kind); status.failed()) {
        return {status};
    }
    WriteMethod method = chooseWriteMethod(writeFacts(target));
    Backup backup = change.kind == ChangeKind::erase ? makeBackup(target, method, old) : Backup::none;
    ListBytes newBytes{};
    const std::span<const std::byte> content = encode(list, newBytes);
    ReplacementFile replacement;
    SysStatus status =
        method == WriteMethod::replace ? beginReplacement(target, replacement, method, backup, old) : sysOk;
    bool listChanged = false;
    if (!status.failed()) {
        status = putNewList(target, method, replacement, content, listChanged);
    }
    const bool backedUp = backup != Backup::none;
    // Once the new list may stand, the backup is the one whole copy of the old list.
    if (status.failed() && backedUp && !listChanged) {
        ::unlinkat(target.here, EntryFile::backupName, 0);
    }
    // Under the lock still, so that the next run renames over a name that is durable already.
    if (!status.failed() && method == WriteMethod::replace) {
        status = replacement.syncFolder();
    }
    return {status, outcome};
}
