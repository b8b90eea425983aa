#pragma once

#include "platform/path_buffers.hpp"
#include "platform/sys_status.hpp"
#include "store_outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The name a file has at the end of the symbolic links a name leads through, found one link at
// a time, and who owns the links on the way. A link is followed only where its owner is the
// user who runs the program or owns the file at the end (the rule of Apache's
// SymLinksIfOwnerMatch), so that a link another user planted does not lead a run to a file
// that is not theirs; root's runs are no exception.
//
// Calling sequence: follow(name, ...), then open folder and leaf (with O_NOFOLLOW, so that a
// link put there meanwhile is not followed), then allows() on the opened file's owner. A
// failure leaves folder and leaf unset; the object closes what it opened.
struct LinkPath {
    int here = AT_FDCWD;              // the folder name is looked up in (not owned)
    int folder = -1;                  // the folder of the file itself: here, unless a link leads elsewhere
    int folderFlags = O_PATH;         // how the folders on the way are opened (O_RDONLY to sync them)
    const char* hereName = nullptr;   // here's name in a diagnostic
    const char* folderName = nullptr; // folder's: hereName, or the folder part of the first link
    NameBuffer leaf{};                // the file's name in folder
    bool leafFound = false;           // a file of that name was there when followed
    uid_t leafOwner = 0;              // and its owner then

    LinkPath() = default;
    LinkPath(const LinkPath&) = delete;
    LinkPath& operator=(const LinkPath&) = delete;
    ~LinkPath() { closeFolder(); }
    void closeFolder() {
        if (folder >= 0 && folder != here) {
            ::close(folder);
        }
        folder = -1;
    }

    // Follows name from here to the last name, which is no link (or is missing). Gives what
    // name itself is, its own text when it is a link (the store checks the name against it
    // later), and the folder part of that text in firstFolder. Each link's owner and text are
    // read from the link itself, in one look.
    [[nodiscard]] SysStatus follow(const char* name, NameKind& kind, PathBuffer& text, PathBuffer& firstFolder);

    // Whether the links followed may lead to a file of fileOwner's. True where there was none.
    [[nodiscard]] bool allows(uid_t fileOwner) const {
        return !strangerLink || (!twoStrangers && stranger == fileOwner);
    }

private:
    void noteOwner(uid_t owner);
    [[nodiscard]] SysStatus enter(PathBuffer& path, const char* slash, int level, PathBuffer& firstFolder);
    [[nodiscard]] SysStatus look(PathBuffer& path, struct stat& info, bool& found) const;

    bool strangerLink = false; // a link on the way is not the user's own
    bool twoStrangers = false; // links of two other users
    uid_t stranger = 0;
};
