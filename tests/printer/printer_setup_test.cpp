// The real entry-printer, run as a local user, on the print set-ups of an office: a spooler
// reached over TCP (CUPS_SERVER, client.conf), a queue forwarded to another spooler, a password
// on the job, encryption, classes, instances, the destination variables, printer reasons, a
// proxy of the test's own placing network faults between the program and the spooler, a
// loopback port that answers no SYN and a name server that answers nothing. One table; each
// row also runs lp on the same set-up.
#include "fault_proxy.hpp"
#include "listing_shape.hpp"
#include "loopback.hpp"
#include "private_spooler.hpp"
#include "pty_screen.hpp"
#include "test_user.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace ListingShape;
using namespace std::chrono_literals;

namespace {

constexpr auto bound = 20s;       // every row's run ends within it
constexpr auto killedAfter = 30s; // a run that waits longer (as some do before their fix) is ended
constexpr const char* someoneElses = "someone else's job\n";
constexpr int lpNotRun = -1; // lp waits a minute or for ever there
constexpr int lpEither = -2; // lp's status (0 or 1) depends on when the fault meets its requests

// How the client reaches the spooler.
enum class Reach {
    socket,         // CUPS_SERVER names its unix socket
    tcp,            // CUPS_SERVER=127.0.0.1:PORT
    tcp6,           // CUPS_SERVER=[::1]:PORT
    clientConf,     // ServerName in client.conf of CUPS_SERVERROOT, no CUPS_SERVER
    homeClientConf, // ServerName in ~/.cups/client.conf, no CUPS_SERVER
    proxy,          // CUPS_SERVER names the proxy on 127.0.0.1, which relays to the unix socket
    forwarded,      // the unix socket of a spooler whose queue forwards to a second one over TCP
    nothingThere,   // CUPS_SERVER names a loopback port that nothing listens on
    unanswered,     // CUPS_SERVER names a loopback port whose SYNs get no answer (a full queue)
    silentResolver, // CUPS_SERVER names a host whose name server never answers (a mount
                    // namespace of the run's own with a resolv.conf of the test's)
};

// The destination the user prints on.
enum class Queue {
    plain,             // the capture queue, named by PRINTER
    instance,          // its instance capture/draft, with a saved option, named by PRINTER
    savedDefault,      // the capture queue as the lpoptions default; the server has none
    classOneStopped,   // a class of two queues, one of them stopped
    classAllStopped,   // a class of two queues, both stopped
    classAllRejecting, // a class of two queues, both rejecting jobs
};

// What the spooler asks of a job's sender (Create-Job, Print-Job, Send-Document).
enum class Guard {
    none,
    password, // Basic authentication, any local user
    denied,   // only the administrators may
};

// What the terminal does: there is none, or the run is on one and its password prompt is
// answered; standard output is the terminal, or a file (a listing kept, as with > file).
enum class Terminal {
    none,
    password,
    emptyAnswer,
    interrupt,
    passwordOutputToFile,
    alarmAtPrompt,         // SIGALRM sent from outside while the prompt waits, then the password
    typedAhead,            // a wrong password, the right one typed while the spooler refuses it, then again
    interruptWhileRefused, // a wrong password, then Ctrl-C while the spooler refuses it
    passwordMemoryAtExit,  // the password, and the run's memory looked through as it exits
    stopAtPrompt,          // Ctrl-Z while the prompt waits, continued, then the password
};

enum class Outcome {
    printed,        // status 0, the whole listing printed and shown
    deviceTimeOut,  // status 1, "Device time out", a diagnostic, nothing printed
    ioError,        // status 1, "I\O error", nothing printed
    outOfPaper,     // status 1, "Out of paper", nothing printed
    refused,        // status 2, no row shown, a diagnostic, nothing printed
    interrupted,    // ended by Ctrl-C: no row shown, nothing printed, the terminal as it was
    lost,           // status 2 with a diagnostic, the listing not printed whole
    mayHavePrinted, // printed whole; status 0, or status 2 saying it may have printed
};

struct SetupRow {
    const char* name;
    Reach reach = Reach::socket;
    ProxyFault fault = ProxyFault::none;
    Queue queue = Queue::plain;
    Guard guard = Guard::none;
    Terminal terminal = Terminal::none;
    const char* reason = nullptr;         // printer-state-reasons keywords the printer reports, parted by commas
    std::vector<std::string> variables{}; // NAME=value set, NAME alone unset
    int entries = 5;
    Outcome outcome = Outcome::printed;
    std::vector<std::string> said{};        // parts of the diagnostic; "@" is where the client reaches the spooler
    int lp = 0;                             // lp's exit status on the same set-up, or lpNotRun, lpEither
    std::vector<std::string> serverLines{}; // further cupsd.conf directives
    bool noJobLeft = false;                 // the job the run created is no longer pending
};

bool isClass(Queue queue) { return queue >= Queue::classOneStopped && queue <= Queue::classAllRejecting; }

void PrintTo(const SetupRow& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> passwordPolicy = {"<Limit Create-Job Print-Job Send-Document>", "AuthType Basic",
                                                 "Require valid-user", "Order deny,allow", "</Limit>"};
// Only the administrators (the root group) may; a local user is known without a password.
const std::vector<std::string> deniedPolicy = {"<Limit Create-Job Print-Job Send-Document>", "AuthType Default",
                                               "Require user @SYSTEM", "Order deny,allow", "</Limit>"};

const Size& sizeOf(int entries) {
    return *std::find_if(std::begin(sizes), std::end(sizes), [&](const Size& size) { return size.entries == entries; });
}

std::string replaced(std::string text, const std::string& address) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + address.size())) {
        text.replace(at, 1, address);
    }
    return text;
}

