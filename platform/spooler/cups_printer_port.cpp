#include "cups_printer_port.hpp"

#include "cups_paper.hpp"
#include "cups_requests.hpp"
#include "every_reason.hpp"
#include "platform/terminal/hidden_answer.hpp"
#include "spooler_status.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include <cups/cups.h>

namespace {

constexpr const char* jobTitle = "VERANTIS";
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

// The password's Basic encoding, cleared where libcups lets it be reached before it frees the
// connection: its authorization string (httpGetAuthString gives its storage) and the value
// of the last request's Authorization field, which the field's storage keeps after the
// request (httpClearFields leaves it); a filler of the same length overwrites that one.
// libcups's own copy of user:password has no call that reaches it.
void forgetPassword(http_t* connection) {
    char* kept = connection != nullptr ? httpGetAuthString(connection) : nullptr;
    if (kept == nullptr) {
        return;
    }
    std::array<char, HTTP_MAX_VALUE> filler{};
    const std::size_t length = std::min(std::strlen(kept), filler.size() - 1);
    std::memset(filler.data(), 'x', length);
    httpSetField(connection, HTTP_FIELD_AUTHORIZATION, filler.data());
    ::explicit_bzero(kept, std::strlen(kept));
    httpSetAuthString(connection, nullptr, nullptr);
    httpClearFields(connection);
}

} // namespace

CupsPrinterPort::~CupsPrinterPort() {
    if (job == Job::sending) {
        fail(spooler.server(), "");
    }
    cupsFreeOptions(optionCount, options);
    cupsFreeDests(destination != nullptr ? 1 : 0, destination);
    forgetPassword(spooler.http());
    ::explicit_bzero(password.data(), password.size());
    // Each request gives the terminal back at its end; this is the last way out.
    endHiddenAnswers();
}

// libcups's question for a password: asked on the terminal, and the request's bound starts
// again once it is answered. No terminal, an empty answer or the input's end give none.
const char* CupsPrinterPort::onPassword(const char* prompt, http_t* /*connection*/, const char* /*method*/,
                                        const char* /*resource*/, void* port) {
    auto* self = static_cast<CupsPrinterPort*>(port);
    self->asking->pauseRequest();
    const bool given = askHidden(prompt, self->password);
    self->asking->restartRequest();
    return given ? self->password.data() : nullptr;
}

std::uint16_t CupsPrinterPort::unreached() {
    unreachable.keep(spooler.server(), spooler.cause());
    return statusByte({});
}

std::uint16_t CupsPrinterPort::readStatus() {
    if (spooler.http() == nullptr) {
        cupsSetPasswordCB2(onPassword, this);
        if (!spooler.open()) {
            return unreached();
        }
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
    const char* uri = optionOf(*destination, "printer-uri-supported");
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    int port = 0;
    if (uri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme.data(), static_cast<int>(scheme.size()), user.data(),
                        static_cast<int>(user.size()), host.data(), static_cast<int>(host.size()), &port,
                        resource.data(), static_cast<int>(resource.size())) < HTTP_URI_STATUS_OK) {
        unreachable.keep(destination->name, "The spooler gave the printer no address");
        return statusByte({});
    }
    // The paper: the queue's default, and the sizes of them all where the user picked one. A
    // queue that says it prints on no size of paper (a raw one) is not asked.
    constexpr int paperSizes = CUPS_PRINTER_SMALL | CUPS_PRINTER_MEDIUM | CUPS_PRINTER_LARGE | CUPS_PRINTER_VARIABLE;
    if ((integerOption(*destination, "printer-type", 0) & paperSizes) == 0) {
        return status;
    }
    const char* picked = optionOf(*destination, "media");
    ipp_t* answer = spooler.ask(paperRequest(uri, picked != nullptr), resource.data());
    if (answer == nullptr) {
        return unreached();
    }
    paper = paperOf(answer, picked);
    ippDelete(answer);
    return status;
}

