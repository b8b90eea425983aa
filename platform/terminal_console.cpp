#include "console.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace {

// The terminal mode while a key is awaited, and the mode to give back. Kept at file scope so
// that the signal handlers can restore it.
int keyModeFd = -1;
termios originalMode{};
termios keyMode{};
volatile std::sig_atomic_t waitingForKey = 0;

constexpr std::array endingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, endingSignals.size()> endingPrevious{};
struct sigaction stopPrevious {};
struct sigaction continuePrevious {};

void restoreOriginalMode() {
    if (keyModeFd >= 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &originalMode);
    }
}

// The signal is delivered again once the handler returns, with the action it had before.
void onEndingSignal(int signal) {
    const int savedErrno = errno;
    restoreOriginalMode();
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        if (endingSignals[at] == signal) {
            ::sigaction(signal, &endingPrevious[at], nullptr);
        }
    }
    ::raise(signal);
    errno = savedErrno;
}

// Stops with the terminal as it was; when continued, sets the key mode again.
void onStop(int /*signal*/) {
    const int savedErrno = errno;
    restoreOriginalMode();
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stopPrevious, &ours);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Running again.
    ::sigaction(SIGTSTP, &ours, nullptr);
    if (waitingForKey != 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &keyMode);
    }
    errno = savedErrno;
}

// The mode may have been changed while the program was stopped.
void onContinue(int /*signal*/) {
    const int savedErrno = errno;
    if (waitingForKey != 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &keyMode);
    }
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), int flags, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &previous);
    if (previous.sa_handler == SIG_IGN && signal != SIGCONT) {
        // An ignored signal stays ignored.
        ::sigaction(signal, &previous, nullptr);
    }
}

// Non-canonical input without the terminal's own echo; everything else as it was.
bool enterKeyMode(int fd) {
    if (::tcgetattr(fd, &originalMode) != 0) {
        return false;
    }
    keyMode = originalMode;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    keyModeFd = fd;
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        installHandler(endingSignals[at], onEndingSignal, 0, endingPrevious[at]);
    }
    installHandler(SIGTSTP, onStop, SA_RESTART, stopPrevious);
    installHandler(SIGCONT, onContinue, SA_RESTART, continuePrevious);
    waitingForKey = 1;
    if (::tcsetattr(fd, TCSADRAIN, &keyMode) != 0) {
        waitingForKey = 0;
        return false;
    }
    return true;
}

// Safe to call twice: the second call finds nothing to undo.
void leaveKeyMode() {
    if (keyModeFd < 0) {
        return;
    }
    waitingForKey = 0;
    restoreOriginalMode();
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        ::sigaction(endingSignals[at], &endingPrevious[at], nullptr);
    }
    ::sigaction(SIGTSTP, &stopPrevious, nullptr);
    ::sigaction(SIGCONT, &continuePrevious, nullptr);
    keyModeFd = -1;
}

constexpr unsigned escape = 0x1B;
constexpr int keyByteWaitMs = 30;
constexpr std::size_t longestKey = 16;

bool byteArrives(int fd, int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) > 0 && (ready.revents & POLLIN) != 0;
}

// One byte from the terminal; false at its end or on an error.
bool readByte(int fd, unsigned char& byte) {
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

constexpr std::size_t utf8Length(unsigned lead) {
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 2;
    }
    return 1;
}

// Whether the bytes read so far are only the start of one key: an escape sequence
// (ESC [ parameters final, ESC O x, ESC x) or a UTF-8 character.
constexpr bool keyGoesOn(const std::array<unsigned char, longestKey>& key, std::size_t length) {
    if (key[0] == escape) {
        if (length == 1) {
            return true;
        }
        if (key[1] == 'O') {
            return length < 3;
        }
        if (key[1] == '[') {
            const unsigned last = key[length - 1];
            return length == 2 || last < 0x40 || last > 0x7E;
        }
        return false;
    }
    // A byte that is no continuation byte ends a broken character.
    return length < utf8Length(key[0]) && (length == 1 || (key[length - 1] & 0xC0U) == 0x80U);
}

bool printable(const std::array<unsigned char, longestKey>& key, std::size_t length) {
    if (length == 1) {
        return key[0] >= 0x20 && key[0] < 0x7F;
    }
    return utf8Length(key[0]) == length; // a whole UTF-8 character
}

// The terminal's own clear sequence, without the delays ("$<5>") a terminfo string may hold.
std::array<char, 64> clearSequence{};
std::size_t clearLength = 0;

void keepClearSequence(std::string_view sequence) {
    clearLength = 0;
    for (std::size_t at = 0; at < sequence.size() && clearLength < clearSequence.size(); ++at) {
        if (sequence.substr(at, 2) == "$<") {
            const std::size_t close = sequence.find('>', at);
            if (close != std::string_view::npos) {
                at = close;
                continue;
            }
        }
        clearSequence[clearLength++] = sequence[at];
    }
}

void learnClearSequence(int fd) {
    int error = 0;
    if (::setupterm(nullptr, fd, &error) == OK) {
        const char* sequence = ::tigetstr("clear");
        // (char*)-1 is terminfo's mark for a name that is no string capability.
        if (sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) { // NOLINT(performance-no-int-to-ptr)
            keepClearSequence(sequence);
        }
    }
    if (clearLength == 0) {
        keepClearSequence("\x1b[H\x1b[2J");
    }
}

void writeAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

} // namespace

TerminalConsole::TerminalConsole(std::FILE* programOutput) : output(programOutput) {}

// The terminal is opened when it is first needed: a run that never clears the screen or waits
// for a key never touches it.
bool TerminalConsole::openTerminal() {
    if (!opened) {
        opened = true;
        tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty >= 0 && ::isatty(tty) == 0) {
            ::close(tty);
            tty = -1;
        }
        if (tty >= 0) {
            learnClearSequence(tty);
        }
    }
    return tty >= 0;
}

TerminalConsole::~TerminalConsole() {
    leaveKeyMode();
    if (tty >= 0) {
        ::close(tty);
    }
}

void TerminalConsole::clearScreen() {
    std::fflush(output);
    if (openTerminal()) {
        writeAll(tty, clearSequence.data(), clearLength);
    }
}

// Reads exactly the bytes of one key press, so that whatever is typed after it stays in the
// terminal for the next reading, of a line or of a key.
int TerminalConsole::readKeyEcho() {
    std::fflush(output);
    if (!openTerminal()) {
        return noKey;
    }
    if (!enterKeyMode(tty)) {
        leaveKeyMode();
        return noKey;
    }
    std::array<unsigned char, longestKey> key{};
    std::size_t length = 0;
    if (readByte(tty, key[0])) {
        length = 1;
        // The rest of a key comes at once; a lone escape waits a moment for it.
        while (length < key.size() && keyGoesOn(key, length) && byteArrives(tty, keyByteWaitMs) &&
               readByte(tty, key[length])) {
            ++length;
        }
    }
    leaveKeyMode();
    if (length == 0) {
        return noKey;
    }
    if (printable(key, length)) {
        writeAll(tty, key.data(), length);
    }
    return key[0];
}
