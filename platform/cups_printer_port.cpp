#include "cups_printer_port.hpp"

#include "spooler_status.hpp"

#include <array>
#include <cstdio>
#include <cstring>

#include <cups/cups.h>

namespace {

constexpr const char* jobTitle = "VERANTIS";
constexpr int connectTimeoutMs = 30000;

std::string_view optionOf(const cups_dest_t& destination, const char* name) {
    const char* value = cupsGetOption(name, destination.num_options, destination.options);
    return value != nullptr ? std::string_view(value) : std::string_view{};
}

int printerStateOf(std::string_view value) {
    int state = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        state = state * 10 + (digit - '0');
    }
    return state;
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

// Creates the job on the queue named by the destination's printer-uri-supported, in one
// request; 0 when the spooler refuses it. cupsCreateJob would first ask for the printer's
// capabilities, a round trip a raw job does not need; it serves where the URI is not known.
int createJob(http_t* http, const cups_dest_t& destination) {
    const char* uri = cupsGetOption("printer-uri-supported", destination.num_options, destination.options);
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    std::array<char, 1024> resource{};
    int port = 0;
    if (uri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme.data(), scheme.size(), user.data(), user.size(), host.data(),
                        host.size(), &port, resource.data(), resource.size()) < HTTP_URI_STATUS_OK) {
        return cupsCreateJob(http, destination.name, jobTitle, 0, nullptr);
    }
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobTitle);
    ipp_t* response = cupsDoRequest(http, request, resource.data());
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    const int jobId = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE && id != nullptr ? ippGetInteger(id, 0) : 0;
    ippDelete(response);
    return jobId;
}

} // namespace

CupsPrinterPort::~CupsPrinterPort() {
    if (job == Job::sending) {
        cancelJob();
    }
    cupsFreeDests(destination != nullptr ? 1 : 0, destination);
    if (http != nullptr) {
        httpClose(http);
    }
}

PortProblem CupsPrinterPort::keep(const char* object, const char* reason) {
    // The spooler's message lives only until its next call.
    std::snprintf(problemObject.data(), problemObject.size(), "%s", object);
    std::snprintf(problemReason.data(), problemReason.size(), "%s", reason);
    return {problemObject.data(), problemReason.data()};
}

void CupsPrinterPort::fail(const char* reason) {
    failure = keep(destination->name, reason);
    cancelJob();
}

std::uint16_t CupsPrinterPort::readStatus() {
    // A connection of our own tells a spooler that can't be reached from one without a
    // default destination; on the default connection both read "No default destination".
    if (http == nullptr) {
        http =
            httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectTimeoutMs, nullptr);
        if (http == nullptr) {
            unreachable = keep(cupsServer(), cupsLastErrorString());
            return statusByte({});
        }
    }
    cupsFreeDests(destination != nullptr ? 1 : 0, destination);
    destination = cupsGetNamedDest(http, nullptr, nullptr);
    if (destination == nullptr) {
        unreachable = keep(cupsServer(), cupsLastErrorString());
        return statusByte({});
    }
    unreachable = {};
    return statusByte({.found = true,
                       .printerState = printerStateOf(optionOf(*destination, "printer-state")),
                       .acceptingJobs = optionOf(*destination, "printer-is-accepting-jobs") != "false",
                       .reasons = optionOf(*destination, "printer-state-reasons")});
}

void CupsPrinterPort::startJob() {
    job = Job::sending;
    jobId = createJob(http, *destination);
    if (jobId == 0) {
        fail(cupsLastErrorString());
        return;
    }
    const http_status_t started = cupsStartDocument(http, destination->name, jobId, jobTitle, CUPS_FORMAT_RAW, 1);
    if (started != HTTP_STATUS_CONTINUE) {
        fail(causeOf(http, started));
    }
}

void CupsPrinterPort::sendLine() {
    const std::size_t length = lineLength;
    lineLength = 0;
    if (job != Job::sending || length == 0) {
        return;
    }
    // Small writes wait in the connection's buffer; the flush hands the line over now.
    const http_status_t written = cupsWriteRequestData(http, line.data(), length);
    if (written != HTTP_STATUS_CONTINUE || httpFlushWrite(http) < 0) {
        fail(causeOf(http, written));
    }
}

std::uint16_t CupsPrinterPort::sendByte(std::uint8_t byte) {
    if (job == Job::none && destination != nullptr) {
        startJob();
    }
    line[lineLength++] = static_cast<char>(byte);
    if (byte == '\n' || lineLength == line.size()) {
        sendLine();
    }
    return job == Job::sending ? static_cast<std::uint16_t>(PrinterStatus::notBusy | PrinterStatus::selected)
                               : PrinterStatus::ioError;
}

PortProblem CupsPrinterPort::finishJob() {
    sendLine();
    if (job == Job::sending) {
        if (cupsFinishDocument(http, destination->name) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            fail(cupsLastErrorString());
        } else {
            job = Job::finished;
        }
    }
    return job == Job::failed ? failure : PortProblem{};
}

void CupsPrinterPort::cancelJob() {
    job = Job::failed;
    if (jobId != 0) {
        // The failure already found is the one reported; a cancel that fails too adds nothing.
        (void)cupsCancelJob2(http, destination->name, jobId, 0);
        jobId = 0;
    }
}
