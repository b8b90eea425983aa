#include "console.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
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

constexpr int escape = 0x1B;
constexpr int escapeWaitMs = 30;

bool byteArrives(int fd, int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) > 0 && (ready.revents & POLLIN) != 0;
}

// Appends what the terminal has sent so far; false at its end or on an error.
bool readMore(int fd, std::array<unsigned char, 64>& buffer, std::size_t& length) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got > 0) {
            length += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// How many bytes of bytes make up the first key: an escape sequence (ESC [ ... final,
// ESC O x, ESC x), a UTF-8 character, or a single byte.
std::size_t firstKeyLength(const unsigned char* bytes, std::size_t length) {
    const unsigned lead = bytes[0];
    if (lead == escape && length >= 2) {
        if (bytes[1] == '[') {
            std::size_t at = 2;
            while (at < length && (bytes[at] < 0x40 || bytes[at] > 0x7E)) {
                ++at;
            }
            return at < length ? at + 1 : length;
        }
        return bytes[1] == 'O' && length >= 3 ? 3 : 2;
    }
    std::size_t expected = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        expected = 4;
    } else if (lead >= 0xE0) {
        expected = 3;
    } else if (lead >= 0xC0) {
        expected = 2;
    }
    std::size_t at = 1;
    while (at < expected && at < length && (bytes[at] & 0xC0U) == 0x80U) {
        ++at;
    }
    return at;
}

bool printable(const unsigned char* key, std::size_t length) {
    if (length == 1) {
        return key[0] >= 0x20 && key[0] < 0x7F;
    }
    return key[0] >= 0xC0 && key[0] <= 0xF7; // a whole UTF-8 character
}

struct PendingKeys {
    std::array<unsigned char, 64> bytes{};
    std::size_t length = 0;

    void drop(std::size_t count) {
        std::memmove(bytes.data(), bytes.data() + count, length - count);
        length -= count;
    }
};

PendingKeys pending;

// The terminal's own clear sequence, written through tputs to drop padding.
std::array<char, 64> clearSequence{};
std::size_t clearLength = 0;

int appendClearByte(int byte) {
    if (clearLength < clearSequence.size()) {
        clearSequence[clearLength++] = static_cast<char>(byte);
    }
    return byte;
}

void learnClearSequence(int fd) {
    int error = 0;
    if (::setupterm(nullptr, fd, &error) == OK) {
        char* sequence = ::tigetstr("clear");
        // (char*)-1 is terminfo's mark for a name that is no string capability.
        if (sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) { // NOLINT(performance-no-int-to-ptr)
            ::tputs(sequence, 1, appendClearByte);
        }
    }
    if (clearLength == 0) {
        constexpr std::string_view vt100 = "\x1b[H\x1b[2J";
        std::memcpy(clearSequence.data(), vt100.data(), vt100.size());
        clearLength = vt100.size();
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

int TerminalConsole::readKeyEcho() {
    std::fflush(output);
    if (!openTerminal()) {
        return noKey;
    }
    if (pending.length == 0) {
        if (!enterKeyMode(tty)) {
            leaveKeyMode();
            return noKey;
        }
        const bool got = readMore(tty, pending.bytes, pending.length);
        // A lone escape may be the start of a sequence that is still on its way.
        if (got && pending.length == 1 && pending.bytes[0] == escape && byteArrives(tty, escapeWaitMs)) {
            (void)readMore(tty, pending.bytes, pending.length);
        }
        leaveKeyMode();
        if (pending.length == 0) {
            return noKey;
        }
    }
    const std::size_t keyLength = firstKeyLength(pending.bytes.data(), pending.length);
    const int code = pending.bytes[0];
    if (printable(pending.bytes.data(), keyLength)) {
        writeAll(tty, pending.bytes.data(), keyLength);
    }
    pending.drop(keyLength);
    return code;
}
