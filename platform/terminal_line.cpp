#include "terminal_line.hpp"

#include <array>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool cursorInLine = false;

// The terminal device standard error is on; 0 when it is on none.
dev_t errorTerminal() {
    static const dev_t device = [] {
        struct stat status {};
        return ::isatty(2) != 0 && ::fstat(2, &status) == 0 ? status.st_rdev : dev_t{0};
    }();
    return device;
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
    for (const Known& entry : known) {
        if (entry.fd == fd) {
            return entry.shares;
        }
    }
    // A descriptor opened through /dev/tty has that name's device number; both being the
    // controlling terminal is the same terminal too.
    struct stat status {};
    const bool shares = ::isatty(fd) != 0 && ((::fstat(fd, &status) == 0 && status.st_rdev == errorTerminal()) ||
                                              (::tcgetsid(fd) >= 0 && ::tcgetsid(2) >= 0));
    for (Known& entry : known) {
        if (entry.fd < 0) {
            entry = {fd, shares};
            break;
        }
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
