// The real entry-printer on a class of a private CUPS daemon: the test queue and a second one
// as its members, each stopped or refusing jobs as a case has it.
#include "listing_shape.hpp"
#include "private_spooler.hpp"

#include "daemon_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ListingShape;
using namespace std::chrono_literals;

namespace {

constexpr const char* office = "office";
constexpr const char* second = "second";

// Each case gets its own daemon, builds a class of two queues, changes its members' state, then
// runs the printer on the class and compares exit status, screen text and captured bytes. One
// ready member is enough for success; with none the run must end with status 1.
TEST(PrinterOnAClass, IsAsReadyAsItsReadiestMember) {
    std::string reason;
    if (!PrivateSpooler::available(reason)) {
        GTEST_SKIP() << reason;
    }
    struct Case {
        const char* name;
        // Each inner vector is one program with its arguments; an empty list leaves both members
        // ready.
        std::vector<std::vector<std::string>> commands; // each member's state, made after the class
        const char* message;
        int exitStatus;
    };
    const Case cases[] = {
        {"both members ready", {}, "Printer status = 90\n", 0},
        {"one member stopped", {{"/usr/sbin/cupsdisable", PrivateSpooler::queue}}, "Printer status = 90\n", 0},
        {"all members stopped",
         {{"/usr/sbin/cupsdisable", PrivateSpooler::queue}, {"/usr/sbin/cupsdisable", second}},
         "I\\O error\n",
         1},
        {"all members refusing jobs", {{"/usr/sbin/cupsreject", PrivateSpooler::queue, second}}, "I\\O error\n", 1},
    };
    ScratchDirectory data{"printer-data"};
    data.write("VERANTIS", entryBytes(sampleEntries(5)));
    // Opened to every account below, so the backend can create its file here whichever user it
    // runs as.
    ScratchDirectory secondPaper{"second-paper"};
    ::chmod(secondPaper.path().c_str(), 01777);
    int number = 0;
    for (const Case& c : cases) {
        // A new file for each case, so bytes from an earlier case can't count towards this one.
        const std::string paper = (secondPaper / ("case" + std::to_string(++number))).string();
        PrivateSpooler spooler;
        ASSERT_TRUE(spooler.start());
        // Order matters: the second queue must exist before it joins, and the first join creates
        // the class. A new class starts stopped and rejecting, hence the last two commands.
        std::vector<std::vector<std::string>> commands{
            {"/usr/sbin/lpadmin", "-p", second, "-E", "-v", "capture:" + paper},
            {"/usr/sbin/lpadmin", "-p", PrivateSpooler::queue, "-c", office},
            {"/usr/sbin/lpadmin", "-p", second, "-c", office},
            {"/usr/sbin/cupsenable", office},
            {"/usr/sbin/cupsaccept", office},
        };
        // Run last, so the class itself stays enabled and accepting and only its members differ.
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        for (const std::vector<std::string>& command : commands) {
            const ChildResult made = spooler.runClient(command);
            ASSERT_EQ(made.exitStatus(), 0) << c.name << ": " << command[0] << " " << describe(made);
        }
        const ChildResult run =
            runChild({.command = {ENTRY_PRINTER},
                      .directory = data.path(),
                      .environment = withVariables(spooler.clientEnvironment(), {std::string("PRINTER=") + office})});
        EXPECT_EQ(run.exitStatus(), c.exitStatus) << c.name << ": " << describe(run);
        // Only the start is compared, because a successful run goes on to show the listing.
        EXPECT_TRUE(run.output.starts_with(std::string("The number of entries is 5\n") + c.message))
            << c.name << ": " << run.output;
        EXPECT_EQ(run.errors, "") << c.name;
        // A job the class took is printed whole by one member; none is made where none can print.
        const auto printed = [&] { return spooler.captured() + readFile(paper).value_or(""); };
        if (c.exitStatus == 0) {
            // Five entries make 116 bytes: a 76-byte header and a row of 5 + 5 * 7 = 40. Either
            // member may take the job, so both captures are added together.
            EXPECT_TRUE(waitFor([&] { return printed().size() == 116; }, 20s)) << c.name << ": " << printed().size();
        } else {
            EXPECT_EQ(run.output.find("Printer status"), std::string::npos) << c.name;
        }
        EXPECT_EQ(printed().size(), c.exitStatus == 0 ? 116U : 0U) << c.name;
    }
}

} // namespace
