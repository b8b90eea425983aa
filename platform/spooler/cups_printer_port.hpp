#pragma once

#include "lp_destination.hpp"
#include "platform/printer_port.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

using http_t = struct _http_s; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): libcups names it so
using ipp_t = struct _ipp_s;   // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): as above

// The user's default printer as the CUPS spooler chooses it for lp (LPDEST, PRINTER, the
// lpoptions default, then the server's default). readStatus asks for the destination's state and
// its paper in one request; the listing goes out as one job of plain text with the options given
// and the user's own for the printer, created with the first byte. Its bytes are handed over as
// the handover given says; all of them before finishJob returns. A failure while sending is kept
// until finishJob, which also cancels a job that can't be finished. Every request is given up
// when the spooler does not answer in 10 s.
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
    void setJobOptions(std::span<const JobOption> given) override;
    std::uint16_t sendByte(std::uint8_t byte) override;
    [[nodiscard]] PortProblem finishJob() override;
    [[nodiscard]] PortProblem problem() const override { return unreachable.problem(); }

private:
    enum class Job { none, sending, failed, finished };

    // A problem in storage of its own: the spooler's message lives only until its next call.
    class KeptProblem {
    public:
        void keep(const char* objectText, const char* reasonText) {
            std::snprintf(object.data(), object.size(), "%s", objectText);
            std::snprintf(reason.data(), reason.size(), "%s", reasonText);
            kept = true;
        }
        void clear() { kept = false; }
        [[nodiscard]] PortProblem problem() const {
            return kept ? PortProblem{object.data(), reason.data()} : PortProblem{};
        }

    private:
        bool kept = false;
        std::array<char, 256> object{};
        std::array<char, 512> reason{};
    };

    static int onTimeout(http_t* connection, void* port);
    [[nodiscard]] std::uint16_t statusOf(ipp_t* answer);
    void startJob();
    void sendLine(bool last);
    void endJob(ipp_t* answer);
    void fail(const char* reason);

    Handover handover;
    http_t* http = nullptr;
    LpDestination destination;
    bool found = false; // the destination answered readStatus
    std::array<char, 1024> printerUri{};
    std::array<char, 1024> resource{};
    PaperMedia paper;
    cups_option_t* options = nullptr;
    int optionCount = 0;
    bool timedOut = false;
    Job job = Job::none;
    int jobId = 0;
    std::array<char, 128> line{};
    std::size_t lineLength = 0;
    KeptProblem unreachable;
    KeptProblem failure;
};
