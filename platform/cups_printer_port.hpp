#pragma once

#include "printer_port.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

using http_t = struct _http_s; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): libcups names it so
using cups_dest_t = struct cups_dest_s;

// The user's default printer as the CUPS spooler chooses it for lp (LPDEST, PRINTER, the
// lpoptions default, then the server's default). The listing goes out as one raw job,
// created with the first byte and handed over a line at a time, so that a line is with the
// spooler when sendByte returns its line feed. A failure while sending is kept until
// finishJob, which also cancels a job that can't be finished.
class CupsPrinterPort final : public PrinterPort {
public:
    CupsPrinterPort() = default;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;
    ~CupsPrinterPort();

    [[nodiscard]] std::uint16_t readStatus() override;
    std::uint16_t sendByte(std::uint8_t byte) override;
    [[nodiscard]] PortProblem finishJob() override;
    [[nodiscard]] PortProblem problem() const override { return unreachable; }

private:
    enum class Job { none, sending, failed, finished };

    void startJob();
    void sendLine();
    [[nodiscard]] PortProblem keep(const char* object, const char* reason);
    void fail(const char* reason);
    void cancelJob();

    http_t* http = nullptr;
    cups_dest_t* destination = nullptr;
    Job job = Job::none;
    int jobId = 0;
    std::array<char, 128> line{};
    std::size_t lineLength = 0;
    PortProblem unreachable;
    PortProblem failure;
    std::array<char, 256> problemObject{};
    std::array<char, 512> problemReason{};
};
