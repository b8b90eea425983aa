// The print run on doubles of the screen (a writer on a file in memory), the port and the
// console.
#include "printer/print_run.hpp"

#include "listing_shape.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Standard output of the run, readable at any moment: a writer on a file in memory.
class Screen {
public:
    // Members are initialized in the order they are declared, so fd and storage are set up before
    // the writer is built over them. Moving writer above either would hand it a member that is not
    // initialized yet.
    Screen() : fd(::memfd_create("screen", MFD_CLOEXEC)), writer(storage, fd) {}
    // A copy would share the descriptor, and the second destructor would close it again. Rig holds
    // a Screen, so it cannot be copied either.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { ::close(fd); }

    [[nodiscard]] OutputWriter* output() { return &writer; }

    // Flushes first, since the writer may still hold bytes that the file lacks. The seek to the
    // end gives the length, and pread takes its own offset and leaves the file's position at the
    // end, so output written later still follows what is there. This lets the doubles call it in
    // the middle of a run.
    [[nodiscard]] std::string text() const {
        writer.flush();
        std::string shown(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        if (::pread(fd, shown.data(), shown.size(), 0) != static_cast<ssize_t>(shown.size())) {
            ADD_FAILURE() << "the screen's file could not be read";
        }
        return shown;
    }

private:
    int fd;
    std::array<char, 4096> storage{};
    mutable OutputWriter writer; // text() hands on what is pending first
};

// A printer in memory: keeps every byte sent, and what the screen showed when each line feed
// arrived and when the job was finished.
class MemoryPort final : public PrinterPort {
public:
    explicit MemoryPort(const Screen& shown) : screen(shown) {}

    std::uint16_t readStatus() override {
        ++statusReads;
        return status;
    }

    PaperMedia readPaper() override {
        ++paperReads;
        return paper;
    }

    // Records how many bytes had already gone out when the options came, so a test can tell that
    // the job was opened before its first byte. Each option is kept as "name=value", for example
    // "wrap=false", in the order given.
    PortProblem startJob(std::span<const JobOption> options, std::size_t length) override {
        ++starts;
        announced = length;
        sentAtOptions = sent.size();
        // The value is appended through a plain character pointer, so it has to end with a null
        // character.
        for (const JobOption& option : options) {
            jobOptions.push_back(std::string(option.name) + "=" + option.value.data());
        }
        return refused;
    }

    // The byte is stored before the screen is looked at and the answer is chosen, so the current
    // byte counts as sent. With faultAfter at 200, bytes 1 to 200 are answered with status and
    // byte 201 onwards with faultStatus.
    std::uint16_t sendByte(std::uint8_t byte) override {
        sent.push_back(static_cast<char>(byte));
        if (byte == '\n') {
            screenAtLineFeed.push_back(screen.text());
        }
        return sent.size() > faultAfter ? faultStatus : status;
    }

    PortProblem finishJob() override {
        ++finishes;
        screenAtFinish = screen.text();
        return lost;
    }

    PortProblem problem() const override { return cause; }

    std::uint16_t status = 0x90;
    // The three problems are answers a test sets before the run: cause for problem(), refused for
    // startJob() and lost for finishJob(). Left at their defaults they stand for no problem, and
    // the run then ends without a word on standard error.
    PortProblem cause;
    PortProblem refused;
    PortProblem lost;
    // The largest value means no byte is ever answered with the fault; 0 means that the very first
    // one is.
    std::size_t faultAfter = std::numeric_limits<std::size_t>::max();
    std::uint16_t faultStatus = 0x29;

    PaperMedia paper;

    int statusReads = 0;
    int paperReads = 0;
    // Starts at a value no real count reaches, so a job that was never started cannot pass for one
    // started at byte 0.
    std::size_t sentAtOptions = std::numeric_limits<std::size_t>::max();
    std::vector<std::string> jobOptions;
    int starts = 0;
    std::size_t announced = 0;
    int finishes = 0;
    std::string sent;
    std::vector<std::string> screenAtLineFeed;
    std::string screenAtFinish;

private:
    const Screen& screen;
};

// Takes a snapshot of the printer's byte count and of the screen when it is asked to clear, which
// places the clearing among the other steps of the run. It leaves the Screen's text as it was, so
// the lines above the clearing can still be compared afterwards.
class CountingConsole final : public Console {
public:
    CountingConsole(const Screen& shown, const MemoryPort& printer) : screen(shown), port(printer) {}

    void clearScreen() override {
        ++clears;
        sentAtClear = port.sent.size();
        screenAtClear = screen.text();
    }

    int readKeyEcho() override {
        ++keyReads;
        // No key is ever offered; keyReads shows whether the run asked for one.
        return noKey;
    }

