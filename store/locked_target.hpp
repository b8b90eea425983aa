#pragma once

#include "entry_file.hpp"
#include "link_path.hpp"
#include "platform/files/file_facts.hpp"
#include "platform/path_buffers.hpp"
#include "store_decisions.hpp"
#include "store_reasons.hpp"

#include <unistd.h>

// The file a store works on, locked, and the folder that holds it (LinkPath's folder and
// leaf); here is the current folder, where VERANTIS and VERANTIS.BAK are named. Private to
// the writing library.
struct LockedTarget : LinkPath {
    int fd = -1;
    FileFacts file{};
    bool missing = false; // no file of the name yet (a first number's store): nothing locked

    // The folders are opened for reading, so that they can be synced.
    LockedTarget() {
        folderFlags = O_RDONLY;
        hereName = currentFolder;
        folderName = currentFolder;
    }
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
};
