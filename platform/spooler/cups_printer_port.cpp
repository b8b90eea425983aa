#include "cups_printer_port.hpp"

#include "cups_paper.hpp"
#include "cups_requests.hpp"
#include "spooler_status.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include <cups/cups.h>

namespace {

constexpr const char* jobTitle = "VERANTIS";
constexpr int answerSeconds = 10;
constexpr const char* noAnswer = "The spooler did not answer in 10 seconds";
constexpr int jobCanceled = 7;
constexpr int jobAborted = 8;

// Why a hand-over to the spooler failed: the connection's own error, else the spooler's
// answer. After a failed write the spooler's last status may still read successful-ok: cupsd
// answers a document whose data paused for a second as if it had ended there.
const char* causeOf(http_t* http, http_status_t status) {
    if (const int code = httpError(http); code != 0) {
        return std::strerror(code);
    }
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        return cupsLastErrorString();
    }
    if (status == HTTP_STATUS_OK) {
        return "The spooler ended the document before its last line";
    }
    return httpStatus(status != HTTP_STATUS_CONTINUE ? status : HTTP_STATUS_ERROR);
}

bool answered(const ipp_t* answer) { return answer != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

} // namespace

CupsPrinterPort::~CupsPrinterPort() {
    if (job == Job::sending) {
        fail("");
    }
    cupsFreeOptions(optionCount, options);
    if (http != nullptr) {
        httpClose(http);
    }
}

// Called by libcups when a request has waited its time for the spooler: no more waiting.
int CupsPrinterPort::onTimeout(http_t* /*connection*/, void* port) {
    static_cast<CupsPrinterPort*>(port)->timedOut = true;
    return 0;
}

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
        chooseLocalDefault(destination);
        if (destination.named()) {
            readSavedOptions(destination); // else once the spooler's answer names its default
        }
    }
    ipp_t* answer = cupsDoRequest(http, printerRequest(destination), "/");
    const std::uint16_t status = statusOf(answer);
    ippDelete(answer);
    return status;
}

std::uint16_t CupsPrinterPort::statusOf(ipp_t* answer) {
    ipp_attribute_t* name = ippFindAttribute(answer, "printer-name", IPP_TAG_NAME);
    ipp_attribute_t* uri = ippFindAttribute(answer, "printer-uri-supported", IPP_TAG_URI);
    found = !timedOut && answered(answer) && name != nullptr && uri != nullptr;
    if (!found) {
        unreachable.keep(cupsServer(), timedOut ? noAnswer : cupsLastErrorString());
        return statusByte({});
    }
    unreachable.clear();
    if (!destination.named()) {
        std::snprintf(destination.name.data(), destination.name.size(), "%s", ippGetString(name, 0, nullptr));
        readSavedOptions(destination);
    }
    std::snprintf(printerUri.data(), printerUri.size(), "%s", ippGetString(uri, 0, nullptr));
    std::snprintf(resource.data(), resource.size(), "/printers/%s", destination.name.data());
    paper = paperOf(answer, cupsGetOption("media", destination.optionCount, destination.options));
    std::array<char, 1024> reasons{};
    joinKeywords(ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_KEYWORD), reasons.data(), reasons.size());
    ipp_attribute_t* state = ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    return statusByte({.found = true,
                       .printerState = state != nullptr ? ippGetInteger(state, 0) : 0,
                       .acceptingJobs = accepting == nullptr || ippGetBoolean(accepting, 0) != 0,
                       .reasons = reasons.data()});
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
         std::span(destination.options, static_cast<std::size_t>(destination.optionCount))) {
        if (cupsGetOption(option.name, optionCount, options) == nullptr) {
            optionCount = cupsAddOption(option.name, option.value, optionCount, &options);
        }
    }
    ipp_t* answer =
        cupsDoRequest(http, createJobRequest(printerUri.data(), jobTitle, optionCount, options), resource.data());
    ipp_attribute_t* id = ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER);
    jobId = !timedOut && answered(answer) && id != nullptr ? ippGetInteger(id, 0) : 0;
    ippDelete(answer);
    if (jobId == 0) {
        fail(cupsLastErrorString());
        return;
    }
    const http_status_t started =
        cupsStartDocument(http, destination.name.data(), jobId, jobTitle, CUPS_FORMAT_TEXT, 1);
    if (started != HTTP_STATUS_CONTINUE) {
        fail(causeOf(http, started));
    }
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
        fail(causeOf(http, written));
    }
}

std::uint16_t CupsPrinterPort::sendByte(std::uint8_t byte) {
    if (job == Job::none && found) {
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
    // What waits in the buffer goes out here, so that a failed write is its own cause.
    sendLine(true);
    if (job == Job::sending) {
        ipp_t* answer = cupsGetResponse(http, resource.data());
        endJob(answer);
        ippDelete(answer);
    }
    return job == Job::failed ? failure.problem() : PortProblem{};
}

// The answer to the document: the job is the spooler's unless it already ended without printing.
void CupsPrinterPort::endJob(ipp_t* answer) {
    if (!answered(answer)) {
        fail(cupsLastErrorString());
        return;
    }
    ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    const int ended = state != nullptr ? ippGetInteger(state, 0) : 0;
    if (ended == jobCanceled || ended == jobAborted) {
        jobId = 0;
        fail(ended == jobCanceled ? "the job was cancelled" : "the job was aborted");
        return;
    }
    job = Job::finished;
}

// A spooler that did not answer is named with the time it was given, and is not asked again.
void CupsPrinterPort::fail(const char* reason) {
    job = Job::failed;
    if (timedOut) {
        failure.keep(cupsServer(), noAnswer);
        return;
    }
    failure.keep(destination.name.data(), reason);
    if (jobId != 0) {
        // The failure already found is the one reported; a cancel that fails too adds nothing.
        (void)cupsCancelJob2(http, destination.name.data(), jobId, 0);
        jobId = 0;
    }
}
