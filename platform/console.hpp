#pragma once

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
