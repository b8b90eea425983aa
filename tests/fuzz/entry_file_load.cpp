// EntryFile::load over files of arbitrary bytes: the entries are the file's byte pairs, low
// byte first, an odd last byte dropped; a file longer than a full list and one odd byte is
// refused with an empty list. Overruns are the sanitizers' to find.

#include "fuzz_check.hpp"
#include "store/entry_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

char workDirectory[] = "/tmp/fuzz-load-XXXXXX";

void removeWorkDirectory() {
    ::unlink("VERANTIS");
    ::rmdir(workDirectory);
}

// The fuzzer works in a directory of its own, where VERANTIS is written for each input.
void enterWorkDirectory() {
    static bool entered = false;
    if (!entered) {
        FUZZ_CHECK(::mkdtemp(workDirectory) != nullptr && ::chdir(workDirectory) == 0);
        std::atexit(removeWorkDirectory);
        entered = true;
    }
}

void writeDataFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open("VERANTIS", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enterWorkDirectory();
    writeDataFile(data, size);

    // The list sits in an allocation of its own size, so a write past it is seen.
    auto* list = new EntryList;
    list->count = 12345;
    EntryFile file;
    FUZZ_CHECK(!file.openForReading().failed());
    const SysStatus status = file.load(*list);

    if (size > 2001) {
        FUZZ_CHECK(status.failed() && status.code == tooManyEntries.code);
        FUZZ_CHECK(list->count == 0);
    } else {
        FUZZ_CHECK(!status.failed());
        FUZZ_CHECK(list->count == static_cast<int>(size / 2));
        for (std::size_t at = 0; at < size / 2; ++at) {
            const unsigned expected = data[2 * at] + 256U * data[2 * at + 1];
            FUZZ_CHECK(list->entries[at] == expected);
        }
    }
    delete list;
    return 0;
}
