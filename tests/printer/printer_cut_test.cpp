// The real entry-printer, run as a local user in a network namespace of the test's own, on a
// spooler in another, reached over a veth pair: a rule in the spooler's namespace drops the
// client's packets of a connection after its first bytes, so the listing is cut in transit
// and its rest never comes, as on a network that fails mid-job. Whatever the cut, the run
// says status 0 only when the printer got the whole listing, and else reports the cut with
// status 2 and leaves no job behind. Each row also runs lp on the same set-up, for the record.
#include "listing_shape.hpp"
#include "network_namespaces.hpp"
#include "private_spooler.hpp"
#include "test_user.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <sys/stat.h>

using namespace ListingShape;
using namespace std::chrono_literals;

namespace {

constexpr int spoolerPort = 631; // in the server's namespace, which nothing else shares
constexpr int entries = 1000;
constexpr auto killedAfter = 30s;
constexpr auto lpKilledAfter = 6s;

struct CutRow {
    const char* name;
    std::size_t cutAfter;                   // bytes of a connection, headers included; NamespacePair::noCut for none
    std::vector<std::string> serverLines{}; // further cupsd.conf directives
};

void PrintTo(const CutRow& row, std::ostream* out) { *out << row.name; }

class ListingCutInTransit : public ::testing::TestWithParam<CutRow> {
protected:
    void SetUp() override {
        std::string reason;
        if (!PrivateSpooler::available(reason) || !TestUser::available(reason) || !NamespacePair::available(reason)) {
            GTEST_SKIP() << reason;
        }
        ::chmod(data.path().c_str(), 0755);
        ASSERT_TRUE(network.make());
        QueueSetup setup;
        setup.networkNamespace = network.server();
        setup.serverLines = {"Listen " + network.serverAddress() + ":" + std::to_string(spoolerPort), "<Location />",
                             "Order allow,deny", "Allow all", "</Location>"};
        ASSERT_TRUE(spooler.start(setup));
        // A queue is seen from another host only where it is shared.
        const ChildResult shared =
            spooler.runClient({"/usr/sbin/lpadmin", "-p", PrivateSpooler::queue, "-o", "printer-is-shared=true"});
        ASSERT_EQ(shared.exitStatus(), 0) << describe(shared);
        ASSERT_TRUE(network.cutAfter(GetParam().cutAfter, spoolerPort));
        ASSERT_TRUE(user.make(spooler.home()));
    }

    // Runs the program as the user in the client's namespace, the spooler named by address.
    [[nodiscard]] ChildResult runAsUser(const std::vector<std::string>& program,
                                        std::chrono::milliseconds timeout = killedAfter) const {
        const std::string server = network.serverAddress() + ":" + std::to_string(spoolerPort);
        return runChild(
            {.command = network.inClient(user.running(program)),
             .directory = data.path(),
             .environment = withVariables(spooler.clientEnvironment(), {"CUPS_SERVER=" + server, "PRINTER=capture"}),
             .timeout = timeout});
    }

    // Members go in reverse: the daemon ends before its namespace is removed.
    ScratchDirectory data{"printer-cut"};
    NamespacePair network;
    PrivateSpooler spooler;
    TestUser user;
};

TEST_P(ListingCutInTransit, IsReportedAndNeverPrintsAsTheListing) {
    const CutRow& row = GetParam();
    const Size& size = sizes[6];
    ASSERT_EQ(size.entries, entries);
    data.write("VERANTIS", entryBytes(sampleEntries(entries)));
    ::chmod((data / "VERANTIS").c_str(), 0644);

    const auto started = std::chrono::steady_clock::now();
    const ChildResult run = runAsUser({ENTRY_PRINTER});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::size_t sent = network.counted();
    const ::testing::AssertionResult idle = spooler.waitUntilIdle();
    const std::string paper = spooler.captured();
    const std::string report = describe(run) + "\nthe spooler's log:\n" + spooler.log();
    std::cout << "entry-printer: status " << run.exitStatus() << " in " << took.count() << " ms, \"" << run.errors
              << "\"; the printer got " << paper.size() << " of " << size.bytes
              << " bytes; the client's packets to it held " << sent << " bytes\n";

    if (row.cutAfter == NamespacePair::noCut) {
        ASSERT_EQ(run.exitStatus(), 0) << report;
        EXPECT_EQ(run.errors, "") << report;
        expectListing(size, paper, run.output);
    } else {
        EXPECT_EQ(run.exitStatus(), 2) << "the cut is not reported: " << report;
        EXPECT_LT(paper.size(), size.bytes) << report;
        const std::string where = "entry-printer: " + network.serverAddress() + ":" + std::to_string(spoolerPort);
        EXPECT_TRUE(run.errors.starts_with(where)) << report;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << report;
        EXPECT_TRUE(idle) << "the job stays in the queue: " << report;
    }
    EXPECT_TRUE(run.exitStatus() != 0 || paper.size() == size.bytes) << "status 0 for a listing cut short: " << report;
    ASSERT_TRUE(spooler.cancelJobs());

    // lp of a text as long as the listing, on the same set-up.
    std::string note;
    while (note.size() < size.bytes) {
        note += "a line of a note as long as the listing\n";
    }
    data.write("note", note);
    ::chmod((data / "note").c_str(), 0644);
    // lp has no bound of its own: one that still waits for its answer is ended.
    const ChildResult lp = runAsUser({"/usr/bin/lp", (data / "note").string()}, lpKilledAfter);
    if (lp.exitStatus() == 0) {
        EXPECT_TRUE(spooler.waitUntilIdle());
    }
    std::cout << "lp on the same set-up: status " << lp.exitStatus() << ", \"" << lp.errors << "\"; the printer got "
              << spooler.captured().size() - paper.size() << " of " << note.size() << " bytes\n";
}

// Each cut falls within the listing, which the run sends after its requests, in one write;
// the row without a cut shows how many bytes the whole run takes.
const CutRow rows[] = {
    {.name = "NoCut", .cutAfter = NamespacePair::noCut},
    {.name = "CutAfterAKilobyte", .cutAfter = 3800},
    {.name = "CutBeforeTheMiddle", .cutAfter = 5800},
    {.name = "CutPastTheMiddle", .cutAfter = 7900},
    {.name = "CutInTheLastThird", .cutAfter = 9500},
    {.name = "CutInTheLastKilobyte", .cutAfter = 10200},
    // The spooler gives the rest up before the run does.
    {.name = "CutAndTheSpoolersTimeoutFirst", .cutAfter = 5800, .serverLines = {"Timeout 3"}},
};

INSTANTIATE_TEST_SUITE_P(Cuts, ListingCutInTransit, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<CutRow>& row) { return std::string(row.param.name); });

} // namespace
