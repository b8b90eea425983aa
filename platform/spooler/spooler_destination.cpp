#include "spooler_destination.hpp"

#include "cups_paper.hpp"
#include "cups_requests.hpp"
#include "every_reason.hpp"
#include "spooler_status.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include <cups/cups.h>

namespace {

constexpr std::uint16_t faultBits = PrinterStatus::timeOut | PrinterStatus::ioError | PrinterStatus::outOfPaper;
// Members asked for at most: more than any office's class holds.
constexpr int memberLimit = 64;

const char* optionOf(const cups_dest_t& destination, const char* name) {
    return cupsGetOption(name, destination.num_options, destination.options);
}

int integerOption(const cups_dest_t& destination, const char* name, int otherwise) {
    const char* value = optionOf(destination, name);
    return value != nullptr ? static_cast<int>(std::strtol(value, nullptr, 10)) : otherwise;
}

// The destination of the name (the default for none), found within one bound.
cups_dest_t* namedDestination(SpoolerConnection& spooler, const char* name) {
    const SpoolerConnection::Bound bound(spooler);
    return cupsGetNamedDest(spooler.http(), name, nullptr);
}

// The destination's state as its own answer gives it, with the faults of reasons read apart.
std::uint16_t stateOf(const cups_dest_t& destination, std::uint16_t reasonFaults) {
    const char* accepting = optionOf(destination, "printer-is-accepting-jobs");
    const char* reasons = optionOf(destination, "printer-state-reasons");
    return statusByte({.found = true,
                       .printerState = integerOption(destination, "printer-state", IPP_PSTATE_IDLE),
                       .acceptingJobs = accepting == nullptr || std::strcmp(accepting, "false") != 0,
                       .reasons = reasons != nullptr ? reasons : "none",
                       .reasonFaults = reasonFaults});
}

} // namespace

SpoolerDestination::~SpoolerDestination() { cupsFreeDests(destination != nullptr ? 1 : 0, destination); }

const char* SpoolerDestination::name() const { return destination->name; }

const char* SpoolerDestination::uri() const { return optionOf(*destination, "printer-uri-supported"); }

std::span<const cups_option_t> SpoolerDestination::options() const {
    return {destination->options, static_cast<std::size_t>(destination->num_options)};
}

std::uint16_t SpoolerDestination::unreached() {
    unreachable.keep(spooler.server(), spooler.cause());
    return statusByte({});
}

std::uint16_t SpoolerDestination::readStatus() {
    if (spooler.http() == nullptr && !spooler.open()) {
        return unreached();
    }
    if (destination == nullptr) {
        destination = namedDestination(spooler, nullptr);
        if (destination == nullptr || spooler.timedOut()) {
            return unreached();
        }
    }
    std::uint16_t status = 0;
    if (!statusOf(*destination, status)) {
        return unreached();
    }
    if ((integerOption(*destination, "printer-type", 0) & CUPS_PRINTER_CLASS) != 0 && (status & faultBits) == 0) {
        status = membersStatus(status);
    }
    if ((status & faultBits) != 0) {
        return status;
    }
    const char* printerUri = uri();
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    int port = 0;
    if (printerUri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, printerUri, scheme.data(), static_cast<int>(scheme.size()), user.data(),
                        static_cast<int>(user.size()), host.data(), static_cast<int>(host.size()), &port, path.data(),
                        static_cast<int>(path.size())) < HTTP_URI_STATUS_OK) {
        unreachable.keep(destination->name, "The spooler gave the printer no address");
        return statusByte({});
    }
    // A queue that says it prints on no size of paper (a raw one) is not asked for its paper.
    constexpr int paperSizes = CUPS_PRINTER_SMALL | CUPS_PRINTER_MEDIUM | CUPS_PRINTER_LARGE | CUPS_PRINTER_VARIABLE;
    if ((integerOption(*destination, "printer-type", 0) & paperSizes) != 0 && !readPaper(printerUri)) {
        return unreached();
    }
    return status;
}

// The queue's default, and the sizes of them all where the user picked one.
bool SpoolerDestination::readPaper(const char* printerUri) {
    const char* picked = optionOf(*destination, "media");
    ipp_t* answer = spooler.ask(paperRequest(printerUri, picked != nullptr), path.data());
    if (answer == nullptr) {
        return false;
    }
    media = paperOf(answer, picked);
    ippDelete(answer);
    return true;
}

// A class prints on whichever member can: it is ready while one is, else it has the faults
// of all of them. A class with no members can print on none.
std::uint16_t SpoolerDestination::membersStatus(std::uint16_t own) {
    const char* printerUri = uri();
    if (printerUri == nullptr) {
        return own;
    }
    ipp_t* answer = spooler.ask(memberNamesRequest(printerUri), "/");
    if (answer == nullptr) {
        return unreached();
    }
    ipp_attribute_t* names = ippFindAttribute(answer, "member-names", IPP_TAG_NAME);
    std::uint16_t faults = names == nullptr ? PrinterStatus::ioError : 0;
    bool ready = false;
    for (int at = 0; names != nullptr && at < ippGetCount(names) && at < memberLimit && !ready; ++at) {
        cups_dest_t* member = namedDestination(spooler, ippGetString(names, at, nullptr));
        std::uint16_t status = PrinterStatus::timeOut;
        const bool heard = !spooler.timedOut() && (member == nullptr || statusOf(*member, status));
        cupsFreeDests(member != nullptr ? 1 : 0, member);
        if (!heard) {
            ippDelete(answer);
            return unreached();
        }
        ready = (status & faultBits) == 0;
        faults |= status & faultBits;
    }
    ippDelete(answer);
    return ready ? own : faults;
}

// The printer's state; where the text of its reasons may have been cut, with every value of
// them. False when the spooler did not answer.
bool SpoolerDestination::statusOf(const cups_dest_t& printer, std::uint16_t& status) {
    std::uint16_t faults = 0;
    const char* printerUri = optionOf(printer, "printer-uri-supported");
    if (mayBeCut(optionOf(printer, "printer-state-reasons")) && printerUri != nullptr &&
        !everyReasonBits(spooler, printerUri, "/", faults)) {
        return false;
    }
    status = stateOf(printer, faults);
    return true;
}
