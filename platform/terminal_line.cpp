#include "terminal_line.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool cursorInLine = false;

// The terminal device standard error is on, learnt at the first call; 0 when it is on none.
// Plain variables, not a guarded local static: that guard alone would make the programs load
// the C++ runtime library, which costs a print run more than a millisecond at start.
bool errorTerminalKnown = false;
dev_t errorTerminalDevice = 0;

dev_t errorTerminal() {
    if (!errorTerminalKnown) {
        struct stat status {};
        errorTerminalDevice = ::isatty(2) != 0 && ::fstat(2, &status) == 0 ? status.st_rdev : dev_t{0};
        errorTerminalKnown = true;
    }
    return errorTerminalDevice;
}

// Whether fd is on that terminal, learnt once for each of the few descriptors asked about.
bool onErrorTerminal(int fd) {
    struct Known {
        int fd = -1;
        bool shares = false;
    };
    static std::array<Known, 4> known{};
    if (fd < 0 || errorTerminal() == 0) {
        return false;
    }
    if (const auto found =
            std::find_if(known.begin(), known.end(), [fd](const Known& entry) { return entry.fd == fd; });
        found != known.end()) {
        return found->shares;
    }
    // A descriptor opened through /dev/tty has that name's device number; both being the
    // controlling terminal is the same terminal too.
    struct stat status {};
    const bool shares = ::isatty(fd) != 0 && ((::fstat(fd, &status) == 0 && status.st_rdev == errorTerminal()) ||
                                              (::tcgetsid(fd) >= 0 && ::tcgetsid(2) >= 0));
    if (const auto free = std::find_if(known.begin(), known.end(), [](const Known& entry) { return entry.fd < 0; });
        free != known.end()) {
        *free = {fd, shares};
    }
    return shares;
}

} // namespace

void noteTerminalOutput(int fd, bool atLineStart) {
    if (onErrorTerminal(fd)) {
        cursorInLine = !atLineStart;
    }
}

void noteAnswerRead(std::FILE* input) { noteTerminalOutput(::fileno(input), std::feof(input) == 0); }

void startReportLine() {
    if (onErrorTerminal(::fileno(stdout))) {
        std::fflush(stdout);
    }
    if (cursorInLine) {
        std::fputc('\n', stderr);
    }
    cursorInLine = false;
}
