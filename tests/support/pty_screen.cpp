#include "pty_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void setFlag(int fd, int flag) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | flag) != 0) {
        fail("fcntl");
    }
}

void closeOnExec(int fd) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

// Only async-signal-safe calls from here on: this runs in the forked copy of the test.
[[noreturn]] void startProgram(int slave, const char* program, char* const* arguments, char* const* environment,
                               const char* directory, const char* output) {
    ::setpgid(0, 0);
    sigset_t mask{};
    sigemptyset(&mask);
    sigaddset(&mask, SIGTTOU);
    // Taking the terminal from the background raises SIGTTOU unless it is blocked.
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    if (::tcsetpgrp(slave, ::getpid()) != 0) {
        ::_exit(125);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        ::sigaction(number, &standard, nullptr);
    }
    sigemptyset(&mask);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0) {
        ::_exit(125);
    }
    if (output != nullptr) {
        const int file = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, 1) < 0) {
            ::_exit(125);
        }
        ::close(file);
    }
    if (::chdir(directory) != 0) {
        ::_exit(125);
    }
    ::execve(program, arguments, environment);
    ::_exit(127);
}

void writeInt(int fd, int value) {
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// The session leader: owns the terminal, starts the program as the foreground job and
// reports the program's pid and then every change of its state.
[[noreturn]] void leadSession(int slave, int reportFd, const char* program, char* const* arguments,
                              char* const* environment, const char* directory, const char* output) {
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
        ::_exit(125);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::_exit(125);
    }
    if (child == 0) {
        ::close(reportFd);
        startProgram(slave, program, arguments, environment, directory, output);
    }
    ::setpgid(child, child);
    ::close(slave);
    writeInt(reportFd, child);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(125);
        }
        writeInt(reportFd, status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ::_exit(0);
        }
    }
}

bool isEnd(int status) { return WIFEXITED(status) || WIFSIGNALED(status); }

void appendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The start of a small /proc file; empty when it can't be read.
std::string readSmallFile(const std::string& path) {
    std::array<char, 512> buffer{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string();
}

// The process is asleep in read(2) and belongs to group.
bool readingInGroup(const std::string& pid, pid_t group) {
    const std::string stat = readSmallFile("/proc/" + pid + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return false;
    }
    char state = 0;
    int parent = 0;
    int processGroup = 0;
    if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %d %d", &state, &parent, &processGroup) != 3 ||
        processGroup != group || state != 'S') {
        return false;
    }
    // The first field is the number of the system call the process sleeps in.
    const std::string call = readSmallFile("/proc/" + pid + "/syscall");
    // ("running" when it runs).
    return !call.empty() && call[0] >= '0' && call[0] <= '9' && std::atol(call.c_str()) == SYS_read;
}

bool groupReading(pid_t group) {
    if (readingInGroup(std::to_string(group), group)) {
        return true;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && readingInGroup(entry->d_name, group)) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

void discardAnswer(const char*, std::size_t, void*) {}

} // namespace

PtyScreen::PtyScreen(const PtyLaunch& launch) {
    std::vector<std::string> argumentTexts{launch.program};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environmentTexts = launch.environment;
    if (std::none_of(environmentTexts.begin(), environmentTexts.end(),
                     [](const std::string& text) { return text.starts_with("TERM="); })) {
        environmentTexts.emplace_back("TERM=xterm");
    }
    std::vector<char*> arguments;
    for (std::string& text : argumentTexts) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    std::vector<char*> environment;
    for (std::string& text : environmentTexts) {
        environment.push_back(text.data());
    }
    environment.push_back(nullptr);
    const std::string directory = launch.directory.string();
    const std::string output = launch.standardOutput.string();

    winsize size{};
    size.ws_row = lines;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        fail("openpty");
    }
    closeOnExec(master);
    closeOnExec(slave);
    if (::tcgetattr(slave, &original) != 0) {
        fail("tcgetattr");
    }
    std::array<int, 2> pipeEnds{};
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    terminal = vterm_new(lines, columns);
    vterm_set_utf8(terminal, 1);
    vterm_output_set_callback(terminal, discardAnswer, nullptr);
    vterm_screen_reset(vterm_obtain_screen(terminal), 1);

    leader = ::fork();
    if (leader < 0) {
        fail("fork");
    }
    if (leader == 0) {
        ::close(master);
        ::close(pipeEnds[0]);
        leadSession(slave, pipeEnds[1], launch.program.c_str(), arguments.data(), environment.data(), directory.c_str(),
                    output.empty() ? nullptr : output.c_str());
    }
    ::close(pipeEnds[1]);
    reports = pipeEnds[0];
    int child = -1;
    ssize_t got = 0;
    do {
        got = ::read(reports, &child, sizeof child);
    } while (got < 0 && errno == EINTR);
    if (got != sizeof child) {
        fail("session leader");
    }
    program = child;
    setFlag(reports, O_NONBLOCK);
    setFlag(master, O_NONBLOCK);
}

PtyScreen::~PtyScreen() {
    if (!finished) {
        readReports();
        if (statuses.empty() || !isEnd(statuses.back())) {
            ::kill(program, SIGKILL);
        }
        (void)waitForExit(std::chrono::milliseconds(5000));
        if (!finished) {
            ::kill(leader, SIGKILL);
            ::waitpid(leader, nullptr, 0);
        }
    }
    for (const int fd : {master, slave, reports}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    vterm_free(terminal);
}

void PtyScreen::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(master, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN) {
            // The terminal's input is full: let the program's output move meanwhile.
            pollfd writable{master, POLLOUT, 0};
            ::poll(&writable, 1, 10);
            feedAvailableOutput();
        } else if (errno != EINTR) {
            fail("write to pty");
        }
    }
}

