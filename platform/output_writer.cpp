#include "output_writer.hpp"
#include "full_write.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The cursor of the terminal standard error shows on stands inside a line.
bool cursorInLine = false;

// That terminal's device, learnt at the first call; 0 when standard error is on none. Plain
// variables, not a guarded local static, whose guard would bring in the C++ run-time library
// that the programs do without.
bool errorTerminalKnown = false;
dev_t errorTerminalDevice = 0;

dev_t errorTerminal() {
    if (!errorTerminalKnown) {
        struct stat status {};
        errorTerminalDevice = ::isatty(2) != 0 && ::fstat(2, &status) == 0 ? status.st_rdev : dev_t{0};
        errorTerminalKnown = true;
    }
    return errorTerminalDevice;
}

// A descriptor opened through /dev/tty has that name's device number; both being the
// controlling terminal is the same terminal too.
bool showsWhereErrorsDo(int fd) {
    if (fd < 0 || errorTerminal() == 0 || ::isatty(fd) == 0) {
        return false;
    }
    struct stat status {};
    return (::fstat(fd, &status) == 0 && status.st_rdev == errorTerminal()) ||
           (::tcgetsid(fd) >= 0 && ::tcgetsid(2) >= 0);
}

// Whether the one input the programs read answers from echoes where standard error shows.
bool inputKnown = false;
bool inputOnReportTerminal = false;

// stdio's buffer size for a pipe or a file, so the writes fall as they did through stdio.
std::array<char, 4096> outputBuffer{};
std::array<char, 4096> errorBuffer{};
OutputWriter outputWriter{outputBuffer, STDOUT_FILENO};
OutputWriter errorWriter{errorBuffer, STDERR_FILENO};

} // namespace

OutputWriter& standardOutput() { return outputWriter; }
OutputWriter& standardError() { return errorWriter; }

void OutputWriter::attach(int descriptor) {
    fd = descriptor;
    learnt = false;
}

void OutputWriter::learn() {
    if (!learnt) {
        learnt = true;
        lineByLine = ::isatty(fd) != 0;
        onReportTerminal = showsWhereErrorsDo(fd);
    }
}

bool OutputWriter::sharesReportTerminal() {
    learn();
    return onReportTerminal;
}

void OutputWriter::append(std::string_view bytes) {
    learn();
    while (!bytes.empty()) {
        if (length == buffer.size()) {
            send(length);
        }
        const std::size_t taken = std::min(buffer.size() - length, bytes.size());
        std::copy_n(bytes.begin(), taken, buffer.begin() + static_cast<std::ptrdiff_t>(length));
        length += taken;
        bytes.remove_prefix(taken);
    }
    if (lineByLine) {
        const std::string_view held(buffer.data(), length);
        if (const std::size_t lastEnd = held.rfind('\n'); lastEnd != std::string_view::npos) {
            send(lastEnd + 1);
        }
    }
}

void OutputWriter::appendHome(std::string_view bytes) {
    append(bytes);
    flush();
    if (onReportTerminal) {
        cursorInLine = false;
    }
}

void OutputWriter::flush() { send(length); }

// Sends the first count bytes held; the rest moves to the front.
void OutputWriter::send(std::size_t count) {
    std::size_t sent = 0;
    keepFirst(firstFailure, writeFully(fd, std::as_bytes(buffer.first(count)), sent));
    if (onReportTerminal && sent > 0) {
        cursorInLine = buffer[sent - 1] != '\n';
    }
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.begin() + static_cast<std::ptrdiff_t>(length),
              buffer.begin());
    length -= count;
}

void noteAnswerRead(std::FILE* input) {
    if (!inputKnown) {
        inputKnown = true;
        inputOnReportTerminal = showsWhereErrorsDo(::fileno(input));
    }
    if (inputOnReportTerminal) {
        cursorInLine = std::feof(input) != 0;
    }
}

void startReportLine() {
    if (outputWriter.sharesReportTerminal()) {
        outputWriter.flush();
    }
    if (cursorInLine) {
        errorWriter.append("\n");
    }
    cursorInLine = false;
}
