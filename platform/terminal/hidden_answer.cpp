#include "hidden_answer.hpp"

#include "platform/output_writer.hpp"
#include "terminal_mode.hpp"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// The terminal while its echo is off, from the first question to endHiddenAnswers.
int askingTty = -1;

// The line typed, without its line end; false where it ended first or did not fit.
bool readLine(std::span<char> answer) {
    std::size_t length = 0;
    bool fits = true;
    for (unsigned char byte = 0; readTerminalByte(byte);) {
        if (byte == '\n' || byte == '\r') {
            answer[length] = '\0';
            return fits;
        }
        if (length + 1 < answer.size()) {
            answer[length++] = static_cast<char>(byte);
        } else {
            fits = false;
        }
    }
    return false;
}

// The terminal with its echo off, opened and set at the first question.
bool hiddenTerminal() {
    if (askingTty >= 0) {
        dropTypedAhead();
        return true;
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return false;
    }
    askingTty = tty;
    if (::isatty(tty) == 0 || !enterTerminalMode(tty, TerminalMode::hiddenLine)) {
        endHiddenAnswers();
        return false;
    }
    return true;
}

} // namespace

bool askHidden(const char* prompt, std::span<char> answer) {
    if (answer.empty()) {
        return false;
    }
    answer[0] = '\0';
    standardOutput().flush();
    if (!hiddenTerminal()) {
        return false;
    }
    std::array<char, 256> storage{};
    OutputWriter screen(storage, askingTty);
    screen.append(prompt);
    screen.flush();
    const bool given = readLine(answer) && answer[0] != '\0';
    // The line end the terminal did not echo.
    screen.append("\n");
    screen.flush();
    if (!given) {
        ::explicit_bzero(answer.data(), answer.size());
        endHiddenAnswers();
    }
    return given;
}

void endHiddenAnswers() {
    if (askingTty < 0) {
        return;
    }
    const int tty = askingTty;
    askingTty = -1;
    // The mode is given back on the descriptor it was set on; a signal raised there ends the
    // run, which closes it too.
    leaveTerminalMode();
    ::close(tty);
}