    int clears = 0;
    int keyReads = 0;
    std::size_t sentAtClear = 0;
    std::string screenAtClear;

private:
    const Screen& screen;
    const MemoryPort& port;
};

using namespace ListingShape;

// One run of the print run, with a screen, printer and console of its own.
struct Rig {
    // Standard error is captured around this one call, so errors holds what this run wrote and
    // stays empty until the call is over.
    ExitStatus run() {
        ::testing::internal::CaptureStderr();
        const ExitStatus status = runPrinter({{screen.output()}, console, port});
        errors = ::testing::internal::GetCapturedStderr();
        return status;
    }

    Screen screen;
    // The port and the console keep references to the members above them, so screen has to come
    // first and port before console.
    MemoryPort port{screen};
    CountingConsole console{screen, port};
    std::string errors;
};

// Each test runs in a directory of its own.
class PrintRunTest : public ::testing::Test {
protected:
    void writeList(const std::vector<std::uint16_t>& entries) const {
        directory.write("VERANTIS", entryBytes(entries));
    }

    // The working directory is built from this one's path and so has to be declared after it; it
    // is also destroyed first, before the scratch directory goes.
    ScratchDirectory directory{"print-run"};
    WorkingDirectory inside{directory.path()};
};

TEST_F(PrintRunTest, DataFileThatCannotBeOpenedLeavesThePrinterAlone) {
    // The first pass finds no file at all, the second a link whose target is missing. Opening
    // either fails in the same way, so both have to give the same message on the screen. The link
    // stays in place, which is why its pass comes last.
    for (const bool danglingLink : {false, true}) {
        if (danglingLink) {
            fs::create_symlink("nowhere", "VERANTIS");
        }
        Rig rig;
        EXPECT_EQ(rig.run(), ExitStatus::refused) << danglingLink;
        EXPECT_EQ(rig.screen.text(), "File does not exist\n") << danglingLink;
        EXPECT_EQ(rig.errors, "");
        EXPECT_EQ(rig.port.statusReads, 0);
        EXPECT_EQ(rig.port.sent, "");
        EXPECT_EQ(rig.console.clears, 0);
    }
}

TEST_F(PrintRunTest, DataFileThatCannotBeReadIsAFailureWithNothingOnTheScreen) {
    struct Case {
        const char* name;
        void (*make)();
        const char* diagnostic;
    };
    // Unlike a file that cannot be opened, these give ExitStatus::failed and a line on standard
    // error, while the screen stays empty. Entries take two bytes, so 2002 bytes are 1001 entries,
    // one more than the limit.
    const Case cases[] = {
        {"a directory", [] { fs::create_directory("VERANTIS"); }, "entry-printer: VERANTIS: Is a directory\n"},
        {"a named pipe", [] { ::mkfifo("VERANTIS", 0644); }, "entry-printer: VERANTIS: not a regular file\n"},
        {"more than 1000 entries", [] { writeFile("VERANTIS", std::string(2002, '\x01')); },
         "entry-printer: VERANTIS: holds more than 1000 entries\n"},
    };
    for (const Case& c : cases) {
        // Each case makes something of the same name, so what the last one left has to go first.
        fs::remove_all("VERANTIS");
        c.make();
        Rig rig;
        EXPECT_EQ(rig.run(), ExitStatus::failed) << c.name;
        EXPECT_EQ(rig.errors, c.diagnostic) << c.name;
        EXPECT_EQ(rig.screen.text(), "") << c.name;
        EXPECT_EQ(rig.port.statusReads, 0) << c.name;
        EXPECT_EQ(rig.port.sent, "") << c.name;
    }
}

TEST_F(PrintRunTest, StatusIsReadOnceAndOnlyItsTestedFaultsStopTheRun) {
    struct Case {
        std::uint16_t status;
        const char* line;
        bool prints;
    };
    // The rows fix the order of the tests: bit 0x01 is a time-out, else 0x08 an I/O error, else
    // 0x20 means out of paper. 0x29 has all three and is a time-out; 0x28 has the last two and is
    // an I/O error. Other bits stop nothing, so 0x46 prints, and the status is shown in lowercase
    // hex without leading zeros.
    const Case cases[] = {
        {0x29, "Device time out\n", false},    {0x09, "Device time out\n", false},
        {0x01, "Device time out\n", false},    {0x28, "I\\O error\n", false},
        {0x08, "I\\O error\n", false},         {0xB8, "I\\O error\n", false},
        {0x20, "Out of paper\n", false},       {0xF0, "Out of paper\n", false},
        {0x90, "Printer status = 90\n", true}, {0x00, "Printer status = 0\n", true},
        {0xD0, "Printer status = d0\n", true}, {0x10, "Printer status = 10\n", true},
        {0x46, "Printer status = 46\n", true},
    };
    writeList(sampleEntries(3));
    for (const Case& c : cases) {
        Rig rig;
        rig.port.status = c.status;
        EXPECT_EQ(rig.run(), c.prints ? ExitStatus::done : ExitStatus::refused) << c.status;
        EXPECT_EQ(rig.errors, "");
        EXPECT_EQ(rig.port.statusReads, 1);
        const std::string top = std::string("The number of entries is 3\n") + c.line;
        if (c.prints) {
            EXPECT_EQ(rig.screen.text().substr(0, top.size()), top) << c.status;
            // 76 bytes are the header line and the empty line below it. The row has 4 characters
            // for its number and 7 for each of three entries, which makes 25, and then its line
            // feed.
            EXPECT_EQ(rig.port.sent.size(), 76U + 25U + 1U) << c.status;
        } else {
            // The screen keeps the count and the message; nothing is printed.
            EXPECT_EQ(rig.screen.text(), top) << c.status;
            EXPECT_EQ(rig.port.sent, "") << c.status;
        }
        EXPECT_EQ(rig.port.paperReads, c.prints ? 1 : 0) << c.status;
        EXPECT_EQ(rig.port.finishes, c.prints ? 1 : 0) << c.status;
        EXPECT_EQ(rig.console.clears, c.prints ? 1 : 0) << c.status;
    }
}

// The screen shows the same text as for any time-out; the cause from problem() goes to standard
// error as place and reason. An empty list does not end the run early, since its count is shown
// and the status is still read.
TEST_F(PrintRunTest, PrinterThatCannotBeFoundIsNamedOnStandardError) {
    writeList({});
    Rig rig;
    rig.port.status = 0x01;
    rig.port.cause = {"/run/cups/cups.sock", "Host is down"};
    EXPECT_EQ(rig.run(), ExitStatus::refused);
    EXPECT_EQ(rig.screen.text(), "The number of entries is 0\nDevice time out\n");
    EXPECT_EQ(rig.errors, "entry-printer: /run/cups/cups.sock: Host is down\n");
}

TEST_F(PrintRunTest, ListingByteStreams) {
    for (const Size& size : sizes) {
        writeList(sampleEntries(size.entries));
        Rig rig;
        ASSERT_EQ(rig.run(), ExitStatus::done);
        expectListing(size, rig.port.sent, rig.screen.text());
        // The length is announced before any byte is sent, so it has to be worked out ahead and
        // agree with what follows, page breaks included.
        EXPECT_EQ(rig.port.announced, rig.port.sent.size()) << size.entries;
    }
}

TEST_F(PrintRunTest, RowsCarryTheirNumberAndEntriesInTheGrid) {
    writeList(sampleEntries(1000));
    Rig full;
    ASSERT_EQ(full.run(), ExitStatus::done);
    const std::vector<std::string> lines = linesOf(full.port.sent);
    EXPECT_EQ(lines[2], "   1      0     65    130    195    260    325    390    455    520    585");
    // Index 68 is 66 lines of the first page plus the header and the empty line of the second. Row
    // 51 begins with entry 500, and 500 * 65 is 32500.
    EXPECT_EQ(lines[68], "  51  32500  32565  32630  32695  32760  32825  32890  32955  33020  33085");
    EXPECT_EQ(lines[117], " 100  64350  64415  64480  64545  64610  64675  64740  64805  64870  65535");

    writeList(sampleEntries(505));
    Rig pageAndAHalf;
    ASSERT_EQ(pageAndAHalf.run(), ExitStatus::done);
    // The last row of five stands under the second page's header.
    EXPECT_EQ(linesOf(pageAndAHalf.port.sent).back(), "  51  32500  32565  32630  32695  65535");
}

TEST_F(PrintRunTest, EachRowReachesThePrinterBeforeTheScreen) {
    writeList(sampleEntries(505));
    Rig rig;
    ASSERT_EQ(rig.run(), ExitStatus::done);
    const std::string top = "The number of entries is 505\nPrinter status = 90\n";
    // The screen is cleared once, after the status line and before the first byte.
    EXPECT_EQ(rig.console.clears, 1);
    EXPECT_EQ(rig.console.sentAtClear, 0U);
    EXPECT_EQ(rig.console.screenAtClear, top);
    EXPECT_EQ(rig.console.keyReads, 0);

    const std::vector<std::string> lines = linesOf(rig.port.sent);
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(rig.port.screenAtLineFeed.size(), lines.size());
    std::string shown = top;
    bool headerEchoed = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        // The blank line that stands for the header reaches the screen only after the header has
        // gone to the printer, and before the first row's line feed does. It is added once: the
        // second page's header leaves no trace on the screen.
        if (isRowLine(lines[at]) && !headerEchoed) {
            shown += blanks75 + "\n";
            headerEchoed = true;
        }
        // When the line feed that ends a row goes out, the row is not on the screen yet.
        EXPECT_EQ(rig.port.screenAtLineFeed[at], shown) << "line " << at + 1;
        if (isRowLine(lines[at])) {
            shown += lines[at] + "\n";
        }
    }
    EXPECT_EQ(rig.port.screenAtFinish, shown);
    EXPECT_EQ(rig.screen.text(), shown);
}

