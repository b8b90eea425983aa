// The real entry-printer against a private CUPS daemon and its raw test queue.
// Each case starts a daemon of its own.
#include "editor_texts.hpp"
#include "listing_shape.hpp"
#include "private_spooler.hpp"
#include "pty_screen.hpp"

#include <cups/http.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace ListingShape;

namespace {

// Runs the printer program as a child process in a scratch directory and checks it from both ends:
// its exit status and two output streams on one side, the job count and captured bytes of a CUPS
// queue on the other. A test typically starts the spooler, writes a VERANTIS list, runs the
// program and waits for the queue to go idle before it looks at the captured bytes. The fixture
// holds the directory and the spooler that these steps share. For the order of single writes, the
// last tests run the program under strace and turn its log into a list of writes to the spooler or
// to standard output.
class PrinterThroughSpooler : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running, so a machine without the needed CUPS
    // programs reports skipped tests, not failed ones.
    void SetUp() override {
        std::string reason;
        if (!PrivateSpooler::available(reason)) {
            GTEST_SKIP() << reason;
        }
    }

    // Puts the list where the program looks for it, since runs have this directory as their
    // working directory. A test that doesn't call it runs without a list.
    void writeList(int count) const { data.write("VERANTIS", entryBytes(sampleEntries(count))); }

    // The variables of a user whose default printer is the test queue, plus more.
    [[nodiscard]] std::vector<std::string> userEnvironment(const std::vector<std::string>& more = {}) const {
        // The queue's name goes in first and the caller's variables last, on top of the spooler's
        // client settings.
        return withVariables(
            withVariables(spooler.clientEnvironment(), {std::string("PRINTER=") + PrivateSpooler::queue}), more);
    }

    [[nodiscard]] ChildResult runPrinter(const std::vector<std::string>& environment) const {
        return runChild({.command = {ENTRY_PRINTER}, .directory = data.path(), .environment = environment});
    }

    [[nodiscard]] ChildResult runPrinter() const { return runPrinter(userEnvironment()); }

    // Declared before the spooler, so it is destroyed after it: the list directory outlives the
    // daemon.
    ScratchDirectory data{"printer-data"};
    PrivateSpooler spooler;
};

TEST_F(PrinterThroughSpooler, ListingArrivesAtThePrinterByteForByte) {
    ASSERT_TRUE(spooler.start());
    // The capture grows from job to job within one daemon. This offset marks where the last job
    // ended, so each listing is compared with its own bytes alone.
    std::size_t before = 0;
    for (const Size& size : sizes) {
        writeList(size.entries);
        const ChildResult run = runPrinter();
        EXPECT_EQ(run.exitStatus(), 0) << size.entries << run.errors;
        EXPECT_EQ(run.errors, "");
        // The program's exit means the job was handed over, not that it was printed. Reading the
        // capture without this wait could find it short.
        ASSERT_TRUE(spooler.waitUntilIdle());
        const std::string captured = spooler.captured();
        // Also guards the substr below, which throws if the offset lies past the end.
        ASSERT_GE(captured.size(), before);
        expectListing(size, captured.substr(before), run.output);
        before = captured.size();
    }
    // The daemon ran through the whole loop, so the count is cumulative: one job for each size,
    // with none doubled or left over.
    EXPECT_EQ(spooler.jobCount(), static_cast<int>(std::size(sizes)));
}

TEST_F(PrinterThroughSpooler, DestinationIsChosenAsLpChoosesIt) {
    ASSERT_TRUE(spooler.start());
    writeList(5);
    struct Case {
        const char* name;
        std::vector<std::string> variables;
    };
    // In the last case PRINTER names a queue that doesn't exist, so the run can succeed only if
    // LPDEST is looked at first. The first case sets neither variable and relies on the queue
    // being the server's default.
    const Case cases[] = {
        {"the server's default", {}},
        {"PRINTER", {"PRINTER=capture"}},
        {"LPDEST before PRINTER", {"LPDEST=capture", "PRINTER=nosuch"}},
    };
    int jobs = 0;
    for (const Case& c : cases) {
        const ChildResult run = runPrinter(withVariables(spooler.clientEnvironment(), c.variables));
        EXPECT_EQ(run.exitStatus(), 0) << c.name << run.errors;
        // One daemon serves all three cases, so the count must go 1, 2, 3. A run that ended with 0
        // without creating a job would show here.
        EXPECT_EQ(spooler.jobCount(), ++jobs) << c.name;
    }
}