bool showsARow(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return isRowLine(line); });
}

std::string base64(std::string_view text) {
    constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const std::size_t left = std::min<std::size_t>(3, text.size() - at);
        std::uint32_t group = 0;
        for (std::size_t byte = 0; byte < 3; ++byte) {
            group = group << 8U | (byte < left ? static_cast<unsigned char>(text[at + byte]) : 0U);
        }
        for (std::size_t digit = 0; digit < 4; ++digit) {
            encoded += digit <= left ? digits[group >> (18 - 6 * digit) & 63U] : '=';
        }
    }
    return encoded;
}

// The process strace (pid tracer) runs, once it has entered exit_group, which strace holds up.
pid_t exitingTracee(pid_t tracer) {
    for (int wait = 0; wait < 2000; ++wait) {
        std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
        pid_t child = 0;
        if (children >> child) {
            std::ifstream syscall("/proc/" + std::to_string(child) + "/syscall");
            long number = -1;
            if (syscall >> number && number == SYS_exit_group) {
                return child;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

// The copies of text in the process's writable memory, and the mappings that hold them.
struct Copies {
    std::size_t count = 0;
    std::string where;
};

Copies copiesInMemory(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    Copies copies;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        std::string skipped;
        std::string name = "[anonymous]";
        fields >> range >> permissions >> skipped >> skipped >> skipped >> name;
        if (!permissions.starts_with("rw")) {
            continue;
        }
        const std::uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // A sanitizer's shadow memory, terabytes reserved, holds no program data.
        constexpr std::uint64_t largest = std::uint64_t{1} << 32U;
        constexpr std::uint64_t piece = std::uint64_t{1} << 20U;
        for (std::uint64_t from = start; end - start < largest && from < end; from += piece) {
            // Each piece overlaps the next by less than the text, so no copy is counted twice.
            std::string bytes(std::min(end - from, piece + text.size() - 1), '\0');
            memory.clear();
            memory.seekg(static_cast<std::streamoff>(from));
            memory.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(memory.gcount()));
            for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
                ++copies.count;
                copies.where += name + " ";
            }
        }
    }
    return copies;
}

// How a run of entry-printer ended.
struct PrinterRun {
    int status = -1;    // exit status, or 128 + the signal
    std::string output; // standard output, or all a terminal received
    std::string errors; // standard error, or the terminal's screen at the end
    std::vector<std::string> screen;
    bool modeRestored = true;
    bool prompted = false;       // a password prompt showed on the terminal
    bool echoOff = true;         // the echo stayed off, as far as the row looked, until the last answer
    bool typedAheadUsed = false; // text typed before a prompt appeared answered it
    std::optional<std::chrono::steady_clock::time_point> interruptSent;
    std::chrono::steady_clock::duration endedAfterInterrupt{};
    // At the run's exit: the copies of the password's Basic encoding, of the password, and
    // of user:password (libcups's own, out of reach).
    std::optional<Copies> encodingAtExit;
    Copies passwordAtExit;
    Copies userPasswordAtExit;
    std::chrono::steady_clock::duration took{};
};

// The status, the time and what the run said (its standard error, or the screen's lines), for
// the side-by-side record in the test's output.
std::string outcomeOf(const SetupRow& row, const PrinterRun& run) {
    std::string said = row.terminal == Terminal::none ? run.errors : "";
    for (const std::string& line : row.terminal == Terminal::none ? std::vector<std::string>{} : run.screen) {
        said += line.empty() ? "" : line + " | ";
    }
    return "status " + std::to_string(run.status) + " in " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count()) + " ms, \"" + said +
           "\"";
}

class PrinterOnOfficeSetup : public ::testing::TestWithParam<SetupRow> {
protected:
    void SetUp() override {
        std::string reason;
        if (!PrivateSpooler::available(reason) || !TestUser::available(reason)) {
            GTEST_SKIP() << reason;
        }
        if (GetParam().reach == Reach::tcp6 && !hasIpv6Loopback()) {
            GTEST_SKIP() << "this machine has no ::1";
        }
        ::chmod(data.path().c_str(), 0755);
    }

