#pragma once

// The terminal's mode while one key is awaited (non-canonical input without the terminal's
// own echo, and no output flow control, so that Ctrl-S and Ctrl-Q come as keys like any other
// rather than stopping and starting the screen) or a hidden line (a line edited as usual,
// without the echo); everything else as it was.
//
//   enterTerminalMode(fd, mode)  the mode, and the signals' handlers
//   readTerminalByte(byte)       as often as needed
//   leaveTerminalMode()          always, also where the enter failed
//
// While the mode is set, a signal that ends the run (any whose default action does, but for
// one the program raises itself, such as its alarm) is only recorded: the read it interrupts
// gives no byte, and leaveTerminalMode gives the mode back and then raises the signal again,
// which ends the run as it would have. A stop (SIGTSTP) stops the run with the mode given
// back and sets it again when the run is continued; after any other stop the mode is set again
// too (the shell may have changed it meanwhile).

enum class TerminalMode {
    key,        // entered with what was typed before kept, for the next key
    hiddenLine, // entered with what was typed before dropped; given back the same way
};

// Sets the mode on the terminal fd; false when it can't be set.
[[nodiscard]] bool enterTerminalMode(int fd, TerminalMode mode);

// One byte from the terminal in the mode set; false at the input's end, on an error, or when
// a signal that ends the run came.
[[nodiscard]] bool readTerminalByte(unsigned char& byte);

// Drops what was typed and not read yet.
void dropTypedAhead();

// Gives back the mode found and the signals' actions, then raises again a signal that ends
// the run (the run ends there) or stops it. Safe to call when no mode is set.
void leaveTerminalMode();
