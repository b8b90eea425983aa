#pragma once

// The terminal's mode while one key is awaited (non-canonical input without the terminal's
// own echo, and no output flow control, so that Ctrl-S and Ctrl-Q come as keys like any other
// rather than stopping and starting the screen) or a hidden line (a line edited as usual,
// without the echo); everything else as it was. The mode found is given back on every way
// out: when the key has come, on a signal whose default action ends the run (which then ends
// it as before), and while the run is stopped (set again when it is continued).

// Sets the key mode on the terminal fd; false when it can't be set.
[[nodiscard]] bool enterKeyMode(int fd);

// Sets the hidden line mode on the terminal fd; false when it can't be set.
[[nodiscard]] bool enterHiddenLineMode(int fd);

// Gives back the mode enterKeyMode or enterHiddenLineMode found, and the signals' actions. Safe to call twice: the
// second call finds nothing to undo.
void leaveKeyMode();