TEST_F(PrinterThroughSpooler, NoPrinterToBeFoundIsADeviceTimeOut) {
    struct Case {
        const char* name;
        bool serverDefault;
        std::vector<std::string> variables;
        std::string object; // the diagnostic's, besides "Device time out"
    };
    // Where a variable names no usable queue, the server default stays on, and two cases also
    // offer a good PRINTER behind a bad LPDEST. The program must fail in spite of these and not
    // fall back to them.
    const Case cases[] = {
        {"PRINTER names no queue", true, {"PRINTER=nosuch"}, "cups.sock"},
        {"LPDEST names no queue", true, {"LPDEST=nosuch", "PRINTER=capture"}, "cups.sock"},
        // Set but empty, they name no queue either: lp refuses too.
        {"LPDEST set but empty", true, {"LPDEST=", "PRINTER=capture"}, "cups.sock"},
        {"PRINTER set but empty", true, {"PRINTER="}, "cups.sock"},
        {"no default destination", false, {}, "cups.sock"},
        {"no spooler listening",
         true,
         {"PRINTER=capture", "CUPS_SERVER=/nonexistent/cups.sock"},
         "/nonexistent/cups.sock"},
    };
    writeList(3);
    for (const Case& c : cases) {
        // A new setup and start for each case, because whether the queue is the server's default
        // is settled when the daemon starts.
        QueueSetup setup;
        setup.serverDefault = c.serverDefault;
        ASSERT_TRUE(spooler.start(setup));
        const ChildResult run = runPrinter(withVariables(spooler.clientEnvironment(), c.variables));
        EXPECT_EQ(run.exitStatus(), 1) << c.name;
        // The list is read and counted before the destination is looked up, so the count line
        // comes out even when no printer is found.
        EXPECT_EQ(run.output, "The number of entries is 3\nDevice time out\n") << c.name;
        // One line naming the spooler and the cause it gave.
        EXPECT_EQ(run.errors.rfind("entry-printer: ", 0), 0U) << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.object + ": "), std::string::npos) << c.name << ": " << run.errors;
        // Asks for a cause of at least one character. Past the start of the object come its own
        // length, two characters for the colon and space, and one for the line end: with
        // "cups.sock" that is 9 + 3 = 12, so a message ending right after the colon has exactly
        // that size and fails.
        EXPECT_GT(run.errors.size(), run.errors.find(c.object + ": ") + c.object.size() + 3) << c.name;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.name << ": " << run.errors;
        EXPECT_EQ(spooler.jobCount(), 0) << c.name;
    }
}

TEST_F(PrinterThroughSpooler, QueueThatCannotPrintStopsTheRunBeforeAnyByte) {
    struct Case {
        const char* name;
        std::vector<std::string> command; // makes the fault
        const char* message;
    };
    // The two faults differ for a client. A disabled queue still accepts jobs and merely holds
    // them, so submitting one would not reveal the fault; a rejecting queue turns new jobs away.
    // Both must end in the same message and leave no job behind.
    const Case cases[] = {
        {"stopped", {"/usr/sbin/cupsdisable", PrivateSpooler::queue}, "I\\O error\n"},
        {"not accepting jobs", {"/usr/sbin/cupsreject", PrivateSpooler::queue}, "I\\O error\n"},
    };
    writeList(25);
    for (const Case& c : cases) {
        // Started again for each case, so that the second one doesn't meet the queue disabled by
        // the first.
        ASSERT_TRUE(spooler.start());
        // The fault must be in place before the program runs, and the assertion after it stops the
        // test if the command failed, since a working queue would prove nothing.
        const ChildResult made = spooler.runClient(c.command);
        ASSERT_EQ(made.exitStatus(), 0) << c.name << made.errors;
        const ChildResult run = runPrinter();
        EXPECT_EQ(run.exitStatus(), 1) << c.name;
        EXPECT_EQ(run.output, std::string("The number of entries is 25\n") + c.message) << c.name;
        EXPECT_EQ(run.errors, "") << c.name;
        EXPECT_EQ(spooler.jobCount(), 0) << c.name;
    }
}

