#pragma once

// The session leader, in the forked copy of the test: owns the terminal whose slave side is
// slave, starts the program as the foreground job in directory (standard output to the file
// output unless that is null) and reports on reportFd the program's pid and then every change
// of its state.
[[noreturn]] void leadSession(int slave, int reportFd, const char* program, char* const* arguments,
                              char* const* environment, const char* directory, const char* output);
