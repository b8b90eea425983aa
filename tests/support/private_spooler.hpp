#pragma once

#include "child_process.hpp"
#include "ipp_everywhere_printer.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// What the test queue prints on: the capture backend without a driver (raw), the capture
// backend behind the Generic PDF printer's driver of cups-filters, or a driverless IPP
// Everywhere printer (ippeveprinter) that takes PDF.
enum class Driver { none, pdf, driverless };

// How the test queue stands when the spooler starts.
struct QueueSetup {
    Driver driver = Driver::none;
    const char* pageSize = "Letter";      // the PDF printer's default paper
    std::vector<std::string> userOptions; // the user's lpoptions for the queue, as "media=A4"
    bool serverDefault = true;            // the server's default destination
    bool stopped = false;                 // printer-state 5, as cupsdisable leaves it
    bool accepting = true;                // printer-is-accepting-jobs
    std::vector<std::string> serverLines; // further cupsd.conf directives
    std::vector<std::string> policyLines; // further sections of the default policy, before <Limit All>
    int port = 0;                 // when set, it also listens on 127.0.0.1 and [::1] (where this machine has it) on it
    std::string networkNamespace; // when set, the daemon runs in this one (ip netns), entered before it starts
};

// A CUPS daemon of the test's own: its tree in a temporary directory, listening on a unix
// socket there, with one queue whose backend appends each job's bytes to a capture file, or
// that prints on a driverless printer which keeps them.
// Clients reach it through clientEnvironment(), which also keeps the machine's own lpoptions
// and client.conf out. The daemon is stopped by its pid when the object goes, and it is told
// to end when the test process dies first.
class PrivateSpooler {
public:
    static constexpr const char* queue = "capture";

    PrivateSpooler() = default;
    PrivateSpooler(const PrivateSpooler&) = delete;
    PrivateSpooler& operator=(const PrivateSpooler&) = delete;
    ~PrivateSpooler() { stop(); }

    // Whether this machine can run one: cupsd runs its jobs as lp and needs root for that.
    [[nodiscard]] static bool available(std::string& reason);
    // And for a queue with this driver: the filters, or the driverless printer.
    [[nodiscard]] static bool available(Driver driver, std::string& reason);

    // Writes the configuration and starts the daemon; ready once the queue answers.
    [[nodiscard]] ::testing::AssertionResult start(const QueueSetup& setup = {});

    // Asks the daemon to end and waits for it; kills it when it does not end in time.
    void stop();

    // Ends the daemon at once, as a crash would.
    void kill();

    // Stops the daemon (SIGSTOP) or lets it go on: while stopped it keeps its connections
    // and answers nothing.
    void hold(bool held) const;

    // The socket the daemon listens on.
    [[nodiscard]] std::string socket() const { return at("cups.sock").string(); }

    // Where it listens on TCP, as "127.0.0.1:PORT"; set up with QueueSetup::port.
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(tcpPort); }

    // The home folder of clientEnvironment(), and its CUPS_SERVERROOT (the daemon's own folder).
    [[nodiscard]] std::filesystem::path home() const { return at("home"); }
    [[nodiscard]] std::filesystem::path serverRoot() const { return at("conf"); }

    // Adds a raw queue whose backend captures into a file of its own, enabled and accepting.
    [[nodiscard]] ::testing::AssertionResult addQueue(const std::string& name) const;

    // CUPS_SERVER and the variables that keep the machine's client settings out; no PRINTER.
    [[nodiscard]] std::vector<std::string> clientEnvironment() const;

    // Runs a client program (lp, cupsdisable, ...) against this daemon.
    [[nodiscard]] ChildResult runClient(const std::vector<std::string>& command) const;

    // The bytes the printer has received, every job's in turn.
    [[nodiscard]] std::string captured() const;
    // The same for a queue of addQueue().
    [[nodiscard]] std::string captured(const std::string& name) const;

    // The copies and the options the backend was given for each job, a line a job.
    [[nodiscard]] std::string jobArguments() const;

    // Makes the backend report these state reasons (keywords parted by commas) with every
    // later job.
    void reportReason(const std::string& keyword) const;

    // While held, a job that reaches the backend waits there, keeping the printer busy.
    void holdJobs(bool held) const;

    // Cancels every pending or printing job of the queue, as an administrator would, in one
    // request and without starting a program. False when the daemon refused.
    [[nodiscard]] bool cancelJobs() const;

    // Every job the daemon knows of, finished ones included; -1 when it can't be asked.
    [[nodiscard]] int jobCount() const;

    // Waits until no job of any queue is pending or printing.
    [[nodiscard]] ::testing::AssertionResult waitUntilIdle() const;

    // Waits until the queue shows this printer-state (3 idle, 4 processing, 5 stopped).
    [[nodiscard]] ::testing::AssertionResult waitForPrinterState(int state) const;

    // Waits until the queue's printer-state-reasons hold keyword.
    [[nodiscard]] ::testing::AssertionResult waitForReason(const std::string& keyword) const;

    // The queue's PPD: the driver's, or the one made for the driverless printer.
    [[nodiscard]] std::string queuePpd() const;

    // The daemon's error log, to show with a failure.
    [[nodiscard]] std::string log() const;

private:
    [[nodiscard]] std::filesystem::path at(const std::string& name) const { return tree->path() / name; }
    [[nodiscard]] std::filesystem::path captureFile() const { return at("capture/listing"); }
    [[nodiscard]] std::string destinationOption(const char* name) const;
    [[nodiscard]] ::testing::AssertionResult addDriver(const QueueSetup& setup);

    std::unique_ptr<ScratchDirectory> tree;
    pid_t daemon = -1;
    IppEverywherePrinter networkPrinter;
    bool driverless = false;
    int tcpPort = 0;
};
