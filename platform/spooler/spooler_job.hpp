#pragma once

#include "kept_problem.hpp"
#include "platform/printer_port.hpp"
#include "spooler_connection.hpp"
#include "spooler_destination.hpp"
#include "spooler_password.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One job of plain text on a ready destination, its one document sent with its length, on
// the spooler's connection.
//
//   start(options, length)   once: Create-Job, then Send-Document up to its data
//   add(byte)                exactly length times
//   finish()                 the bytes still held, then the spooler's answer
//
// A job the spooler refuses at start takes no byte, and start's problem says why. A failure
// while sending is kept until finish, which reports it; add then takes no more. Without an
// answer at the end the job is asked for on a fresh connection: one the spooler holds whole
// is done, else the problem says whether it may have printed. A job that does not hold its
// whole document (a failure, or the end of the run before finish) is cancelled on a fresh
// connection, so that a failure may take a bound or two more.
class SpoolerJob {
public:
    enum class Handover {
        eachLine, // a line is with the spooler when add returns its line feed
        whenFull, // the bytes wait in the connection's buffer until it is full or the job ends
    };

    SpoolerJob(SpoolerConnection& connection, const SpoolerDestination& printer, SpoolerPassword& prompt,
               Handover given)
        : spooler(connection), destination(printer), password(prompt), handover(given) {}
    SpoolerJob(const SpoolerJob&) = delete;
    SpoolerJob& operator=(const SpoolerJob&) = delete;
    ~SpoolerJob();

    // The options given go with the job, and the destination's own where the given leave them.
    [[nodiscard]] PortProblem start(std::span<const JobOption> given, std::size_t length);
    // False once the job has failed, or where none was started.
    [[nodiscard]] bool add(std::uint8_t byte);
    [[nodiscard]] PortProblem finish();

private:
    enum class Stage { none, sending, failed, finished };
    enum class Held { whole, notWhole, unknown }; // the job, as the spooler holds it

    void sendLine(bool last);
    void handOver(const char* bytes, std::size_t length, bool flush);
    void endJob(ipp_t* answer);
    [[nodiscard]] Held heldBySpooler(SpoolerConnection& fresh);
    // A refusal is laid at the destination's door, anything else at the spooler's.
    void failOnSpooler();
    void fail(const char* object, const char* reason);
    void failUnanswered();
    void cancelJob(SpoolerConnection& fresh);

    SpoolerConnection& spooler;
    const SpoolerDestination& destination;
    SpoolerPassword& password;
    Handover handover;
    cups_option_t* options = nullptr;
    int optionCount = 0;
    Stage stage = Stage::none;
    int jobId = 0;
    std::array<char, 128> line{};
    std::size_t lineLength = 0;
    // Where nobody watches, the whole listing goes in one write.
    std::array<char, 8192> pending{};
    std::size_t pendingLength = 0;
    KeptProblem failure;
};