    // Starts the spoolers, the proxy and the queues of the row, and makes the user.
    void build(const SetupRow& row) {
        QueueSetup setup;
        setup.port = row.reach == Reach::socket || row.reach == Reach::proxy || row.reach == Reach::forwarded ||
                             row.reach >= Reach::nothingThere
                         ? 0
                         : freeLoopbackPort();
        if (row.reach == Reach::nothingThere) {
            nowhere = "127.0.0.1:" + std::to_string(freeLoopbackPort());
        } else if (row.reach == Reach::unanswered) {
            ASSERT_TRUE(unanswered.ready()) << "no loopback listener with a full queue";
            nowhere = unanswered.address();
        } else if (row.reach == Reach::silentResolver) {
            ASSERT_TRUE(nameServer.ready()) << "no silent name server on a loopback address";
            data.write("resolv.conf", nameServer.resolvConf());
            nowhere = "printsrv:631";
        }
        setup.serverDefault = row.queue != Queue::savedDefault;
        setup.serverLines = row.serverLines;
        if (row.guard != Guard::none) {
            setup.policyLines = row.guard == Guard::password ? passwordPolicy : deniedPolicy;
        }
        if (row.reach == Reach::forwarded) {
            QueueSetup far;
            far.port = freeLoopbackPort();
            ASSERT_TRUE(remote.start(far));
            QueueSetup near;
            near.serverDefault = false;
            ASSERT_TRUE(spooler.start(near));
            const ChildResult made = spooler.runClient(
                {"/usr/sbin/lpadmin", "-p", "forward", "-E", "-v", "ipp://" + remote.address() + "/printers/capture"});
            ASSERT_EQ(made.exitStatus(), 0) << describe(made);
        } else {
            ASSERT_TRUE(spooler.start(setup));
        }
        if (row.reach == Reach::proxy) {
            ASSERT_TRUE(proxy.start(row.fault, spooler.socket()));
        }
        std::filesystem::create_directories(spooler.home() / ".cups");
        if (row.reach == Reach::clientConf) {
            writeFile(spooler.serverRoot() / "client.conf", "ServerName " + spooler.address() + "\n");
        } else if (row.reach == Reach::homeClientConf) {
            writeFile(spooler.home() / ".cups/client.conf", "ServerName " + spooler.address() + "\n");
        }
        if (row.queue == Queue::instance) {
            writeFile(spooler.home() / ".cups/lpoptions", "Dest capture/draft copies=2\n");
        } else if (row.queue == Queue::savedDefault) {
            writeFile(spooler.home() / ".cups/lpoptions", "Default capture\n");
        } else if (isClass(row.queue)) {
            buildClass(row.queue);
        }
        if (row.reason != nullptr) {
            showReason(row.reason);
        }
        ASSERT_TRUE(user.make(spooler.home()));
    }

    void buildClass(Queue queue) {
        for (const char* member : {"first", "second"}) {
            ASSERT_TRUE(spooler.addQueue(member));
            const ChildResult joined = spooler.runClient({"/usr/sbin/lpadmin", "-p", member, "-c", "office"});
            ASSERT_EQ(joined.exitStatus(), 0) << describe(joined);
        }
        for (const char* command : {"/usr/sbin/cupsenable", "/usr/sbin/cupsaccept"}) {
            ASSERT_EQ(spooler.runClient({command, "office"}).exitStatus(), 0);
        }
        const char* fault = queue == Queue::classAllRejecting ? "/usr/sbin/cupsreject" : "/usr/sbin/cupsdisable";
        for (const char* member : {"first", "second"}) {
            if (queue != Queue::classOneStopped || member == std::string("first")) {
                const ChildResult made = spooler.runClient({fault, member});
                ASSERT_EQ(made.exitStatus(), 0) << describe(made);
            }
        }
    }

    // The backend reports the reason while it prints someone else's job; the reason stays.
    void showReason(const char* reason) {
        spooler.reportReason(reason);
        data.write("other", someoneElses);
        const ChildResult other = spooler.runClient({"/usr/bin/lp", "-o", "raw", (data / "other").string()});
        ASSERT_EQ(other.exitStatus(), 0) << describe(other);
        ASSERT_TRUE(spooler.waitUntilIdle());
        // The first is enough: the destination's text of many long ones is cut.
        const std::string first(reason, std::strcspn(reason, ","));
        ASSERT_TRUE(spooler.waitForReason(first));
    }

