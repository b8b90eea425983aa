#include "link_path.hpp"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int linkLevels = 40;

} // namespace

void LinkPath::noteOwner(uid_t owner) {
    if (owner == ::geteuid()) {
        return;
    }
    if (!strangerLink) {
        strangerLink = true;
        stranger = owner;
    } else if (owner != stranger) {
        twoStrangers = true;
    }
}

// Goes into the folder part of path, which ends at slash; the first link's is kept for
// diagnostics.
SysStatus LinkPath::enter(PathBuffer& path, const char* slash, int level, PathBuffer& firstFolder) {
    const auto length = static_cast<std::size_t>(std::max<std::ptrdiff_t>(slash - path.data(), 1));
    path[length] = '\0';
    const int next = ::openat(folder, path.data(), folderFlags | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
        return sysFailure();
    }
    if (level == 1) {
        (void)copyName(firstFolder, path.data());
        folderName = firstFolder.data();
    }
    closeFolder();
    folder = next;
    return sysOk;
}

// Looks at leaf in folder itself, not at what it leads to: its facts in info (found false
// where it is missing), and a link's text in path. A link is looked at again through a
// descriptor of its own, so that its owner and its text are those of one link whatever
// replaces it meanwhile.
SysStatus LinkPath::look(PathBuffer& path, struct stat& info, bool& found) const {
    found = false;
    if (::fstatat(folder, leaf.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? sysOk : sysFailure();
    }
    if (!S_ISLNK(info.st_mode)) {
        found = true;
        return sysOk;
    }
    const int node = ::openat(folder, leaf.data(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (node < 0) {
        return errno == ENOENT ? sysOk : sysFailure();
    }
    SysStatus status = ::fstat(node, &info) == 0 ? sysOk : sysFailure();
    if (!status.failed() && S_ISLNK(info.st_mode)) {
        const ssize_t length = ::readlinkat(node, "", path.data(), path.size() - 1);
        if (length < 0) {
            status = sysFailure();
        } else {
            path[static_cast<std::size_t>(length)] = '\0';
        }
    }
    ::close(node);
    found = !status.failed();
    return status;
}

SysStatus LinkPath::follow(const char* name, NameKind& kind, PathBuffer& text, PathBuffer& firstFolder) {
    closeFolder();
    folder = here;
    folderName = hereName;
    leafFound = false;
    strangerLink = false;
    twoStrangers = false;
    kind = NameKind::missing;
    PathBuffer path{};
    if (const SysStatus copied = copyName(path, name); copied.failed()) {
        return copied;
    }
    for (int level = 0; level < linkLevels; ++level) {
        const char* slash = std::strrchr(path.data(), '/');
        if (const SysStatus copied = copyName(leaf, slash == nullptr ? path.data() : slash + 1); copied.failed()) {
            return copied;
        }
        if (slash != nullptr) {
            if (const SysStatus status = enter(path, slash, level, firstFolder); status.failed()) {
                return status;
            }
        }
        struct stat info {};
        bool found = false;
        if (const SysStatus status = look(path, info, found); status.failed() || !found) {
            return status;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (level == 0) {
                kind = S_ISREG(info.st_mode) ? NameKind::regularFile : NameKind::other;
            }
            leafFound = true;
            leafOwner = info.st_uid;
            return sysOk;
        }
        noteOwner(info.st_uid);
        if (level == 0) {
            kind = NameKind::symbolicLink;
            (void)copyName(text, path.data());
        }
    }
    return sysFailure(ELOOP);
}
