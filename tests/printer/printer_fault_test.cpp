// The real entry-printer against a private CUPS daemon whose spooler fails during the job: a
// traced run holds back one of its writes to the spooler for a moment, and the fault is made
// during that pause, so each fault meets the job at a known point.
#include "listing_shape.hpp"
#include "private_spooler.hpp"

#include "daemon_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace ListingShape;
using namespace std::chrono_literals;

namespace {

constexpr const char* strace = STRACE;
// How long a held-back write waits: long enough to make the fault in, short of the second
// after which cupsd takes a document whose data stops coming as ended.
constexpr auto pause = 900ms;

enum class Fault {
    none,      // the pause alone
    silent,    // the daemon stopped: it keeps the connection and never answers
    cancelled, // an administrator cancels the queue's jobs
    killed,    // the daemon ends at once, as a crash would, leaving its socket behind
};

// Where the job is when the fault comes.
enum class Moment {
    jobCreation, // the request that creates the job, after the printer's state and paper
    // The chunk header before row 51 of the listing: cupsd waits for a chunk's data inside
    // its read, answering no one else, but between chunks it takes other requests.
    midDocument,
    lastWrite, // the end of the document, every row already written
};

struct FaultCase {
    const char* name;
    Fault fault;
    Moment moment;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The sendto calls of an strace log, in order, the last one perhaps still unfinished.
std::vector<std::string> sendCalls(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" sendto(") != std::string::npos) {
            calls.push_back(line);
        }
    }
    return calls;
}

// The write (counted from 1) at the moment, among the sendto calls of an undisturbed run
// traced with -xx; 0 when there is none.
int writeAt(const std::vector<std::string>& calls, Moment moment) {
    const std::string post = "\\x50\\x4f\\x53\\x54\\x20"; // "POST "
    std::string row51;                                    // "\n  51"
    for (const char c : std::string("\n  51")) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        row51 += hex;
    }
    // The job is created by the last request but one; the last sends its document.
    std::vector<int> requests;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const std::string& call = calls[at];
        if (call.find(", \"" + post) != std::string::npos) {
            requests.push_back(static_cast<int>(at + 1));
        }
        if (moment == Moment::midDocument && call.find(row51) != std::string::npos) {
            return static_cast<int>(at);
        }
    }
    if (moment == Moment::jobCreation) {
        return requests.size() >= 2 ? requests[requests.size() - 2] : 0;
    }
    return moment == Moment::lastWrite ? static_cast<int>(calls.size()) : 0;
}

class SpoolerFaultInTheJob : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        std::string reason;
        if (!PrivateSpooler::available(reason)) {
            GTEST_SKIP() << reason;
        }
        if (runChild({.command = {strace, "-o", "/dev/null", "/bin/true"},
                      .directory = data.path(),
                      .environment = std::vector<std::string>{}})
                .exitStatus() != 0) {
            GTEST_SKIP() << "strace can't trace here";
        }
    }

    // strace's arguments for a run of entry-printer that logs its writes to the spooler.
    [[nodiscard]] std::vector<std::string> traced(const std::string& log,
                                                  const std::vector<std::string>& more = {}) const {
        std::vector<std::string> command{strace, "-f",           "-qq", "-xx",         "-s", "100000",
                                         "-e",   "trace=sendto", "-e",  "signal=none", "-o", (data / log).string()};
        command.insert(command.end(), more.begin(), more.end());
        command.emplace_back(ENTRY_PRINTER);
        return command;
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        // No leak check under ptrace.
        return withVariables(spooler.clientEnvironment(),
                             {std::string("PRINTER=") + PrivateSpooler::queue, "ASAN_OPTIONS=detect_leaks=0"});
    }

    ScratchDirectory data{"printer-data"};
    PrivateSpooler spooler;
};