    // The user's environment: the spooler's, the destination, then the row's variables.
    [[nodiscard]] std::vector<std::string> environment(const SetupRow& row) const {
        std::vector<std::string> variables = spooler.clientEnvironment();
        const char* destination = row.queue == Queue::instance          ? "capture/draft"
                                  : row.queue >= Queue::classOneStopped ? "office"
                                  : row.reach == Reach::forwarded       ? "forward"
                                                                        : "capture";
        std::vector<std::string> more = {std::string("PRINTER=") + destination};
        if (row.reach == Reach::tcp) {
            more.push_back("CUPS_SERVER=" + spooler.address());
        } else if (row.reach == Reach::tcp6) {
            more.push_back("CUPS_SERVER=[::1]:" + spooler.address().substr(spooler.address().find(':') + 1));
        } else if (row.reach == Reach::proxy) {
            more.push_back("CUPS_SERVER=" + proxy.address());
        } else if (!nowhere.empty()) {
            more.push_back("CUPS_SERVER=" + nowhere);
        }
        variables = withVariables(variables, more);
        if (row.queue == Queue::savedDefault) {
            std::erase_if(variables, [](const std::string& variable) { return variable.starts_with("PRINTER="); });
        }
        if (row.reach == Reach::clientConf || row.reach == Reach::homeClientConf) {
            std::erase_if(variables, [](const std::string& variable) { return variable.starts_with("CUPS_SERVER="); });
        }
        for (const std::string& variable : row.variables) {
            if (variable.find('=') != std::string::npos) {
                variables = withVariables(variables, {variable});
            } else {
                std::erase_if(variables,
                              [&](const std::string& present) { return present.starts_with(variable + "="); });
            }
        }
        return variables;
    }

    // Where the client reaches the spooler, as a diagnostic names it.
    [[nodiscard]] std::string address(const SetupRow& row) const {
        switch (row.reach) {
        case Reach::socket:
        case Reach::forwarded:
            return spooler.socket();
        case Reach::proxy:
            return proxy.address();
        case Reach::nothingThere:
        case Reach::unanswered:
        case Reach::silentResolver:
            return nowhere;
        case Reach::tcp6:
            return "[::1]:" + spooler.address().substr(spooler.address().find(':') + 1);
        default:
            return spooler.address();
        }
    }

    // cupsd makes its self-signed certificate at the first TLS handshake.
    [[nodiscard]] bool madeCertificate() const {
        const std::filesystem::path keys = spooler.serverRoot() / "ssl";
        return std::any_of(
            std::filesystem::directory_iterator(keys), std::filesystem::directory_iterator(),
            [](const std::filesystem::directory_entry& key) { return key.path().extension() == ".crt"; });
    }

    [[nodiscard]] std::string printed(const SetupRow& row) const {
        if (row.reach == Reach::forwarded) {
            return remote.captured();
        }
        if (isClass(row.queue)) {
            return spooler.captured("first") + spooler.captured("second");
        }
        const std::string all = spooler.captured();
        return row.reason != nullptr && all.starts_with(someoneElses) ? all.substr(std::string(someoneElses).size())
                                                                      : all;
    }

    // Runs the program as the user, on a terminal where the row has one, answering its prompt.
    [[nodiscard]] PrinterRun runAsUser(const SetupRow& row, const std::vector<std::string>& program) const {
        std::vector<std::string> command = user.running(program);
        if (row.reach == Reach::silentResolver) {
            // The bind mount is the namespace's own and goes with it.
            command.insert(command.begin(),
                           {"/usr/bin/unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c",
                            "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", (data / "resolv.conf").string()});
        }
        const auto started = std::chrono::steady_clock::now();
        PrinterRun run;
        if (row.terminal == Terminal::none) {
            const ChildResult result = runChild({.command = command,
                                                 .directory = data.path(),
                                                 .environment = environment(row),
                                                 .timeout = killedAfter});
            run.status = result.exitStatus();
            run.output = result.output;
            run.errors = result.errors;
            run.screen = linesOf(result.output);
        } else {
            const bool toFile = row.terminal == Terminal::passwordOutputToFile;
            const bool looked = row.terminal == Terminal::passwordMemoryAtExit;
            std::vector<std::string> traced = {
                STRACE, "-o", "/dev/null", "-e", "trace=exit_group", "-e", "inject=exit_group:delay_enter=3000000",
                "--"};
            traced.insert(traced.end(), command.begin(), command.end());
            const std::vector<std::string>& launched = looked ? traced : command;
            PtyScreen screen({.program = launched[0],
                              .arguments = {launched.begin() + 1, launched.end()},
                              .directory = data.path(),
                              // No leak check under ptrace.
                              .environment = withVariables(environment(row), {"ASAN_OPTIONS=detect_leaks=0"}),
                              .standardOutput = toFile ? data / "output" : std::filesystem::path()});
            run.prompted = screen.waitForText("assword", 15s);
            if (run.prompted) {
                answerPrompt(screen, row, run);
            }
            if (looked) {
                const std::string userPassword = user.name() + ":" + user.password();
                if (const pid_t exiting = exitingTracee(screen.pid()); exiting != 0) {
                    run.encodingAtExit = copiesInMemory(exiting, base64(userPassword));
                    run.passwordAtExit = copiesInMemory(exiting, user.password());
                    run.userPasswordAtExit = copiesInMemory(exiting, userPassword);
                }
            }
            const std::optional<int> status = screen.waitForExit(killedAfter);
            if (run.interruptSent) {
                run.endedAfterInterrupt = std::chrono::steady_clock::now() - *run.interruptSent;
            }
            run.status = !status ? -1 : WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
            run.screen = screen.screenLines();
            // The screen is cleared when the listing starts: all the terminal got.
            run.output = toFile ? readFile(data / "output").value_or("") : screen.transcript();
            run.errors = screen.dump();
            run.modeRestored = sameMode(screen.mode(), screen.originalMode());
        }
        run.took = std::chrono::steady_clock::now() - started;
        return run;
    }

