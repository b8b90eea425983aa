#pragma once

#include "platform/console.hpp"

#include <cstdio>

// The controlling terminal (/dev/tty), whatever standard input and output are. Before each
// operation it flushes the program's output stream, so texts reach the screen in order.
// Without a controlling terminal clearScreen does nothing and readKeyEcho gives noKey.
class TerminalConsole final : public Console {
public:
    explicit TerminalConsole(std::FILE* programOutput);
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;
    ~TerminalConsole();

    void clearScreen() override;
    int readKeyEcho() override;

private:
    bool openTerminal();

    std::FILE* output;
    bool opened = false;
    int tty = -1;
};
