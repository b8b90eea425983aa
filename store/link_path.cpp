#include "link_path.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int linkLevels = 40;

// A name longer than the buffer is no name a folder can hold: refused, never cut to another.
template <std::size_t size>
bool copyText(std::array<char, size>& into, const char* text) {
    const int length = std::snprintf(into.data(), into.size(), "%s", text);
    return length >= 0 && static_cast<std::size_t>(length) < into.size();
}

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

SysStatus LinkPath::follow(const char* name, NameKind& kind, PathBuffer& text, PathBuffer& firstFolder) {
    closeFolder();
    folder = here;
    folderName = hereName;
    leafFound = false;
    strangerLink = false;
    twoStrangers = false;
    kind = NameKind::missing;
    PathBuffer path{};
    if (!copyText(path, name)) {
        return sysFailure(ENAMETOOLONG);
    }
    for (int level = 0; level < linkLevels; ++level) {
        const char* slash = std::strrchr(path.data(), '/');
        if (!copyText(leaf, slash == nullptr ? path.data() : slash + 1)) {
            return sysFailure(ENAMETOOLONG);
        }
        if (slash != nullptr) {
            const auto length = static_cast<std::size_t>(std::max<std::ptrdiff_t>(slash - path.data(), 1));
            path[length] = '\0';
            const int next = ::openat(folder, path.data(), folderFlags | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                return sysFailure();
            }
            if (level == 1) {
                (void)copyText(firstFolder, path.data());
                folderName = firstFolder.data();
            }
            closeFolder();
            folder = next;
        }
        // The link itself, not what it leads to: its owner and its text are those of one link,
        // whatever replaces it meanwhile.
        const int node = ::openat(folder, leaf.data(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (node < 0) {
            return errno == ENOENT ? sysOk : sysFailure();
        }
        struct stat info {};
        ssize_t length = -1;
        const bool looked = ::fstat(node, &info) == 0;
        if (looked && S_ISLNK(info.st_mode)) {
            length = ::readlinkat(node, "", path.data(), path.size() - 1);
        }
        const int lookErrno = errno;
        ::close(node);
        if (!looked || (S_ISLNK(info.st_mode) && length < 0)) {
            return sysFailure(lookErrno);
        }
        if (!S_ISLNK(info.st_mode)) {
            if (level == 0) {
                kind = S_ISREG(info.st_mode) ? NameKind::regularFile : NameKind::other;
            }
            leafFound = true;
            leafOwner = info.st_uid;
            return sysOk;
        }
        path[static_cast<std::size_t>(length)] = '\0';
        noteOwner(info.st_uid);
        if (level == 0) {
            kind = NameKind::symbolicLink;
            (void)copyText(text, path.data());
        }
    }
    return sysFailure(ELOOP);
}