    // Answers the password prompt as the row's terminal does.
    void answerPrompt(PtyScreen& screen, const SetupRow& row, PrinterRun& run) const {
        const std::string password = user.password() + "\r";
        const auto echoing = [&] { return (screen.mode().c_lflag & ECHO) != 0; };
        switch (row.terminal) {
        case Terminal::emptyAnswer:
            screen.send("\r");
            break;
        case Terminal::interrupt:
            screen.send("\x03");
            run.interruptSent = std::chrono::steady_clock::now();
            break;
        case Terminal::interruptWhileRefused:
            screen.send("wrong\r");
            std::this_thread::sleep_for(300ms);
            run.echoOff = !echoing();
            screen.send("\x03");
            run.interruptSent = std::chrono::steady_clock::now();
            break;
        case Terminal::alarmAtPrompt:
            // The alarm is the program's own: it neither ends the run nor turns the echo on.
            screen.signal(SIGALRM);
            run.echoOff = !screen.waitForStatus(500ms) && !echoing();
            screen.send(password);
            break;
        case Terminal::stopAtPrompt: {
            // Stopped with the terminal as it was, continued with the echo off again.
            screen.send("\x1a");
            const std::optional<int> stopped = screen.waitForStatus();
            const bool givenBack = stopped && WIFSTOPPED(*stopped) && sameMode(screen.mode(), screen.originalMode());
            screen.signal(SIGCONT);
            const std::optional<int> going = screen.waitForStatus();
            run.echoOff = givenBack && going && WIFCONTINUED(*going) &&
                          screen.waitUntil([&] { return !echoing(); }, 2s) && !screen.waitForStatus(300ms);
            screen.send(password);
            break;
        }
        case Terminal::typedAhead: {
            screen.send("wrong\r");
            std::this_thread::sleep_for(300ms);
            run.echoOff = !echoing();
            screen.send(password);
            const auto prompts = [&] {
                const std::string& all = screen.transcript();
                std::size_t count = 0;
                for (std::size_t at = all.find("Password for"); at != std::string::npos;
                     at = all.find("Password for", at + 1)) {
                    ++count;
                }
                return count;
            };
            // The second prompt drops what was typed before it: it waits for its answer.
            if (screen.waitUntil([&] { return prompts() >= 2 || screen.ended(); }, 15s) && prompts() >= 2) {
                run.typedAheadUsed = screen.waitUntil([&] { return showsARow(screen.screenLines()); }, 1s);
                run.echoOff = run.echoOff && !echoing();
                screen.send(password);
            }
            break;
        }
        default:
            screen.send(password);
        }
    }

    // lp of a text as long as the listing on the same set-up, as the same user, side by side.
    void runLp(const SetupRow& row) {
        std::string note;
        while (note.size() < sizeOf(row.entries).bytes) {
            note += "a line of a note as long as the listing\n";
        }
        data.write("note", note);
        ::chmod((data / "note").c_str(), 0644);
        const std::size_t before = printed(row).size();
        const PrinterRun lp = runAsUser(row, {"/usr/bin/lp", (data / "note").string()});
        if (lp.status == 0 && (row.outcome == Outcome::printed || row.outcome == Outcome::mayHavePrinted)) {
            EXPECT_TRUE(spooler.waitUntilIdle());
        }
        std::cout << "lp on the same set-up: " << outcomeOf(row, lp) << "; " << printed(row).size() - before << " of "
                  << note.size() << " bytes printed\n";
        if (row.lp != lpEither) {
            EXPECT_EQ(lp.status, row.lp) << "lp: " << lp.output << lp.errors;
        }
    }

    ScratchDirectory data{"printer-data"};
    PrivateSpooler spooler;
    PrivateSpooler remote; // the far spooler of a forwarded queue
    FaultProxy proxy;
    UnansweredListener unanswered;
    SilentNameServer nameServer;
    std::string nowhere; // CUPS_SERVER of Reach::nothingThere, unanswered and silentResolver
    TestUser user;
};

