#pragma once

#include "platform/console.hpp"
#include "platform/output_writer.hpp"

#include <array>

// The controlling terminal (/dev/tty), whatever standard input and output are. Before each
// operation it flushes standard output's writer, so texts reach the screen in order. Without
// a controlling terminal clearScreen does nothing and readKeyEcho gives noKey.
class TerminalConsole final : public Console {
public:
    TerminalConsole() = default;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;
    ~TerminalConsole();

    void clearScreen() override;
    int readKeyEcho() override;

private:
    bool openTerminal();

    bool opened = false;
    int tty = -1;
    // What goes to the screen: a clear sequence or the echo of one key at a time.
    std::array<char, 64> screenBytes{};
    OutputWriter screen{screenBytes};
};