TEST_F(PrinterThroughSpooler, PrinterOutOfPaperStopsTheRunBeforeAnyByte) {
    ASSERT_TRUE(spooler.start());
    // The backend says so while it prints a job of someone else's; the reason stays.
    spooler.reportReason("media-empty-error");
    data.write("other", "someone else's job\n");
    const ChildResult other = spooler.runClient({"/usr/bin/lp", "-o", "raw", (data.path() / "other").string()});
    ASSERT_EQ(other.exitStatus(), 0) << other.errors;
    // Both waits are needed: the first sees the other job finished, the second sees the paper
    // reason still reported. The program then meets an idle printer that has a reason, not a busy
    // one.
    ASSERT_TRUE(spooler.waitUntilIdle());
    ASSERT_TRUE(spooler.waitForReason("media-empty-error"));

    writeList(25);
    const ChildResult run = runPrinter();
    EXPECT_EQ(run.exitStatus(), 1);
    EXPECT_EQ(run.output, "The number of entries is 25\nOut of paper\n");
    EXPECT_EQ(run.errors, "");
    // The one job is the other user's. Together with the capture below it shows that the program
    // added neither a job nor a byte.
    EXPECT_EQ(spooler.jobCount(), 1);
    EXPECT_EQ(spooler.captured(), "someone else's job\n");
}

TEST_F(PrinterThroughSpooler, MissingDataFileCreatesNoJob) {
    ASSERT_TRUE(spooler.start());
    // No list was written, so the run stops before the count line. The message belongs to the
    // normal output, and the error stream stays empty.
    const ChildResult run = runPrinter();
    EXPECT_EQ(run.exitStatus(), 1);
    EXPECT_EQ(run.output, "File does not exist\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(spooler.jobCount(), 0);
}

// A FIFO or a device named VERANTIS is refused at once: no read waits for a writer.
TEST_F(PrinterThroughSpooler, DataFileThatIsNoFileEndsAtOnceWithoutAJob) {
    ASSERT_TRUE(spooler.start());
    // Nobody opens the other end of this FIFO, so a plain blocking open for reading would hang.
    // The short timeout below turns such a hang into a failure.
    ASSERT_EQ(::mkfifo((data / "VERANTIS").c_str(), 0644), 0);
    const ChildResult run = runChild({.command = {ENTRY_PRINTER},
                                      .directory = data.path(),
                                      .environment = userEnvironment(),
                                      .timeout = std::chrono::seconds(3)});
    // Unlike the missing list, which ends with 1 and a message on standard output, this ends with
    // 2 and a diagnostic on the error stream.
    EXPECT_EQ(run.exitStatus(), 2) << describe(run);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "entry-printer: VERANTIS: not a regular file\n");
    EXPECT_EQ(spooler.jobCount(), 0);
}

// Printouts made while adds run: each echoes one whole list, ascending, of the count it gave.
TEST_F(PrinterThroughSpooler, PrintoutsWhileAddsRunAreEachOneWholeList) {
    ASSERT_TRUE(spooler.start());
    // Fifty entries to start with, while the adds bring in 60001 to 60040. The list can only grow
    // during the test, which gives the lower bound checked on each printout.
    data.write("VERANTIS", entryBytes(sampleEntries(50)));
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int at = 0; at < 40; ++at) {
        runs.push_back(std::make_unique<ChildProcess>(ChildLaunch{.command = {ENTRY_EDITOR, std::to_string(60001 + at)},
                                                                  .directory = data.path(),
                                                                  .timeout = std::chrono::seconds(60)}));
        // True for 0, 4, 8 and so on up to 36, which makes ten printer runs spread among the forty
        // adds.
        if (at % 4 == 0) {
            runs.push_back(std::make_unique<ChildProcess>(ChildLaunch{.command = {ENTRY_PRINTER},
                                                                      .directory = data.path(),
                                                                      .environment = userEnvironment(),
                                                                      .timeout = std::chrono::seconds(60)}));
        }
    }
    int printouts = 0;
    // Results are collected only after all the processes have been created, so adds and printouts
    // can overlap. Finishing each run inside the loop above would put them in sequence.
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const ChildResult run = runs[at]->finish();
        EXPECT_EQ(run.exitStatus(), 0) << describe(run);
        // Picks the printouts out of the mixed results: the output must start with the count line
        // and also hold a printer status.
        if (run.output.starts_with("The number of entries is ") &&
            run.output.find("Printer status") != std::string::npos) {
            ++printouts;
            const std::vector<unsigned> echoed = entriesInRows(run.output);
            // Compares the announced count with the rows that follow it. A list read halfway
            // through an add could give a count and rows that disagree.
            EXPECT_EQ(run.output.substr(0, run.output.find('\n') + 1),
                      "The number of entries is " + std::to_string(echoed.size()) + "\n");
            EXPECT_TRUE(std::is_sorted(echoed.begin(), echoed.end()));
            EXPECT_GE(echoed.size(), 50U);
        }
    }
    // Also catches a printer run whose output failed the test above and was passed over without
    // being checked.
    EXPECT_EQ(printouts, 10);
}