TEST_P(PrinterOnOfficeSetup, EndsWithinTheBoundAsLpWouldChooseAndSays) {
    const SetupRow& row = GetParam();
    build(row);
    if (HasFatalFailure()) {
        return;
    }
    const Size& size = sizeOf(row.entries);
    data.write("VERANTIS", entryBytes(sampleEntries(row.entries)));
    ::chmod((data / "VERANTIS").c_str(), 0644);

    const PrinterRun run = runAsUser(row, {ENTRY_PRINTER});
    const std::string report = "status " + std::to_string(run.status) + "\n" + run.output + "\nstderr: " + run.errors +
                               "\nthe spooler's log:\n" + spooler.log();
    EXPECT_LT(run.took, bound) << report;
    std::cout << "entry-printer: " << outcomeOf(row, run);
    if (run.interruptSent) {
        std::cout << ", ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(run.endedAfterInterrupt).count()
                  << " ms after Ctrl-C";
    }
    std::cout << "\n";
    if (row.outcome == Outcome::printed || row.outcome == Outcome::mayHavePrinted) {
        // A forwarded job is the far spooler's once the near one is done with it.
        ASSERT_TRUE(spooler.waitUntilIdle());
        if (row.reach == Reach::forwarded) {
            ASSERT_TRUE(remote.waitUntilIdle());
        }
    }
    const std::string paper = printed(row);
    const std::string address = this->address(row);
    const std::string diagnostic = run.errors.substr(
        run.errors.find("entry-printer: ") == std::string::npos ? 0 : run.errors.find("entry-printer: "));
    for (const std::string& part : row.said) {
        EXPECT_NE(diagnostic.find(replaced(part, address)), std::string::npos)
            << "no \"" << replaced(part, address) << "\" in: " << report;
    }
    if (row.terminal != Terminal::none) {
        EXPECT_TRUE(run.prompted) << "no password prompt on the terminal: " << report;
        EXPECT_TRUE(run.echoOff) << "the echo came on before the last answer: " << report;
        EXPECT_FALSE(run.typedAheadUsed) << "text typed before the prompt answered it: " << report;
        EXPECT_EQ(run.output.find(user.password()), std::string::npos) << "the password was shown: " << report;
    }
    if (row.terminal == Terminal::passwordMemoryAtExit) {
        ASSERT_TRUE(run.encodingAtExit) << "the run was not seen exiting: " << report;
        EXPECT_EQ(run.encodingAtExit->count, 0U)
            << "the Basic encoding at the run's exit in " << run.encodingAtExit->where;
        // Every copy of the password left is libcups's user:password.
        EXPECT_EQ(run.passwordAtExit.count, run.userPasswordAtExit.count) << run.passwordAtExit.where;
        std::cout << "at the run's exit: the Basic encoding " << run.encodingAtExit->count << " times, the password "
                  << run.passwordAtExit.count << " times (" << run.passwordAtExit.where << "), as user:password "
                  << run.userPasswordAtExit.count << " times\n";
    }
    const std::string count = "The number of entries is " + std::to_string(row.entries) + "\n";
    switch (row.outcome) {
    case Outcome::printed:
        EXPECT_EQ(run.status, 0) << report;
        EXPECT_EQ(paper.size(), size.bytes) << report;
        if (row.terminal == Terminal::none) {
            EXPECT_EQ(run.errors, "") << report;
            expectListing(size, paper, run.output);
        } else if (row.terminal == Terminal::passwordOutputToFile) {
            expectListing(size, paper, run.output); // the prompt is not in the file
        } else {
            EXPECT_NE(run.output.find("Printer status = 90"), std::string::npos) << report;
            EXPECT_TRUE(showsARow(run.screen)) << report;
        }
        if (row.queue == Queue::instance) {
            EXPECT_EQ(spooler.jobArguments().substr(0, 2), "2 ") << spooler.jobArguments();
        }
        if (std::find(row.variables.begin(), row.variables.end(), "CUPS_ENCRYPTION=Required") != row.variables.end()) {
            EXPECT_TRUE(madeCertificate()) << "no TLS: the spooler made no certificate";
        }
        break;
    case Outcome::deviceTimeOut:
    case Outcome::ioError:
    case Outcome::outOfPaper: {
        const char* shown = row.outcome == Outcome::deviceTimeOut ? "Device time out\n"
                            : row.outcome == Outcome::ioError     ? "I\\O error\n"
                                                                  : "Out of paper\n";
        EXPECT_EQ(run.status, 1) << report;
        EXPECT_EQ(run.output, count + shown) << report;
        const std::size_t lines = static_cast<std::size_t>(std::count(run.errors.begin(), run.errors.end(), '\n'));
        EXPECT_EQ(lines, row.outcome == Outcome::deviceTimeOut ? 1U : 0U) << report;
        EXPECT_EQ(paper, "") << report;
        break;
    }
    case Outcome::refused:
        EXPECT_EQ(run.status, 2) << report;
        EXPECT_FALSE(showsARow(run.screen)) << report;
        EXPECT_NE(run.errors.find("entry-printer: "), std::string::npos) << report;
        if (row.terminal == Terminal::none) {
            EXPECT_TRUE(run.output.starts_with(count)) << report;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << report;
        }
        EXPECT_EQ(paper, "") << report;
        break;
    case Outcome::interrupted:
        EXPECT_EQ(run.status, 128 + SIGINT) << report;
        // At once, also while the spooler takes its time to refuse a password.
        EXPECT_LT(run.endedAfterInterrupt, 1s) << report;
        EXPECT_FALSE(showsARow(run.screen)) << report;
        EXPECT_TRUE(run.modeRestored) << report;
        EXPECT_EQ(paper, "") << report;
        break;
    case Outcome::lost:
        EXPECT_EQ(run.status, 2) << report;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << report;
        EXPECT_EQ(run.errors.find("successful-ok"), std::string::npos) << report;
        EXPECT_LT(paper.size(), size.bytes) << report;
        if (row.noJobLeft) {
            EXPECT_TRUE(spooler.waitUntilIdle()) << "the job stays in the queue: " << report;
        }
        std::cout << "the printer got " << paper.size() << " of " << size.bytes << " bytes\n";
        break;
    case Outcome::mayHavePrinted:
        expectListing(size, paper, run.output);
        EXPECT_TRUE((run.status == 0 && run.errors.empty()) ||
                    (run.status == 2 && run.errors.find("may have printed") != std::string::npos))
            << report;
        break;
    }
    if (row.lp != lpNotRun) {
        runLp(row);
    }
}

