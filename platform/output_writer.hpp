#pragma once

#include "sys_status.hpp"

#include <cstdio>
#include <span>
#include <string_view>

// Every byte the programs put on standard output, standard error or the terminal goes
// through an OutputWriter: a fixed buffer in front of one descriptor, flushed when full, when
// asked, and on a terminal through each line end (as stdio buffers). As it sends the bytes
// itself it knows where they leave the cursor of the terminal that standard error shows on,
// so that a report there can start on a line of its own; output to anything but that
// terminal (a file, a pipe, another terminal) does not move it.
class OutputWriter {
public:
    constexpr explicit OutputWriter(std::span<char> storage, int descriptor = -1) : buffer(storage), fd(descriptor) {}
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;
    OutputWriter(OutputWriter&&) = delete;
    OutputWriter& operator=(OutputWriter&&) = delete;
    ~OutputWriter() = default;

    // Writes on fd from now on (what was pending stays for it).
    void attach(int descriptor);

    void append(std::string_view bytes);
    // Bytes that leave the cursor at the start of a line, whatever their last byte (a clear
    // sequence); they go out at once.
    void appendHome(std::string_view bytes);
    void flush();

    // The first failed write; its bytes were dropped, as were those of each failure after it.
    [[nodiscard]] SysStatus failure() const { return firstFailure; }

    // fd shows where standard error does (learnt at the first use).
    [[nodiscard]] bool sharesReportTerminal();

private:
    void learn();
    void send(std::size_t count);

    std::span<char> buffer;
    int fd;
    std::size_t length = 0;
    bool learnt = false;
    bool lineByLine = false;       // fd is a terminal
    bool onReportTerminal = false; // fd shows where standard error does
    SysStatus firstFailure{};
};

// The writers of standard output and standard error.
[[nodiscard]] OutputWriter& standardOutput();
[[nodiscard]] OutputWriter& standardError();

// A line answer was read from input: on the terminal, its echo ended with the line end
// unless the input ended first.
void noteAnswerRead(std::FILE* input);

// Before a report on standard error: standard output's pending text goes out first where it
// shares the terminal, then a line end where the cursor stands inside a line. The report
// itself ends its line.
void startReportLine();