TEST_F(PrinterThroughSpooler, BusyPrinterTakesTheJobAfterTheOneItPrints) {
    ASSERT_TRUE(spooler.start());
    // Holding the first job keeps the printer occupied for as long as the test needs, so the
    // outcome doesn't depend on how fast a job prints.
    spooler.holdJobs(true);
    data.write("other", "someone else's job\n");
    const ChildResult other = spooler.runClient({"/usr/bin/lp", "-o", "raw", (data.path() / "other").string()});
    ASSERT_EQ(other.exitStatus(), 0) << other.errors;
    // Without this wait the program could run before the first job is under way and find the
    // printer idle.
    ASSERT_TRUE(spooler.waitForPrinterState(4));

    writeList(505);
    const ChildResult run = runPrinter();
    // Checked while the first job is still held: the program must hand over its job and end
    // without waiting for the paper.
    EXPECT_EQ(run.exitStatus(), 0) << run.errors;
    spooler.holdJobs(false);
    ASSERT_TRUE(spooler.waitUntilIdle());
    const std::string captured = spooler.captured();
    const std::string first = "someone else's job\n";
    // Proves the order of the two jobs, and that the capture is long enough for the substr on the
    // next line.
    ASSERT_EQ(captured.substr(0, first.size()), first);
    expectListing(sizes[4], captured.substr(first.size()), run.output, "Printer status = 10\n");
}

TEST_F(PrinterThroughSpooler, JobTheSpoolerRefusesIsReportedWithoutARow) {
    // One job a user at a time, and the user already has one waiting.
    QueueSetup setup;
    // With this limit the held job below uses up the user's allowance, so the spooler refuses the
    // next one although the queue itself is in order.
    setup.serverLines = {"MaxJobsPerUser 1"};
    ASSERT_TRUE(spooler.start(setup));
    data.write("other", "held\n");
    // Held indefinitely, the job keeps counting against the limit and is never printed, which is
    // why the capture must be empty at the end.
    const ChildResult held =
        spooler.runClient({"/usr/bin/lp", "-H", "indefinite", "-o", "raw", (data.path() / "other").string()});
    ASSERT_EQ(held.exitStatus(), 0) << held.errors;

    writeList(23);
    const ChildResult run = runPrinter();
    EXPECT_EQ(run.exitStatus(), 2);
    // The job is refused before the listing starts: no row is shown as printed.
    EXPECT_EQ(run.output, "The number of entries is 23\nPrinter status = 90\n");
    // The diagnostic names the queue, not the socket: the spooler could be reached and it was the
    // job that was refused.
    EXPECT_EQ(run.errors.rfind("entry-printer: capture: ", 0), 0U) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(spooler.jobCount(), 1);
    EXPECT_EQ(spooler.captured(), "");
}

TEST_F(PrinterThroughSpooler, SpoolerThatDiesLosesTheJobAndSaysSoAfterTheListing) {
    struct Case {
        const char* name;
        // Sets the point at which the run stalls. The count line for 1000 entries is 30 bytes, so
        // room for 10 blocks it in its first output, while 1000 lets the opening lines through and
        // blocks it among the rows.
        std::size_t screenRoom; // bytes the screen takes before the run has to wait
    };
    // The count and the status line go out when the screen is cleared, the rows in buffers
    // of 4096 bytes, some fifty rows at a time.
    const Case cases[] = {
        {"before the first row", 10},
        {"in mid-listing", 1000},
    };
    writeList(1000);
    for (const Case& c : cases) {
        ASSERT_TRUE(spooler.start());
        ChildProcess run({.command = {ENTRY_PRINTER},
                          .directory = data.path(),
                          .environment = userEnvironment(),
                          .outputRoom = c.screenRoom});
        // The run now hangs in a write to its screen, so the kill below hits it at a known point
        // and not by luck of timing.
        ASSERT_TRUE(run.waitUntilWriteBlocks()) << c.name;
        spooler.kill();
        const ChildResult result = run.finish();

        EXPECT_EQ(result.exitStatus(), 2) << c.name;
        // The same 103 lines are expected in both cases: losing the spooler doesn't cut the
        // listing on the screen short, and the failure is told by the exit status and the error
        // stream.
        EXPECT_EQ(linesOf(result.output).size(), 2U + 1U + 100U) << c.name;
        // The spooler is named, with what became of the connection.
        EXPECT_EQ(result.errors.rfind("entry-printer: " + spooler.socket() + ": ", 0), 0U)
            << c.name << ": " << result.errors;
        // An IPP status of success may be what the last answered request left behind. Shown as the
        // cause of a lost connection, it would mislead.
        EXPECT_EQ(result.errors.find("successful-ok"), std::string::npos) << c.name << ": " << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.name << ": " << result.errors;
    }
}