// A class prints on whichever member can: it is ready while one is, else it has the faults
// of all of them. A class with no members can print on none.
std::uint16_t CupsPrinterPort::membersStatus(std::uint16_t own) {
    const char* uri = optionOf(*destination, "printer-uri-supported");
    if (uri == nullptr) {
        return own;
    }
    ipp_t* answer = spooler.ask(memberNamesRequest(uri), "/");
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

// The destination's state; where the text of its reasons may have been cut, with every value
// of them. False when the spooler did not answer.
bool CupsPrinterPort::statusOf(const cups_dest_t& printer, std::uint16_t& status) {
    std::uint16_t faults = 0;
    const char* uri = optionOf(printer, "printer-uri-supported");
    if (mayBeCut(optionOf(printer, "printer-state-reasons")) && uri != nullptr &&
        !everyReasonBits(spooler, uri, "/", faults)) {
        return false;
    }
    status = stateOf(printer, faults);
    return true;
}

PortProblem CupsPrinterPort::startJob(std::span<const JobOption> given, std::size_t length) {
    if (destination == nullptr || job != Job::none) {
        return failure.problem();
    }
    for (const JobOption& option : given) {
        optionCount = cupsAddOption(option.name, option.value.data(), optionCount, &options);
    }
    // The destination's options (the user's saved ones among them) go with the job as lp
    // sends them, where ours leave them.
    for (const cups_option_t& option :
         std::span(destination->options, static_cast<std::size_t>(destination->num_options))) {
        if (cupsGetOption(option.name, optionCount, options) == nullptr) {
            optionCount = cupsAddOption(option.name, option.value, optionCount, &options);
        }
    }
    job = Job::sending;
    const char* uri = optionOf(*destination, "printer-uri-supported");
    ipp_t* answer = nullptr;
    {
        const SpoolerConnection::Bound bound(spooler);
        answer = cupsDoRequest(spooler.http(), createJobRequest(uri, jobTitle, optionCount, options), resource.data());
    }
    ipp_attribute_t* id = ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER);
    const bool heard = answer != nullptr && !spooler.timedOut();
    jobId = heard && answered(answer) && id != nullptr ? ippGetInteger(id, 0) : 0;
    ippDelete(answer);
    if (jobId <= 0) {
        jobId = 0;
        // An answer that refuses says why in libcups's text for its status; one that accepts
        // and names no job (an id of 0 or less, or none) is no job either.
        if (heard && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
            fail(destination->name, "the spooler gave no job");
        } else if (heard) {
            fail(spooler.refused() ? destination->name : spooler.server(), cupsLastErrorString());
        } else {
            failOnSpooler();
        }
        return failure.problem();
    }
    // With its length, not in chunks: a spooler takes a chunked document whose data stops
    // coming for a moment as ended, and would print a listing cut on its way as the whole.
    http_status_t started = HTTP_STATUS_ERROR;
    ipp_t* document = sendDocumentRequest(uri, jobId, jobTitle, CUPS_FORMAT_TEXT);
    {
        const SpoolerConnection::Bound bound(spooler);
        started = cupsSendRequest(spooler.http(), document, resource.data(), ippLength(document) + length);
    }
    ippDelete(document);
    if (started != HTTP_STATUS_CONTINUE || spooler.timedOut()) {
        failOnSpooler();
        return failure.problem();
    }
    return {};
}

// The last call also hands over what waits.
void CupsPrinterPort::sendLine(bool last) {
    const std::size_t length = lineLength;
    lineLength = 0;
    if (job != Job::sending) {
        return;
    }
    if (handover == Handover::eachLine) {
        if (length > 0 || last) {
            handOver(line.data(), length, true);
        }
        return;
    }
    if (pendingLength + length > pending.size()) {
        handOver(pending.data(), pendingLength, false);
        pendingLength = 0;
    }
    std::copy_n(line.data(), length, pending.data() + pendingLength);
    pendingLength += length;
    if (last) {
        handOver(pending.data(), pendingLength, true);
        pendingLength = 0;
    }
}

// Each hand-over has the bound to itself: the listing's pace is the screen's. The flush
// also hands over what libcups holds back. Once the last byte is written the spooler may
// answer at once: its answer is no failure.
void CupsPrinterPort::handOver(const char* bytes, std::size_t length, bool flush) {
    if (job != Job::sending) {
        return;
    }
    bool handed = false;
    {
        const SpoolerConnection::Bound bound(spooler);
        const http_status_t written =
            length == 0 ? HTTP_STATUS_CONTINUE : cupsWriteRequestData(spooler.http(), bytes, length);
        handed = (written == HTTP_STATUS_CONTINUE || written == HTTP_STATUS_OK) &&
                 (!flush || httpFlushWrite(spooler.http()) >= 0);
    }
    if (!handed) {
        failOnSpooler();
    }
}

