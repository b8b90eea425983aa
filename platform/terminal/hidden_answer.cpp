#include "hidden_answer.hpp"

#include "platform/output_writer.hpp"
#include "terminal_mode.hpp"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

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

// The prompt on the terminal, then the answer typed unseen.
bool askOn(int tty, const char* prompt, std::span<char> answer) {
    if (::isatty(tty) == 0) {
        return false;
    }
    std::array<char, 256> storage{};
    OutputWriter screen(storage, tty);
    screen.append(prompt);
    screen.flush();
    const bool given = enterTerminalMode(tty, TerminalMode::hiddenLine) && readLine(answer) && answer[0] != '\0';
    // The line end the terminal did not echo.
    screen.append("\n");
    screen.flush();
    leaveTerminalMode();
    return given;
}

} // namespace

bool askHidden(const char* prompt, std::span<char> answer) {
    if (answer.empty()) {
        return false;
    }
    answer[0] = '\0';
    standardOutput().flush();
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return false;
    }
    const bool given = askOn(tty, prompt, answer);
    ::close(tty);
    if (!given) {
        ::explicit_bzero(answer.data(), answer.size());
    }
    return given;
}