// One write of the traced program: to the spooler's socket (sendto) or to standard output.
struct TracedWrite {
    bool toSpooler;
    std::string bytes;
};

// The writes of an strace log made with -xx: "PID sendto(FD, "\xHH...", ...)" and
// "PID write(1, "\xHH...", ...)".
std::vector<TracedWrite> tracedWrites(const std::string& log) {
    std::vector<TracedWrite> writes;
    for (const std::string& line : linesOf(log)) {
        const bool toSpooler = line.find(" sendto(") != std::string::npos;
        // Writes to other descriptors are dropped. The opening quote is part of the pattern, so a
        // call logged without a string is dropped too.
        if (!toSpooler && line.find(" write(1, \"") == std::string::npos) {
            continue;
        }
        const std::size_t open = line.find('"');
        // With -xx each byte is logged as an escape, so a quote within the data can't be taken for
        // the closing one.
        const std::size_t close = line.find('"', open + 1);
        TracedWrite write{toSpooler, {}};
        // Each byte takes four characters, with its hex digits at offsets 2 and 3. For "\x41\x0a"
        // the loop runs twice and yields an A and a line feed. If no closing quote is found, close
        // + 1 wraps to 0 and the write stays empty.
        for (std::size_t at = open + 1; at + 3 < close + 1; at += 4) {
            write.bytes.push_back(static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16)));
        }
        writes.push_back(write);
    }
    return writes;
}

// Takes hex digits followed by a line end and nothing else. For "3e8\r\n" the size is 5 and the
// first other character is at 3, which is 5 - 2. A bare line end is too short, and a chunk sent
// together with its header doesn't match.
bool isChunkHeader(const std::string& bytes) {
    return bytes.size() > 2 && bytes.ends_with("\r\n") &&
           bytes.find_first_not_of("0123456789abcdef") == bytes.size() - 2;
}

// A run of entry-printer under strace, its standard output a pipe or the terminal of a screen.
struct TracedRun {
    bool traced = false; // strace could trace here
    // Stays -1 when the program didn't end by itself, so it can't be mistaken for a real exit
    // status.
    int exitStatus = -1;
    std::string report; // what went wrong, for failure messages
    std::vector<TracedWrite> writes;
};

