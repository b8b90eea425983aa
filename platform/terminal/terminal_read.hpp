#pragma once

// One byte from the terminal, a read interrupted by a signal taken up again; false at the
// input's end or on an error.
[[nodiscard]] bool readTerminalByte(int fd, unsigned char& byte);
