#pragma once

// The list as it stands, read under the store's lock; private to the store.

#include "file_bytes.hpp"
#include "platform/files/file_facts.hpp"

#include <array>
#include <cstddef>

// Calling sequence: read(...) once, with the file locked through locked; the object lives
// until the store is done with the file, as closing a second descriptor of it would let go of
// a POSIX record lock. Where the list is read from a share whose locks may not reach across
// (FUSE), the descriptor the run loaded from may still read a file that another machine has
// replaced since, while the size shown is the new file's: a list cut short or padded with
// zeros. There each attempt asks the server for the file's size and time, opens the file
// anew, reads it and asks again: only a read of that size with nothing changed in between is
// taken. A file that never holds still that long, or that another machine put in place of the
// one locked, is refused (changingMeanwhile). Fails: nothing read that counts.
class LockedRead {
public:
    LockedRead() = default;
    LockedRead(const LockedRead&) = delete;
    LockedRead& operator=(const LockedRead&) = delete;
    ~LockedRead();

    // Reads the file named name in folder, locked through locked, into bytes; facts are the
    // locked file's, refreshed where the share is read.
    [[nodiscard]] SysStatus read(int folder, const char* name, int locked, FileFacts& facts, FileBytes& bytes,
                                 std::size_t& length);

    static constexpr int attempts = 8;

private:
    std::array<int, attempts> opened{};
    int count = 0;
};

inline constexpr SysStatus changingMeanwhile{EAGAIN, "changed by another machine while it was read; nothing stored"};