std::uint16_t CupsPrinterPort::sendByte(std::uint8_t byte) {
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
        ipp_t* answer = nullptr;
        {
            const SpoolerConnection::Bound bound(spooler);
            answer = cupsGetResponse(spooler.http(), resource.data());
        }
        endJob(answer);
        ippDelete(answer);
    }
    // The job is answered: the password has done its work.
    forgetPassword(spooler.http());
    ::explicit_bzero(password.data(), password.size());
    return job == Job::failed ? failure.problem() : PortProblem{};
}

// The answer to the document: the job is the spooler's unless it already ended without
// printing. Without an answer the spooler may hold the whole job all the same.
void CupsPrinterPort::endJob(ipp_t* answer) {
    if (answer == nullptr || spooler.timedOut()) {
        failUnanswered();
        return;
    }
    if (!answered(answer)) {
        failOnSpooler();
        return;
    }
    ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    const int ended = state != nullptr ? ippGetInteger(state, 0) : 0;
    if (ended == IPP_JSTATE_CANCELED || ended == IPP_JSTATE_ABORTED) {
        jobId = 0;
        fail(destination->name, ended == IPP_JSTATE_CANCELED ? "the job was cancelled" : "the job was aborted");
        return;
    }
    job = Job::finished;
}

// Every byte was handed over and the answer did not come: the job is asked for on a fresh
// connection, whose requests have bounds of their own (the spooler may have gone silent on
// the first only). One it holds whole is its; one it holds without its whole document is
// cancelled there; where it can't be asked, the job may have printed.
void CupsPrinterPort::failUnanswered() {
    // The cause is this connection's, read before a fresh request replaces libcups's last error.
    std::array<char, 512> reason{};
    const int cause = std::snprintf(reason.data(), reason.size(), "%s", spooler.cause());
    SpoolerConnection fresh;
    const Held held = heldBySpooler(fresh);
    if (held == Held::whole) {
        job = Job::finished;
        return;
    }
    const std::size_t used = std::min(static_cast<std::size_t>(cause > 0 ? cause : 0), reason.size() - 1);
    std::snprintf(reason.data() + used, reason.size() - used, "; %s",
                  held == Held::unknown ? "the job may have printed" : "the spooler does not hold the whole job");
    job = Job::failed;
    failure.keep(spooler.server(), reason.data());
    if (held == Held::notWhole) {
        cancelJob(fresh);
    }
    jobId = 0;
}

// Whether the spooler holds the job whole (all its document, not cancelled or aborted), as
// the fresh connection given finds it.
CupsPrinterPort::Held CupsPrinterPort::heldBySpooler(SpoolerConnection& fresh) {
    const char* uri = optionOf(*destination, "printer-uri-supported");
    asking = &fresh;
    ipp_t* answer = uri != nullptr && fresh.open() ? fresh.ask(jobStateRequest(uri, jobId), "/") : nullptr;
    forgetPassword(fresh.http());
    asking = &spooler;
    ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* documents = ippFindAttribute(answer, "number-of-documents", IPP_TAG_INTEGER);
    const int now = state != nullptr ? ippGetInteger(state, 0) : 0;
    const bool known = state != nullptr;
    const bool whole = now == IPP_JSTATE_COMPLETED || (now != IPP_JSTATE_CANCELED && now != IPP_JSTATE_ABORTED &&
                                                       documents != nullptr && ippGetInteger(documents, 0) > 0);
    ippDelete(answer);
    if (!known) {
        return Held::unknown;
    }
    return whole ? Held::whole : Held::notWhole;
}

void CupsPrinterPort::failOnSpooler() {
    fail(spooler.refused() ? destination->name : spooler.server(), spooler.cause());
}

// The job that can't be finished is cancelled, on a fresh connection: the spooler may have
// closed the one whose request failed, left it in mid-document, or gone silent on it.
void CupsPrinterPort::fail(const char* object, const char* reason) {
    job = Job::failed;
    failure.keep(object, reason);
    if (jobId != 0) {
        SpoolerConnection fresh;
        if (fresh.open()) {
            cancelJob(fresh);
        }
    }
    jobId = 0;
}

// The failure already found is the one reported; a cancel that fails too adds nothing.
void CupsPrinterPort::cancelJob(SpoolerConnection& fresh) {
    asking = &fresh;
    {
        const SpoolerConnection::Bound bound(fresh);
        (void)cupsCancelJob2(fresh.http(), destination->name, jobId, 0);
    }
    asking = &spooler;
}
