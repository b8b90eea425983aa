#pragma once

#include "platform/printer_port.hpp"
#include "spooler_connection.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

using cups_dest_t = struct cups_dest_s;
using cups_option_t = struct cups_option_s;
using ipp_t = struct _ipp_s; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): libcups names it so

// The user's default printer as libcups chooses it for lp (LPDEST, PRINTER, the lpoptions
// default, then the server's default), with its instance and saved options, found on one
// bounded connection (see spooler_connection.hpp). readStatus takes the state from the
// destination's own answer (a class's from its members') and, for a ready one, its paper;
// startJob creates the job with the options given and the destination's own, and starts its
// one document of plain text with its length, so a refusal is known before the first byte
// and a document cut on its way is never the whole one. Its bytes are handed over as the
// handover given says; all of them before finishJob returns. A failure while sending is kept
// until finishJob; a job the run created that does not hold its whole document is cancelled
// on a fresh connection (the spooler may have closed the first, or gone silent on it), with
// bounds of its own: a failure may so take a bound or two more.
// A password the spooler asks for is asked on the terminal.
class CupsPrinterPort final : public PrinterPort {
public:
    enum class Handover {
        eachLine, // a line is with the spooler when sendByte returns its line feed
        whenFull, // the bytes wait in the connection's buffer until it is full or the job ends
    };

    explicit CupsPrinterPort(Handover given) : handover(given) {}
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;
    ~CupsPrinterPort();

    [[nodiscard]] std::uint16_t readStatus() override;
    [[nodiscard]] PaperMedia readPaper() override { return paper; }
    [[nodiscard]] PortProblem startJob(std::span<const JobOption> given, std::size_t length) override;
    std::uint16_t sendByte(std::uint8_t byte) override;
    [[nodiscard]] PortProblem finishJob() override;
    [[nodiscard]] PortProblem problem() const override { return unreachable.problem(); }

private:
    enum class Job { none, sending, failed, finished };
    enum class Held { whole, notWhole, unknown }; // the job, as the spooler holds it

    // A problem in storage of its own: the spooler's message lives only until its next call.
    class KeptProblem {
    public:
        void keep(const char* objectText, const char* reasonText) {
            std::snprintf(object.data(), object.size(), "%s", objectText);
            std::snprintf(reason.data(), reason.size(), "%s", reasonText);
            kept = true;
        }
        [[nodiscard]] PortProblem problem() const {
            return kept ? PortProblem{object.data(), reason.data()} : PortProblem{};
        }

    private:
        bool kept = false;
        std::array<char, 300> object{};
        std::array<char, 512> reason{};
    };

    static const char* onPassword(const char* prompt, http_t* connection, const char* method, const char* resource,
                                  void* port);
    [[nodiscard]] std::uint16_t unreached();
    [[nodiscard]] std::uint16_t membersStatus(std::uint16_t own);
    [[nodiscard]] bool statusOf(const cups_dest_t& printer, std::uint16_t& status);
    void sendLine(bool last);
    void handOver(const char* bytes, std::size_t length, bool flush);
    void endJob(ipp_t* answer);
    [[nodiscard]] Held heldBySpooler(SpoolerConnection& fresh);
    // A refusal is laid at the destination's door, anything else at the spooler's.
    void failOnSpooler();
    void fail(const char* object, const char* reason);
    void failUnanswered();
    void cancelJob(SpoolerConnection& fresh);

    Handover handover;
    SpoolerConnection spooler;
    SpoolerConnection* asking = &spooler; // the connection a password is asked for
    cups_dest_t* destination = nullptr;
    std::array<char, 1024> resource{};
    PaperMedia paper;
    cups_option_t* options = nullptr;
    int optionCount = 0;
    Job job = Job::none;
    int jobId = 0;
    std::array<char, 128> line{};
    std::size_t lineLength = 0;
    // Where nobody watches, the whole listing (at most 7756 bytes) goes in one write.
    std::array<char, 8192> pending{};
    std::size_t pendingLength = 0;
    std::array<char, 256> password{};
    KeptProblem unreachable;
    KeptProblem failure;
};
