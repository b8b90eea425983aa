#include "terminal_console.hpp"

#include "key_press.hpp"
#include "platform/output_writer.hpp"
#include "terminal_mode.hpp"

#include <array>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace {

constexpr int keyByteWaitMs = 30;

bool byteArrives(int fd, int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) > 0 && (ready.revents & POLLIN) != 0;
}

// The terminal's own clear sequence, as terminfo's tputs puts it out, kept once learnt.
std::array<char, 64> clearSequence{};
std::size_t clearLength = 0;

// tputs hands padding out as NUL bytes (the pad character); the screen needs no delay.
int keepClearByte(int byte) {
    if (byte != '\0' && clearLength < clearSequence.size()) {
        clearSequence[clearLength++] = static_cast<char>(byte);
    }
    return byte;
}

void learnClearSequence(int fd) {
    int error = 0;
    if (::setupterm(nullptr, fd, &error) == OK) {
        const char* sequence = ::tigetstr("clear");
        // (char*)-1 is terminfo's mark for a name that is no string capability.
        if (sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) { // NOLINT(performance-no-int-to-ptr)
            ::tputs(sequence, 1, keepClearByte);
        }
    }
    if (clearLength == 0) {
        for (const char byte : std::string_view("\x1b[H\x1b[2J")) {
            keepClearByte(byte);
        }
    }
}

} // namespace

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
            screen.attach(tty);
        }
    }
    return tty >= 0;
}

TerminalConsole::~TerminalConsole() {
    leaveTerminalMode();
    if (tty >= 0) {
        ::close(tty);
    }
}

void TerminalConsole::clearScreen() {
    standardOutput().flush();
    if (openTerminal()) {
        screen.appendHome({clearSequence.data(), clearLength});
    }
}

// Reads exactly the bytes of one key press, so that whatever is typed after it stays in the
// terminal for the next reading, of a line or of a key.
int TerminalConsole::readKeyEcho() {
    standardOutput().flush();
    if (!openTerminal()) {
        return noKey;
    }
    if (!enterTerminalMode(tty, TerminalMode::key)) {
        leaveTerminalMode();
        return noKey;
    }
    // The rest of a key comes at once; a lone escape waits a moment for it.
    const KeyPress key = KeyPress::read([this](unsigned char& byte, bool first) {
        return (first || byteArrives(tty, keyByteWaitMs)) && readTerminalByte(byte);
    });
    leaveTerminalMode();
    if (key.length() == 0) {
        return noKey;
    }
    if (key.printable()) {
        const auto* bytes = reinterpret_cast<const char*>(key.data());
        screen.append({bytes, key.length()});
        screen.flush();
    }
    return key.first();
}