TEST_P(SpoolerFaultInTheJob, EndsWithinTheBoundAndSaysWhetherTheSpoolerHasTheJob) {
    const FaultCase& c = GetParam();
    ASSERT_TRUE(spooler.start());
    data.write("VERANTIS", entryBytes(sampleEntries(1000)));

    // An undisturbed run shows which write is the moment's.
    const ChildResult plain =
        runChild({.command = traced("plain"), .directory = data.path(), .environment = environment()});
    ASSERT_EQ(plain.exitStatus(), 0) << describe(plain);
    ASSERT_TRUE(spooler.waitUntilIdle());
    const std::size_t before = spooler.captured().size();
    const int write = writeAt(sendCalls(readFile(data / "plain").value_or("")), c.moment);
    ASSERT_GT(write, 0) << readFile(data / "plain").value_or("");

    ChildProcess run({.command = traced("held", {"-e", "inject=sendto:delay_enter=" +
                                                           std::to_string(std::chrono::microseconds(pause).count()) +
                                                           ":when=" + std::to_string(write)}),
                      .directory = data.path(),
                      .environment = environment(),
                      .timeout = 40s});
    // strace logs a call as it enters it, so the held-back write shows while it waits.
    ASSERT_TRUE(
        waitFor([&] { return sendCalls(readFile(data / "held").value_or("")).size() >= std::size_t(write); }, 10s));
    const auto seenAt = std::chrono::steady_clock::now();
    if (c.fault == Fault::silent) {
        spooler.hold(true);
    } else if (c.fault == Fault::cancelled) {
        ASSERT_TRUE(spooler.cancelJobs()) << spooler.log();
    } else if (c.fault == Fault::killed) {
        spooler.kill();
    }
    const auto faulted = std::chrono::steady_clock::now();
    // A fault that came after the pause met the job at another moment: no finding.
    ASSERT_LT(faulted - seenAt, pause) << "the fault came too late, the machine is too busy";
    const ChildResult result = run.finish();
    const auto waited = std::chrono::steady_clock::now() - faulted;
    spooler.hold(false);

    // A job that was never created shows no row; else the screen shows the whole listing
    // whatever became of the job.
    const bool created = c.moment != Moment::jobCreation;
    EXPECT_EQ(linesOf(result.output).size(), created ? 2U + 1U + 100U : 2U) << describe(result);
    // The answer's bound, then the bound of the fresh connection the job is asked for on.
    EXPECT_LT(waited, c.fault == Fault::silent && created ? 25s : 20s);
    if (c.fault != Fault::killed) {
        ASSERT_TRUE(spooler.waitUntilIdle());
    }
    const std::string printed = spooler.captured().substr(before);
    switch (c.fault) {
    case Fault::none:
        EXPECT_EQ(result.exitStatus(), 0) << describe(result);
        EXPECT_EQ(result.errors, "");
        expectListing(sizes[6], printed, result.output);
        break;
    case Fault::silent:
        EXPECT_EQ(result.exitStatus(), 2) << describe(result);
        // Once every row is in the connection, the spooler may still take the job when it wakes.
        EXPECT_EQ(result.errors, "entry-printer: " + spooler.socket() + ": The spooler did not answer in 10 seconds" +
                                     (created ? "; the job may have printed\n" : "\n"));
        break;
    case Fault::cancelled:
        EXPECT_EQ(result.exitStatus(), 2) << describe(result);
        EXPECT_EQ(result.errors, std::string("entry-printer: ") + PrivateSpooler::queue + ": the job was cancelled\n");
        EXPECT_EQ(printed, "");
        break;
    case Fault::killed:
        // Nothing is left to take a connection: the refusal is the cause.
        EXPECT_EQ(result.exitStatus(), 2) << describe(result);
        EXPECT_EQ(result.errors, "entry-printer: " + spooler.socket() + ": Connection refused\n");
        EXPECT_EQ(printed, "");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SpoolerFaultInTheJob,
                         ::testing::Values(FaultCase{"PauseAloneInMidDocument", Fault::none, Moment::midDocument},
                                           FaultCase{"SilentWhenTheJobIsCreated", Fault::silent, Moment::jobCreation},
                                           FaultCase{"SilentInMidDocument", Fault::silent, Moment::midDocument},
                                           FaultCase{"SilentAfterTheLastRow", Fault::silent, Moment::lastWrite},
                                           FaultCase{"CancelledInMidDocument", Fault::cancelled, Moment::midDocument},
                                           FaultCase{"KilledWhenTheJobIsCreated", Fault::killed, Moment::jobCreation},
                                           FaultCase{"CancelledAfterTheLastRow", Fault::cancelled, Moment::lastWrite}),
                         [](const ::testing::TestParamInfo<FaultCase>& fault) {
                             return std::string(fault.param.name);
                         });

} // namespace
