#pragma once

#include <cstdio>

// What the programs need of the screen and keyboard beyond the standard streams.
class Console {
public:
    // The value readKeyEcho gives when there is no keyboard to read.
    static constexpr int noKey = -1;

    // Blanks the screen and puts the cursor at its top-left corner.
    virtual void clearScreen() = 0;

    // Waits for one key press and gives its first character code (0 to 255), echoing a
    // printable key at the cursor; noKey when there is no keyboard.
    virtual int readKeyEcho() = 0;

protected:
    Console() = default;
    Console(const Console&) = default;
    Console& operator=(const Console&) = default;
    ~Console() = default;
};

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