void PtyScreen::signal(int number) const { ::kill(program, number); }

std::chrono::milliseconds PtyScreen::left(std::chrono::steady_clock::time_point deadline) const {
    const auto now = std::chrono::steady_clock::now();
    return now >= deadline
               ? std::chrono::milliseconds(0)
               : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
}

bool PtyScreen::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (finished || left(deadline).count() == 0) {
            return false;
        }
        // States outside the output (the terminal's mode, a sleeping reader) are looked at
        // again every few milliseconds.
        pump(std::min(left(deadline), std::chrono::milliseconds(2)));
    }
}

bool PtyScreen::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const std::vector<std::string> shown = screenLines();
            return std::any_of(shown.begin(), shown.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        },
        timeout);
}

bool PtyScreen::waitForPrompt(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const ScreenPosition at = cursor();
            std::string left = line(at.line);
            left.resize(static_cast<std::size_t>(at.column - 1), ' ');
            return left.ends_with(text);
        },
        timeout);
}

bool PtyScreen::waitForKeyWait(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return keyAwaited(); }, timeout);
}

bool PtyScreen::keyAwaited() const {
    if (finished || (mode().c_lflag & ICANON) != 0) {
        return false;
    }
    pid_t group = ::tcgetpgrp(master);
    if (group <= 0) {
        group = program;
    }
    return groupReading(group);
}

std::optional<int> PtyScreen::waitForStatus(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!statuses.empty()) {
            const int status = statuses.front();
            statuses.erase(statuses.begin());
            return status;
        }
        if (reports < 0 || left(deadline).count() == 0) {
            return std::nullopt;
        }
        pump(left(deadline));
    }
}

std::optional<int> PtyScreen::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::optional<int> status = waitForStatus(left(deadline));
        if (!status || isEnd(*status)) {
            return status;
        }
    }
}

void PtyScreen::pump(std::chrono::milliseconds timeout) {
    if (finished) {
        return;
    }
    std::array<pollfd, 2> ready{pollfd{master, POLLIN, 0}, pollfd{reports, POLLIN, 0}};
    const nfds_t count = reports >= 0 ? 2 : 1;
    ::poll(ready.data(), count, static_cast<int>(timeout.count()));
    feedAvailableOutput();
    readReports();
    if (!statuses.empty() && isEnd(statuses.back())) {
        finishRun();
    }
}

void PtyScreen::feedAvailableOutput() {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(master, buffer.data(), buffer.size());
        if (got > 0) {
            feed(buffer.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void PtyScreen::feed(const char* bytes, std::size_t length) {
    received.append(bytes, length);
    vterm_input_write(terminal, bytes, length);
}

void PtyScreen::readReports() {
    while (reports >= 0) {
        int status = 0;
        const ssize_t got = ::read(reports, &status, sizeof status);
        if (got == sizeof status) {
            statuses.push_back(status);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got == 0) {
                ::close(reports);
                reports = -1;
            }
            return;
        }
    }
}

// The program has ended: its mode is taken, and once no one holds the terminal's slave side
// any more, reading the master drains everything written to it and then fails with EIO.
void PtyScreen::finishRun() {
    ::waitpid(leader, nullptr, 0);
    ::tcgetattr(slave, &finalMode);
    ::close(slave);
    slave = -1;
    finished = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left(deadline).count()));
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(master, buffer.data(), buffer.size());
        if (got > 0) {
            feed(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || left(deadline).count() == 0) {
            return;
        }
    }
}

termios PtyScreen::mode() const {
    if (finished) {
        return finalMode;
    }
    termios now{};
    if (::tcgetattr(slave, &now) != 0) {
        fail("tcgetattr");
    }
    return now;
}

std::string PtyScreen::line(int number) const {
    VTermScreen* screen = vterm_obtain_screen(terminal);
    std::string text;
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{number - 1, column}, &cell);
        if (cell.chars[0] == 0) {
            text += ' ';
        }
        for (int at = 0; at < VTERM_MAX_CHARS_PER_CELL && cell.chars[at] != 0; ++at) {
            appendUtf8(text, cell.chars[at]);
        }
        if (cell.width > 1) {
            column += cell.width - 1;
        }
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> PtyScreen::screenLines() const {
    std::vector<std::string> shown;
    for (int number = 1; number <= lines; ++number) {
        shown.push_back(line(number));
    }
    return shown;
}

ScreenPosition PtyScreen::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return {position.row + 1, position.col + 1};
}

std::string PtyScreen::dump() const {
    std::string text = "screen:\n";
    for (int number = 1; number <= lines; ++number) {
        std::array<char, 8> label{};
        std::snprintf(label.data(), label.size(), "%2d|", number);
        text += label.data() + line(number) + "\n";
    }
    const ScreenPosition at = cursor();
    text += "cursor at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + "\n";
    return text;
}

bool sameMode(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && left.c_line == right.c_line &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 && cfgetispeed(&left) == cfgetispeed(&right) &&
           cfgetospeed(&left) == cfgetospeed(&right);
}

std::string describeMode(const termios& mode) {
    std::array<char, 96> flags{};
    std::snprintf(flags.data(), flags.size(), "iflag=%#x oflag=%#x cflag=%#x lflag=%#x cc=", mode.c_iflag, mode.c_oflag,
                  mode.c_cflag, mode.c_lflag);
    std::string text = flags.data();
    for (const cc_t character : mode.c_cc) {
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", character);
        text += hex.data();
    }
    return text;
}