TEST_F(PrintRunTest, JobIsGivenThePagesOfThePaperBeforeItsFirstByte) {
    writeList(sampleEntries(23));
    struct Case {
        const char* name;
        const char* media;
        std::size_t options;
    };
    // Both cases set the same width and length, so the empty media name alone decides that no
    // options are sent. The sizes are hundredths of a millimetre: 210 mm is 21000.
    const Case cases[] = {{"a printer with a driver", "iso_a4_210x297mm", 8}, {"a printer without one", "", 0}};
    for (const Case& c : cases) {
        Rig rig;
        std::snprintf(rig.port.paper.name.data(), rig.port.paper.name.size(), "%s", c.media);
        rig.port.paper.width = 21000;
        rig.port.paper.length = 29700;
        ASSERT_EQ(rig.run(), ExitStatus::done) << c.name;
        EXPECT_EQ(rig.port.paperReads, 1) << c.name;
        EXPECT_EQ(rig.port.sentAtOptions, 0U) << c.name;
        ASSERT_EQ(rig.port.jobOptions.size(), c.options) << c.name;
        if (c.options > 0) {
            EXPECT_EQ(rig.port.jobOptions.front(), std::string("media=") + c.media);
            EXPECT_EQ(rig.port.jobOptions.back(), "wrap=false");
        }
        // The bytes are the same for either printer.
        expectListing({23, 76 + 75 * 2 + 26, 5}, rig.port.sent, rig.screen.text());
    }
}

