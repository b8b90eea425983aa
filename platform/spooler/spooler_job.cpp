#include "spooler_job.hpp"

#include "cups_requests.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include <cups/cups.h>

namespace {

constexpr const char* jobTitle = "VERANTIS";

} // namespace

SpoolerJob::~SpoolerJob() {
    if (stage == Stage::sending) {
        fail(spooler.server(), "");
    }
    cupsFreeOptions(optionCount, options);
}

PortProblem SpoolerJob::start(std::span<const JobOption> given, std::size_t length) {
    if (!destination.found() || stage != Stage::none) {
        return failure.problem();
    }
    for (const JobOption& option : given) {
        optionCount = cupsAddOption(option.name, option.value.data(), optionCount, &options);
    }
    // The destination's own, where the given leave them, as lp sends them.
    for (const cups_option_t& option : destination.options()) {
        if (cupsGetOption(option.name, optionCount, options) == nullptr) {
            optionCount = cupsAddOption(option.name, option.value, optionCount, &options);
        }
    }
    stage = Stage::sending;
    const char* uri = destination.uri();
    ipp_t* answer = nullptr;
    {
        const SpoolerConnection::Bound bound(spooler);
        answer = cupsDoRequest(spooler.http(), createJobRequest(uri, jobTitle, optionCount, options),
                               destination.resource());
    }
    ipp_attribute_t* id = ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER);
    const bool heard = answer != nullptr && !spooler.timedOut();
    const bool accepted = heard && answered(answer);
    jobId = accepted && id != nullptr ? ippGetInteger(id, 0) : 0;
    ippDelete(answer);
    if (jobId <= 0) {
        jobId = 0;
        // An answer that refuses says why in libcups's text for its status; one that accepts
        // and names no job (an id of 0 or less, or none) is no job either.
        if (accepted) {
            fail(destination.name(), "the spooler gave no job");
        } else if (heard) {
            fail(spooler.refused() ? destination.name() : spooler.server(), cupsLastErrorString());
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
        started = cupsSendRequest(spooler.http(), document, destination.resource(), ippLength(document) + length);
    }
    ippDelete(document);
    if (started != HTTP_STATUS_CONTINUE || spooler.timedOut()) {
        failOnSpooler();
        return failure.problem();
    }
    return {};
}

// The last call also hands over what waits.
void SpoolerJob::sendLine(bool last) {
    const std::size_t length = lineLength;
    lineLength = 0;
    if (stage != Stage::sending) {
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
void SpoolerJob::handOver(const char* bytes, std::size_t length, bool flush) {
    if (stage != Stage::sending) {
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

bool SpoolerJob::add(std::uint8_t byte) {
    // A line of text goes over with its line feed; empty lines wait for the next one.
    const bool endsText = byte == '\n' && lineLength > 0 && line[lineLength - 1] != '\n';
    line[lineLength++] = static_cast<char>(byte);
    if (endsText || lineLength == line.size()) {
        sendLine(false);
    }
    return stage == Stage::sending;
}

PortProblem SpoolerJob::finish() {
    // What waits in the buffer goes out here, so that a failed write is its own cause.
    sendLine(true);
    if (stage == Stage::sending) {
        ipp_t* answer = nullptr;
        {
            const SpoolerConnection::Bound bound(spooler);
            answer = cupsGetResponse(spooler.http(), destination.resource());
        }
        endJob(answer);
        ippDelete(answer);
    }
    return stage == Stage::failed ? failure.problem() : PortProblem{};
}

// The answer to the document: the job is the spooler's unless it already ended without
// printing. Without an answer the spooler may hold the whole job all the same.
void SpoolerJob::endJob(ipp_t* answer) {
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
        fail(destination.name(), ended == IPP_JSTATE_CANCELED ? "the job was cancelled" : "the job was aborted");
        return;
    }
    stage = Stage::finished;
}

// Every byte was handed over and the answer did not come: the job is asked for on a fresh
// connection (the spooler may have gone silent on the first only). One it holds whole is its;
// one it holds without its whole document is cancelled there; where it can't be asked, the
// job may have printed.
void SpoolerJob::failUnanswered() {
    // The cause is this connection's, read before a fresh request replaces libcups's last error.
    std::array<char, 512> reason{};
    const int cause = std::snprintf(reason.data(), reason.size(), "%s", spooler.cause());
    SpoolerConnection fresh;
    const Held held = heldBySpooler(fresh);
    if (held == Held::whole) {
        stage = Stage::finished;
        return;
    }
    const std::size_t used = std::min(static_cast<std::size_t>(cause > 0 ? cause : 0), reason.size() - 1);
    std::snprintf(reason.data() + used, reason.size() - used, "; %s",
                  held == Held::unknown ? "the job may have printed" : "the spooler does not hold the whole job");
    stage = Stage::failed;
    failure.keep(spooler.server(), reason.data());
    if (held == Held::notWhole) {
        cancelJob(fresh);
    }
    jobId = 0;
}

// Whether the spooler holds the job whole (all its document, not cancelled or aborted), as
// the fresh connection given finds it.
SpoolerJob::Held SpoolerJob::heldBySpooler(SpoolerConnection& fresh) {
    const char* uri = destination.uri();
    ipp_t* answer = nullptr;
    {
        const SpoolerPassword::AskedOn asked(password, fresh);
        answer = uri != nullptr && fresh.open() ? fresh.ask(jobStateRequest(uri, jobId), "/") : nullptr;
        SpoolerPassword::forgetOn(fresh.http());
    }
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

void SpoolerJob::failOnSpooler() { fail(spooler.refused() ? destination.name() : spooler.server(), spooler.cause()); }

// The job that can't be finished is cancelled, on a fresh connection: the spooler may have
// closed the one whose request failed, left it in mid-document, or gone silent on it.
void SpoolerJob::fail(const char* object, const char* reason) {
    stage = Stage::failed;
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
void SpoolerJob::cancelJob(SpoolerConnection& fresh) {
    const SpoolerPassword::AskedOn asked(password, fresh);
    const SpoolerConnection::Bound bound(fresh);
    (void)cupsCancelJob2(fresh.http(), destination.name(), jobId, 0);
}
