#include "cups_printer_port.hpp"

#include "cups_paper.hpp"
#include "spooler_status.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>

#include <cups/cups.h>

namespace {

constexpr const char* jobTitle = "VERANTIS";
constexpr int answerSeconds = 10;
constexpr const char* noAnswer = "The spooler did not answer in 10 seconds";

std::string_view optionOf(const cups_dest_t& destination, const char* name) {
    const char* value = cupsGetOption(name, destination.num_options, destination.options);
    return value != nullptr ? std::string_view(value) : std::string_view{};
}

int printerStateOf(std::string_view value) {
    int state = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), state);
    return error == std::errc{} && end == value.data() + value.size() ? state : 0;
}

// Why a hand-over to the spooler failed: the connection's own error, else the spooler's
// answer. After a failed write the spooler's last status may still read successful-ok.
const char* causeOf(http_t* http, http_status_t status) {
    if (const int code = httpError(http); code != 0) {
        return std::strerror(code);
    }
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        return cupsLastErrorString();
    }
    return httpStatus(status != HTTP_STATUS_CONTINUE ? status : HTTP_STATUS_ERROR);
}

} // namespace

CupsPrinterPort::~CupsPrinterPort() {
    if (job == Job::sending) {
        cancelJob();
    }
    cupsFreeOptions(optionCount, options);
    cupsFreeDestInfo(info);
    cupsFreeDests(destination != nullptr ? 1 : 0, destination);
    if (http != nullptr) {
        httpClose(http);
    }
}

// Called by libcups when a request has waited its time for the spooler: no more waiting.
int CupsPrinterPort::onTimeout(http_t* /*connection*/, void* port) {
    static_cast<CupsPrinterPort*>(port)->timedOut = true;
    return 0;
}

// Why the last call failed: the spooler's message, or that it did not answer at all.
const char* CupsPrinterPort::lastError() const { return timedOut ? noAnswer : cupsLastErrorString(); }

std::uint16_t CupsPrinterPort::readStatus() {
    // A connection of our own tells a spooler that can't be reached from one without a
    // default destination; on the default connection both read "No default destination".
    if (http == nullptr) {
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, answerSeconds * 1000,
                            nullptr);
        if (http == nullptr) {
            unreachable.keep(cupsServer(), cupsLastErrorString());
            return statusByte({});
        }
        httpSetTimeout(http, answerSeconds, onTimeout, this);
    }
    cupsFreeDests(destination != nullptr ? 1 : 0, destination);
    destination = cupsGetNamedDest(http, nullptr, nullptr);
    if (destination == nullptr) {
        unreachable.keep(cupsServer(), lastError());
        return statusByte({});
    }
    unreachable.clear();
    return statusByte({.found = true,
                       .printerState = printerStateOf(optionOf(*destination, "printer-state")),
                       .acceptingJobs = optionOf(*destination, "printer-is-accepting-jobs") != "false",
                       .reasons = optionOf(*destination, "printer-state-reasons")});
}

PaperMedia CupsPrinterPort::readPaper() {
    if (destination == nullptr) {
        return {};
    }
    // The queue's capabilities are a large answer that libcups reads in small pieces; on a
    // connection with a time-out set it polls before each, which made the run 30 ms against
    // lp's 15 ms on the Generic PDF printer's queue. So they are asked on a connection of
    // their own, which waits libcups' own 60 s.
    http_t* plain =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, answerSeconds * 1000, nullptr);
    if (plain == nullptr) {
        return {};
    }
    info = cupsCopyDestInfo(plain, destination);
    const PaperMedia paper = info != nullptr ? paperOf(plain, destination, info) : PaperMedia{};
    httpClose(plain);
    return paper;
}

void CupsPrinterPort::setJobOptions(std::span<const JobOption> given) {
    for (const JobOption& option : given) {
        optionCount = cupsAddOption(option.name, option.value.data(), optionCount, &options);
    }
}

void CupsPrinterPort::startJob() {
    job = Job::sending;
    // The user's options for the printer go with the job as lp sends them, where ours leave them.
    for (const cups_option_t& option :
         std::span(destination->options, static_cast<std::size_t>(destination->num_options))) {
        if (cupsGetOption(option.name, optionCount, options) == nullptr) {
            optionCount = cupsAddOption(option.name, option.value, optionCount, &options);
        }
    }
    if (info == nullptr) {
        info = cupsCopyDestInfo(http, destination);
    }
    if (info == nullptr || cupsCreateDestJob(http, destination, info, &jobId, jobTitle, optionCount, options) >
                               IPP_STATUS_OK_EVENTS_COMPLETE) {
        fail(lastError());
        return;
    }
    const http_status_t started =
        cupsStartDestDocument(http, destination, info, jobId, jobTitle, CUPS_FORMAT_TEXT, 0, nullptr, 1);
    if (started != HTTP_STATUS_CONTINUE) {
        fail(timedOut ? noAnswer : causeOf(http, started));
    }
    // The lines go out without a poll before each write (a listing fits in the socket's
    // buffer many times over); the spooler's answer at the end is waited for in bounds again.
    httpSetTimeout(http, 0, nullptr, nullptr);
}

// The last call also hands over what waits in the connection's buffer.
void CupsPrinterPort::sendLine(bool last) {
    const std::size_t length = lineLength;
    lineLength = 0;
    if (job != Job::sending || (length == 0 && !last)) {
        return;
    }
    // Small writes wait in the connection's buffer; the flush hands them over now.
    const http_status_t written = length > 0 ? cupsWriteRequestData(http, line.data(), length) : HTTP_STATUS_CONTINUE;
    const bool flush = last || handover == Handover::eachLine;
    if (written != HTTP_STATUS_CONTINUE || (flush && httpFlushWrite(http) < 0)) {
        fail(timedOut ? noAnswer : causeOf(http, written));
    }
}

std::uint16_t CupsPrinterPort::sendByte(std::uint8_t byte) {
    if (job == Job::none && destination != nullptr) {
        startJob();
    }
    // A line of text goes over with its line feed; empty lines wait for the next one.
    const bool endsText = byte == '\n' && lineLength > 0 && line[lineLength - 1] != '\n';
    line[lineLength++] = static_cast<char>(byte);
    if (endsText || lineLength == line.size()) {
        sendLine(false);
    }
    return job == Job::sending ? static_cast<std::uint16_t>(PrinterStatus::notBusy | PrinterStatus::selected)
                               : PrinterStatus::ioError;
}

PortProblem CupsPrinterPort::finishJob() {
    if (job == Job::sending) {
        httpSetTimeout(http, answerSeconds, onTimeout, this);
    }
    // What waits in the buffer goes out here, in bounds, so that a failed write is its own cause.
    sendLine(true);
    if (job == Job::sending) {
        if (cupsFinishDestDocument(http, destination, info) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            fail(lastError());
        } else {
            job = Job::finished;
        }
    }
    return job == Job::failed ? failure.problem() : PortProblem{};
}

void CupsPrinterPort::fail(const char* reason) {
    failure.keep(destination->name, reason);
    cancelJob();
}

void CupsPrinterPort::cancelJob() {
    job = Job::failed;
    if (jobId != 0) {
        // The failure already found is the one reported; a cancel that fails too adds nothing.
        (void)cupsCancelDestJob(http, destination, jobId);
        jobId = 0;
    }
}