TracedRun traceRun(const std::filesystem::path& folder, const std::vector<std::string>& environment, bool onTerminal) {
    TracedRun traced;
    // Tries strace on a trivial program first, because a container or kernel setting may forbid
    // tracing. The callers then skip the test instead of failing it.
    traced.traced = runChild({.command = {"/usr/bin/strace", "-o", "/dev/null", "/bin/true"},
                              .directory = folder,
                              .environment = std::vector<std::string>{}})
                        .exitStatus() == 0;
    if (!traced.traced) {
        return traced;
    }
    const std::string log = (folder / "trace").string();
    // The -s limit must exceed the longest write, as strace cuts longer strings and the byte
    // comparisons would fail. Children are followed, signal lines are left out, and -o keeps the
    // trace apart from the program's own output.
    const std::vector<std::string> arguments = {
        "-f", "-qq", "-xx", "-s", "100000", "-e", "trace=sendto,write", "-e", "signal=none", "-o", log, ENTRY_PRINTER};
    // No leak check under ptrace.
    const std::vector<std::string> variables = withVariables(environment, {"ASAN_OPTIONS=detect_leaks=0"});
    if (onTerminal) {
        PtyScreen screen(
            {.program = "/usr/bin/strace", .arguments = arguments, .directory = folder, .environment = variables});
        const std::optional<int> status = screen.waitForExit();
        // No status from the wait, or an end by a signal, gives -1.
        traced.exitStatus = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        traced.report = screen.dump();
    } else {
        std::vector<std::string> command = {"/usr/bin/strace"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ChildResult run = runChild({.command = command, .directory = folder, .environment = variables});
        traced.exitStatus = run.exitStatus();
        traced.report = describe(run);
    }
    // An unreadable log counts as empty and gives no writes, which the callers' checks on the
    // document then report.
    traced.writes = tracedWrites(readFile(log).value_or(""));
    return traced;
}

// What the traced run wrote to standard output.
std::string screenOf(const TracedRun& run) {
    std::string screen;
    for (const TracedWrite& write : run.writes) {
        screen += write.toSpooler ? "" : write.bytes;
    }
    return screen;
}

// The writes to the spooler from the document's request on, and its header. The document is
// sent by the last request; it carries its length, and no chunk header comes with it.
struct DocumentWrites {
    std::string header;
    // Includes the write that carries the request line.
    int count = 0;
    int chunkHeaders = 0;
    std::size_t lastWrite = 0; // its length
};

DocumentWrites documentWritesOf(const TracedRun& run) {
    DocumentWrites document;
    for (const TracedWrite& write : run.writes) {
        if (!write.toSpooler) {
            continue;
        }
        if (write.bytes.starts_with("POST ")) {
            // Starts over at each request, so what remains belongs to the last one. For POST,
            // body, POST, row, row the result is a count of 3, and the earlier request leaves no
            // trace in any field.
            document = {write.bytes.substr(0, write.bytes.find("\r\n\r\n")), 0, 0, 0};
        }
        ++document.count;
        document.chunkHeaders += isChunkHeader(write.bytes) ? 1 : 0;
        document.lastWrite = write.bytes.size();
    }
    return document;
}

TEST_F(PrinterThroughSpooler, EachRowIsWithTheSpoolerBeforeTheScreenInOneWriteALine) {
    ASSERT_TRUE(spooler.start());
    writeList(1000);
    const TracedRun run = traceRun(data.path(), userEnvironment(), true);
    if (!run.traced) {
        GTEST_SKIP() << "strace can't trace here";
    }
    ASSERT_EQ(run.exitStatus, 0) << run.report;
    ASSERT_TRUE(spooler.waitUntilIdle());

    // Grows in the order of the trace, so at each screen write it holds exactly what had been sent
    // up to then.
    std::string withSpooler;
    for (const TracedWrite& write : run.writes) {
        if (write.toSpooler) {
            withSpooler += write.bytes;
            continue;
        }
        // Looks at whole lines only: what follows the last line feed is left out, and a write
        // without one gives an empty string, as npos + 1 is 0.
        for (const std::string& row : linesOf(write.bytes.substr(0, write.bytes.rfind('\n') + 1))) {
            if (isRowLine(row)) {
                EXPECT_NE(withSpooler.find(row + "\n"), std::string::npos) << "shown before it was sent: " << row;
            }
        }
    }
    // The document's request and then a write a line at most, with the document's length.
    const DocumentWrites document = documentWritesOf(run);
    EXPECT_NE(document.header.find("Content-Length: "), std::string::npos) << document.header;
    EXPECT_EQ(document.chunkHeaders, 0);
    // More than the request and one further write, so the listing didn't go out in one lump. The
    // next check sets the upper bound: without the request's own write, no more writes than the
    // listing has lines.
    EXPECT_GT(document.count, 2);
    EXPECT_LE(document.count - 1, static_cast<int>(sizes[6].lineFeeds));
    expectListing(sizes[6], spooler.captured(), screenOf(run));
}

// Where nobody watches the echo, the whole listing goes out in one write after the document's
// request, with its length.
TEST_F(PrinterThroughSpooler, WithoutAScreenTheListingGoesOutInOneWrite) {
    ASSERT_TRUE(spooler.start());
    writeList(1000);
    const TracedRun run = traceRun(data.path(), userEnvironment(), false);
    if (!run.traced) {
        GTEST_SKIP() << "strace can't trace here";
    }
    ASSERT_EQ(run.exitStatus, 0) << run.report;
    ASSERT_TRUE(spooler.waitUntilIdle());

    const DocumentWrites document = documentWritesOf(run);
    EXPECT_NE(document.header.find("Content-Length: "), std::string::npos) << document.header;
    EXPECT_EQ(document.chunkHeaders, 0);
    // The last write alone has the size of the whole listing, so neither the request's header nor
    // a second piece of the document is mixed in or split off.
    EXPECT_EQ(document.lastWrite, sizes[6].bytes);
    expectListing(sizes[6], spooler.captured(), screenOf(run));
}

} // namespace
