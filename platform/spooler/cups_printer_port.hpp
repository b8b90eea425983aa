#pragma once

#include "platform/printer_port.hpp"
#include "spooler_connection.hpp"
#include "spooler_destination.hpp"
#include "spooler_job.hpp"
#include "spooler_password.hpp"

#include <cstddef>
#include <cstdint>

// The printer behind PrinterPort: the destination that lp would print on (see
// spooler_destination.hpp) and one job there (spooler_job.hpp), on one connection to the
// spooler whose every request is bounded (spooler_connection.hpp). A password the spooler
// asks for is asked on the terminal, and forgotten once the job is answered.
class CupsPrinterPort final : public PrinterPort {
public:
    using Handover = SpoolerJob::Handover;

    // The job's bytes are handed to the spooler as the handover given says.
    explicit CupsPrinterPort(Handover given) : job(spooler, destination, password, given) {}

    [[nodiscard]] std::uint16_t readStatus() override {
        password.listen();
        return destination.readStatus();
    }
    [[nodiscard]] PaperMedia readPaper() override { return destination.paper(); }
    [[nodiscard]] PortProblem startJob(std::span<const JobOption> given, std::size_t length) override {
        return job.start(given, length);
    }
    std::uint16_t sendByte(std::uint8_t byte) override {
        return job.add(byte) ? static_cast<std::uint16_t>(PrinterStatus::notBusy | PrinterStatus::selected)
                             : PrinterStatus::ioError;
    }
    [[nodiscard]] PortProblem finishJob() override {
        const PortProblem lost = job.finish();
        password.forget();
        return lost;
    }
    [[nodiscard]] PortProblem problem() const override { return destination.problem(); }

private:
    // Declared in the order they are needed, so that they end in the reverse: a job left
    // unfinished is cancelled while its destination is known, and the password is forgotten
    // before the connection is closed.
    SpoolerConnection spooler;
    SpoolerPassword password{spooler};
    SpoolerDestination destination{spooler};
    SpoolerJob job;
};
