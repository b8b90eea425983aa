#pragma once

#include <cstdio>

// Whether the cursor of the terminal that standard error shows on stands inside a line, as
// far as this program's own output and the terminal's echo of its answers moved it, so that
// a report on standard error can start on a line of its own. Output to anything but that
// terminal (a file, a pipe, another terminal) does not count.

// The program wrote to fd; atLineStart: the last byte was a line end, or the write left the
// cursor at the start of a line (a cleared screen).
void noteTerminalOutput(int fd, bool atLineStart);

// A line answer was read from input: on the terminal, its echo ended with the line end
// unless the input ended first.
void noteAnswerRead(std::FILE* input);

// Before a report on standard error: standard output's pending text goes out first where it
// shares the terminal, then a line end where the cursor stands inside a line. The report
// itself ends its line.
void startReportLine();
