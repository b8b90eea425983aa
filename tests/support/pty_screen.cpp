// The run on the pseudo-terminal: its start, the session leader's reports and the waits on
// them. Longer than most files because these share the one run's state; the forked side
// (pty_session), the look into /proc (foreground_read) and what the screen shows
// (pty_screen_view) are apart.
#include "pty_screen.hpp"

#include "foreground_read.hpp"
#include "pty_session.hpp"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

// Takes its reason from errno, so no other call may come between the failure and this one.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void setFlag(int fd, int flag) {
    // The flag is added to those already set, which a plain F_SETFL would clear.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | flag) != 0) {
        fail("fcntl");
    }
}

void closeOnExec(int fd) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

// A stop is reported as a status too, but doesn't end the run.
bool isEnd(int status) { return WIFEXITED(status) || WIFSIGNALED(status); }

// The emulator answers queries such as one for the cursor's position through this callback.
// Dropping the answers keeps them from reaching the program as typed input.
void discardAnswer(const char*, std::size_t, void*) {}

} // namespace

PtyScreen::PtyScreen(const PtyLaunch& launch) {
    std::vector<std::string> argumentTexts{launch.program};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environmentTexts = launch.environment;
    // A TERM the caller gives is kept; adding a second one would leave it open which of them
    // counts.
    if (std::none_of(environmentTexts.begin(), environmentTexts.end(),
                     [](const std::string& text) { return text.starts_with("TERM="); })) {
        environmentTexts.emplace_back("TERM=xterm");
    }
    // These arrays point into the strings above, which must not be changed or moved from here on.
    // exec needs a null pointer at the end of each.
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

    // The terminal gets the same size as the emulated screen below, so that what the program lays
    // out fits it.
    winsize size{};
    size.ws_row = lines;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        fail("openpty");
    }
    // The program gets its terminal from the session leader and must not inherit these two
    // descriptors as well.
    closeOnExec(master);
    closeOnExec(slave);
    if (::tcgetattr(slave, &original) != 0) {
        fail("tcgetattr");
    }
    // The leader's way to report: first the program's pid, then wait statuses, each sent as one
    // int.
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
    // This side's copy of the writing end is closed by now, so a leader that dies early ends the
    // read below with 0 instead of leaving it blocked.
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
    // Only now, since the read of the pid had to block. From here on the reads take what is there
    // and return.
    setFlag(reports, O_NONBLOCK);
    setFlag(master, O_NONBLOCK);
}

PtyScreen::~PtyScreen() {
    if (!finished) {
        // Takes in reports not read yet, so that a program known to have ended isn't sent a signal
        // by its old pid.
        readReports();
        if (statuses.empty() || !isEnd(statuses.back())) {
            ::kill(program, SIGKILL);
        }
        (void)waitForExit(std::chrono::milliseconds(5000));
        // No end was reported within the 5 seconds, so the leader itself is killed and reaped.
        if (!finished) {
            ::kill(leader, SIGKILL);
            ::waitpid(leader, nullptr, 0);
        }
    }
    // finishRun() and readReports() set what they close to -1, so nothing is closed twice.
    for (const int fd : {master, slave, reports}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    vterm_free(terminal);
}

void PtyScreen::send(std::string_view bytes) {
    // A write may take only part of the bytes; the rest goes in the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(master, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN) {
            // The terminal's input is full: let the program's output move meanwhile.
            pollfd writable{master, POLLOUT, 0};
            ::poll(&writable, 1, 10);
            // A program blocked on writing its own output reads no input. Without emptying the
            // master here, both sides could wait on each other for ever.
            feedAvailableOutput();
        } else if (errno != EINTR) {
            fail("write to pty");
        }
    }
}

void PtyScreen::signal(int number) const { ::kill(program, number); }

std::chrono::milliseconds PtyScreen::left(std::chrono::steady_clock::time_point deadline) const {
    const auto now = std::chrono::steady_clock::now();
    // The remainder is rounded up: 0.4 ms gives 1, not 0. So 0 means that the deadline has passed,
    // and no wait ends early or spins on polls of no length.
    return now >= deadline
               ? std::chrono::milliseconds(0)
               : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
}

bool PtyScreen::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the time, so a timeout of 0 still gets one look, and a run that has
        // just ended is judged with its last output on the screen.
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

bool PtyScreen::waitForKeyWait(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return keyAwaited(); }, timeout);
}

bool PtyScreen::keyAwaited() const {
    // In canonical mode the terminal hands input over by the line, so a read there waits for Enter
    // and not for a key.
    if (finished || (mode().c_lflag & ICANON) != 0) {
        return false;
    }
    // The foreground group is the one that may read the terminal, and it can be another than the
    // program's, such as a child's under a shell. Without one, the program's pid serves as the
    // group.
    pid_t group = ::tcgetpgrp(master);
    if (group <= 0) {
        group = program;
    }
    return groupReading(group);
}

std::optional<int> PtyScreen::waitForStatus(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Statuses are handed out oldest first and once each. Those already read are still given
        // after the leader's pipe has closed.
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
        // Stops on the way are taken and dropped, all under one deadline. An empty result means
        // that no end came in time.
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
    // Once the leader's pipe is closed, only the master is polled.
    const nfds_t count = reports >= 0 ? 2 : 1;
    ::poll(ready.data(), count, static_cast<int>(timeout.count()));
    // Neither call blocks, so both are made whatever poll returned. An end among the reports then
    // leads to finishRun(), which collects the remaining output.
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

void PtyScreen::readReports() {
    while (reports >= 0) {
        int status = 0;
        // Writes this small to a pipe are never split, so a read gives a whole status or none.
        const ssize_t got = ::read(reports, &status, sizeof status);
        if (got == sizeof status) {
            statuses.push_back(status);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Zero means that the leader has closed its end and no more reports can come; an empty
            // pipe gives EAGAIN and stays open.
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
    // The mode had to be read before this close, since it is asked of the slave; mode() gives the
    // saved one from now on.
    slave = -1;
    finished = true;
    // A process left in the background may still hold the slave open, and then EIO never comes;
    // the drain gives up after 5 seconds.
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
    // The slave is closed once the run has finished, so there is no terminal left to ask.
    if (finished) {
        return finalMode;
    }
    termios now{};
    if (::tcgetattr(slave, &now) != 0) {
        fail("tcgetattr");
    }
    return now;
}
