#include "printer/print_run.hpp"

#include "platform/diagnostic.hpp"
#include "platform/outside_text.hpp"
#include "printer/page_geometry.hpp"
#include "store/entry_file.hpp"

#include <array>

// The printer's problems carry the spooler's texts (its messages, a printer's name), which
// reach the terminal only as outsideText shows them.
void PrinterIo::report(const char* object, const char* reason) const {
    write.flush();
    std::array<char, 1200> objectRoom{};
    std::array<char, 2048> reasonRoom{};
    reportProblem(printerName, outsideText(object, objectRoom), outsideText(reason, reasonRoom));
}

namespace {

// The message for the first fault of the status, in the order the bits are tested.
const char* faultMessage(std::uint16_t status) {
    // With timeOut and outOfPaper both set, only Device time out is named.
    if ((status & PrinterStatus::timeOut) != 0) {
        return "Device time out\n";
    }
    if ((status & PrinterStatus::ioError) != 0) {
        return "I\\O error\n";
    }
    if ((status & PrinterStatus::outOfPaper) != 0) {
        return "Out of paper\n";
    }
    return nullptr;
}

void announceWait() { reportProblem(printerName, EntryFile::fileName, "waiting for another run"); }

} // namespace

ExitStatus runPrinter(const PrinterIo& io) {
    EntryFile file;
    file.announceWaitsWith(announceWait);
    if (file.openForReading().failed()) {
        io.write("File does not exist\n");
        return ExitStatus::refused;
    }
    EntryList list;
    if (const SysStatus status = file.load(list); status.failed()) {
        reportFailure(printerName, EntryFile::fileName, status);
        return ExitStatus::failed;
    }
    io.write("The number of entries is %d\n", list.count);

    const std::uint16_t status = io.port.readStatus();
    if (const char* fault = faultMessage(status); fault != nullptr) {
        io.write("%s", fault);
        if (const PortProblem cause = io.port.problem(); cause.present()) {
            io.report(cause.object, cause.reason);
        }
        return ExitStatus::refused;
    }
    io.write("Printer status = %x\n", status);

    // A job the printer refuses takes no row: the screen keeps the count and the status.
    const PageOptions page = pageOptions(io.port.readPaper());
    if (const PortProblem refused = io.port.startJob(page.list(), listingLength(list.count)); refused.present()) {
        io.report(refused.object, refused.reason);
        return ExitStatus::failed;
    }
    printListing(io, list);
    if (const PortProblem lost = io.port.finishJob(); lost.present()) {
        io.report(lost.object, lost.reason);
        return ExitStatus::failed;
    }
    return ExitStatus::done;
}
