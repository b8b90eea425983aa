#pragma once

// The file a store works on, locked, and the folder that holds it; private to the store.

#include "entry_file.hpp"
#include "platform/files/file_facts.hpp"
#include "platform/path_buffers.hpp"
#include "store_decisions.hpp"
#include "store_reasons.hpp"

#include <unistd.h>

// The file a store works on, locked, and the folder that holds it.
struct EntryFile::LockedTarget {
    int here = -1;   // the current folder, where VERANTIS and VERANTIS.BAK are named
    int folder = -1; // the folder of the file itself: here, unless a link leads elsewhere
    const char* folderName = currentFolder;
    NameBuffer leaf{}; // the file's name in folder
    int fd = -1;
    FileFacts file{};
    bool missing = false; // no file of the name yet (a first number's store): nothing locked

    LockedTarget() = default;
    LockedTarget(const LockedTarget&) = delete;
    LockedTarget& operator=(const LockedTarget&) = delete;
    ~LockedTarget() {
        closeFile();
        closeFolder();
        if (here >= 0) {
            ::close(here);
        }
    }
    void closeFile() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    void closeFolder() {
        if (folder >= 0 && folder != here) {
            ::close(folder);
        }
        folder = -1;
    }

    // Follows the link text from here to the file it names at last: folder and leaf. The
    // folder part of the first link goes into firstFolder, for diagnostics.
    [[nodiscard]] SysStatus followLinks(PathBuffer& text, PathBuffer& firstFolder);
};