TEST_F(PrintRunTest, PrinterFaultInMidListingChangesNothing) {
    writeList(sampleEntries(505));
    Rig healthy;
    ASSERT_EQ(healthy.run(), ExitStatus::done);

    // The listing of 505 entries has 3956 bytes, so each fault begins within it: at the first
    // byte, in the second row and far down the first page. The answers to sent bytes must neither
    // stop the run nor change its exit status.
    for (const std::size_t faultAfter : {0UL, 200UL, 3000UL}) {
        Rig failing;
        failing.port.faultAfter = faultAfter;
        EXPECT_EQ(failing.run(), ExitStatus::done) << faultAfter;
        EXPECT_EQ(failing.errors, "");
        EXPECT_EQ(failing.port.sent, healthy.port.sent) << faultAfter;
        EXPECT_EQ(failing.screen.text(), healthy.screen.text()) << faultAfter;
    }
}

TEST_F(PrintRunTest, JobTheSpoolerLostIsReportedAfterTheListing) {
    writeList(sampleEntries(23));
    Rig rig;
    // The problem comes from finishJob(), when every byte has been sent, so the run can only
    // report it and end as failed.
    rig.port.lost = {"capture", "Quota limit reached."};
    EXPECT_EQ(rig.run(), ExitStatus::failed);
    EXPECT_EQ(rig.errors, "entry-printer: capture: Quota limit reached.\n");
    EXPECT_EQ(rig.port.finishes, 1);
    // The whole listing was on the screen before the job was ended and the loss reported.
    EXPECT_EQ(rig.port.screenAtFinish, rig.screen.text());
    EXPECT_EQ(linesOf(rig.screen.text()).size(), 2U + 1U + 3U);
    EXPECT_EQ(rig.port.sent.size(), 76U + 75U * 2U + 26U);
}

// A job the spooler refuses at once (a password it wants, a user it denies) takes no byte and
// shows no row: the count and the status stay on the screen, the refusal follows.
TEST_F(PrintRunTest, JobTheSpoolerRefusesShowsNoRow) {
    writeList(sampleEntries(23));
    Rig rig;
    rig.port.refused = {"capture", "Unauthorized"};
    EXPECT_EQ(rig.run(), ExitStatus::failed);
    EXPECT_EQ(rig.screen.text(), "The number of entries is 23\nPrinter status = 90\n");
    EXPECT_EQ(rig.errors, "entry-printer: capture: Unauthorized\n");
    EXPECT_EQ(rig.port.starts, 1);
    EXPECT_EQ(rig.port.sent, "");
    // A job that was refused is not finished either, and as clears is 0, the job is started before
    // the screen is cleared.
    EXPECT_EQ(rig.port.finishes, 0);
    EXPECT_EQ(rig.console.clears, 0);
}

} // namespace