// Nine vendor keywords of 230 characters each, then a jam: more than the 2 KB of text in which
// libcups gives a destination's reasons.
const std::string jamBehindLongReasons = [] {
    std::string reasons;
    for (char last = '1'; last <= '9'; ++last) {
        reasons += "com.example.state-" + std::string(211, 'x') + last + ",";
    }
    return reasons + "media-jam";
}();

const SetupRow rows[] = {
    {.name = "RemoteServerByCupsServer", .reach = Reach::tcp},
    {.name = "RemoteServerOverIpv6", .reach = Reach::tcp6},
    {.name = "RemoteServerByClientConf", .reach = Reach::clientConf},
    {.name = "RemoteServerByClientConfInHome", .reach = Reach::homeClientConf},
    {.name = "QueueForwardedToAnotherServer", .reach = Reach::forwarded},
    {.name = "EncryptionRequiredWithTheServersOwnCertificate",
     .reach = Reach::tcp,
     .variables = {"CUPS_ENCRYPTION=Required"}},
    {.name = "PasswordWithoutTerminal",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .outcome = Outcome::refused,
     .said = {"capture: "},
     .lp = 1},
    {.name = "PasswordAnsweredOnTheTerminal",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::password},
    {.name = "PasswordAskedOnTheTerminalWithOutputToAFile",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::passwordOutputToFile,
     .lp = lpNotRun},
    {.name = "PasswordAnsweredOverEncryption",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::password,
     .variables = {"CUPS_ENCRYPTION=Required"}},
    {.name = "PasswordPromptGivenAnEmptyAnswer",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::emptyAnswer,
     .outcome = Outcome::refused,
     .said = {"capture: "},
     .lp = 1},
    {.name = "PasswordPromptGivenAnAlarm",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::alarmAtPrompt,
     .lp = lpNotRun},
    {.name = "PasswordTypedAheadWhileAWrongOneIsRefused",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::typedAhead,
     .lp = lpNotRun},
    {.name = "PasswordInterruptedWhileAWrongOneIsRefused",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::interruptWhileRefused,
     .outcome = Outcome::interrupted,
     .lp = lpNotRun},
    {.name = "PasswordGoneFromMemoryAtTheEnd",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::passwordMemoryAtExit,
     .lp = lpNotRun},
    {.name = "PasswordPromptStoppedAndContinued",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::stopAtPrompt,
     .lp = lpNotRun},
    {.name = "PasswordPromptInterrupted",
     .reach = Reach::tcp,
     .guard = Guard::password,
     .terminal = Terminal::interrupt,
     .outcome = Outcome::interrupted,
     .lp = 1},
    {.name = "SilentServerWithEncryptionRequired",
     .reach = Reach::proxy,
     .fault = ProxyFault::silent,
     .variables = {"CUPS_ENCRYPTION=Required"},
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "10 seconds"},
     .lp = lpNotRun},
    {.name = "SilentServer",
     .reach = Reach::proxy,
     .fault = ProxyFault::silent,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "10 seconds"},
     .lp = lpNotRun},
    {.name = "ServerTricklingAByteEveryTwoSeconds",
     .reach = Reach::proxy,
     .fault = ProxyFault::trickle,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "10 seconds"},
     .lp = lpNotRun},
    {.name = "ServerTricklingFromTheJobOn",
     .reach = Reach::proxy,
     .fault = ProxyFault::trickleFromJob,
     .outcome = Outcome::refused,
     .said = {"@: ", "10 seconds"},
     .lp = lpNotRun},
    {.name = "ConnectionResetDuringTheDocument",
     .reach = Reach::proxy,
     .fault = ProxyFault::resetInDocument,
     .entries = 1000,
     .outcome = Outcome::lost,
     .said = {"@: "},
     .lp = lpEither},
    {.name = "DocumentCutInTransit",
     .reach = Reach::proxy,
     .fault = ProxyFault::cutInDocument,
     .entries = 1000,
     .outcome = Outcome::lost,
     .said = {"@: The spooler did not answer in 10 seconds; the spooler does not hold the whole job"},
     .lp = lpNotRun,
     .noJobLeft = true},
    {.name = "DocumentCutAndTheConnectionEnded",
     .reach = Reach::proxy,
     .fault = ProxyFault::cutAndCloseInDocument,
     .entries = 1000,
     .outcome = Outcome::lost,
     .said = {"@: "},
     .lp = lpEither,
     .noJobLeft = true},
    {.name = "DocumentRefusedPartWay",
     .entries = 1000,
     .outcome = Outcome::lost,
     .said = {"@: The spooler answered HTTP 413 Request Entity Too Large; the spooler does not hold the whole job"},
     .lp = lpEither,
     .serverLines = {"LimitRequestBody 4000"},
     .noJobLeft = true},
    {.name = "LastAnswerLost",
     .reach = Reach::proxy,
     .fault = ProxyFault::loseLastAnswer,
     .outcome = Outcome::mayHavePrinted,
     .lp = lpEither},
    {.name = "ProxyPassingAllOn", .reach = Reach::proxy},
    {.name = "NothingListening",
     .reach = Reach::nothingThere,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "Connection refused"},
     .lp = 1},
    {.name = "ConnectThatGetsNoAnswer",
     .reach = Reach::unanswered,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "did not answer in 10 seconds"},
     .lp = lpNotRun},
    {.name = "HostNameWhoseNameServerNeverAnswers",
     .reach = Reach::silentResolver,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "host name did not end in 10 seconds"},
     .lp = lpNotRun},
    {.name = "ResetDuringTheDocumentThenNoConnectAnswered",
     .reach = Reach::proxy,
     .fault = ProxyFault::resetInDocumentThenUnanswered,
     .entries = 1000,
     .outcome = Outcome::lost,
     .said = {"@: "},
     .lp = lpNotRun},
    {.name = "PasswordAnsweredThenNoConnectAnswered",
     .reach = Reach::proxy,
     .fault = ProxyFault::unansweredAfterUnauthorized,
     .guard = Guard::password,
     .terminal = Terminal::password,
     .outcome = Outcome::refused,
     .said = {"did not answer in 10 seconds"},
     .lp = lpNotRun},
    {.name = "ServerRedirectingElsewhere",
     .reach = Reach::proxy,
     .fault = ProxyFault::redirect,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "redirected to ipp://printsrv.example.test:631/"},
     .lp = lpNotRun},
    {.name = "ServerRequiringAnUpgradeItNeverMakes",
     .reach = Reach::proxy,
     .fault = ProxyFault::upgradeRequired,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "HTTP 426 Upgrade Required"},
     .lp = 1},
    {.name = "ServerAnsweringAnUnknownStatus",
     .reach = Reach::proxy,
     .fault = ProxyFault::unknownStatus,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "HTTP 599"},
     .lp = 1},
    {.name = "ServerClosingAtOnce",
     .reach = Reach::proxy,
     .fault = ProxyFault::closeAtOnce,
     .outcome = Outcome::deviceTimeOut,
     .said = {"@: ", "closed the connection"},
     .lp = 1},
    {.name = "JobsDeniedToTheUser",
     .guard = Guard::denied,
     .outcome = Outcome::refused,
     .said = {"capture: "},
     .lp = 1},
    {.name = "ClassWithOneMemberStopped", .queue = Queue::classOneStopped},
    {.name = "ClassWithAllMembersStopped", .queue = Queue::classAllStopped, .outcome = Outcome::ioError},
    {.name = "ClassWithAllMembersRejecting", .queue = Queue::classAllRejecting, .outcome = Outcome::ioError},
    {.name = "InstanceWithASavedOption", .queue = Queue::instance},
    {.name = "LpdestSetButEmpty", .variables = {"LPDEST=", "PRINTER"}, .outcome = Outcome::deviceTimeOut, .lp = 1},
    {.name = "PrinterSetButEmpty", .variables = {"PRINTER="}, .outcome = Outcome::deviceTimeOut, .lp = 1},
    {.name = "HomeUnsetDefaultInLpoptions", .queue = Queue::savedDefault, .variables = {"HOME"}},
    {.name = "OtherWarning", .reason = "other-warning"},
    {.name = "OtherReport", .reason = "other-report"},
    {.name = "PaperOutAsAWarning", .reason = "media-empty-warning", .outcome = Outcome::outOfPaper},
    {.name = "JamBehindNineLongVendorReasons", .reason = jamBehindLongReasons.c_str(), .outcome = Outcome::ioError},
};

INSTANTIATE_TEST_SUITE_P(Setups, PrinterOnOfficeSetup, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<SetupRow>& row) { return std::string(row.param.name); });

} // namespace
