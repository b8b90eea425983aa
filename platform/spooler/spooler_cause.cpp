#include "spooler_connection.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <cups/cups.h>

// What the connection finds out about a request that failed, and the diagnostic's reason it
// makes of that.

namespace {

constexpr const char* noAnswer = "The spooler did not answer in 10 seconds";
static_assert(SpoolerConnection::boundSeconds == 10, "the message names the bound");
constexpr const char* closedByServer = "The spooler closed the connection";

} // namespace

void SpoolerConnection::keepCauses() {
    // libcups says "host is down" where no address of the spooler took a connection, its own
    // connects again included; the first address's connect says why.
    hostDownError = 0;
    if (!expired && connection != nullptr && httpError(connection) == EHOSTDOWN) {
        hostDownError = addresses.connectError(deadline);
    }
    // A status of HTTP's own that libcups passes on as the destination's (its text says
    // there is no such printer) is the spooler's answer.
    const http_status_t status = connection != nullptr ? httpGetStatus(connection) : HTTP_STATUS_ERROR;
    httpAnswer[0] = '\0';
    if (status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED &&
        status != HTTP_STATUS_UNAUTHORIZED && status != HTTP_STATUS_FORBIDDEN) {
        const char* text = httpStatus(status);
        const bool named = std::strcmp(text, "Unknown") != 0;
        std::snprintf(httpAnswer.data(), httpAnswer.size(), "The spooler answered HTTP %d%s%s", status,
                      named ? " " : "", named ? text : "");
    }
}

void SpoolerConnection::keepRedirect() {
    std::snprintf(redirect.data(), redirect.size(), "The spooler's requests are redirected to %s",
                  httpGetField(connection, HTTP_FIELD_LOCATION));
}

const char* SpoolerConnection::cause() const {
    if (lookUpFailed) {
        return addresses.failure();
    }
    if (timedOut()) {
        return noAnswer;
    }
    const int code = connectError != 0 ? connectError : connection != nullptr ? httpError(connection) : 0;
    if (code == EHOSTDOWN && hostDownError != 0) {
        return std::strerror(hostDownError);
    }
    if (redirect[0] != '\0') {
        return redirect.data();
    }
    if (httpAnswer[0] != '\0') {
        return httpAnswer.data();
    }
    if (connectError != 0) {
        return connectError == EPIPE ? closedByServer : std::strerror(connectError);
    }
    if (code == EPIPE || code == ECONNABORTED) {
        return closedByServer;
    }
    if (code != 0 && code != ETIMEDOUT) {
        return std::strerror(code);
    }
    return refused() ? cupsLastErrorString() : closedByServer;
}

bool SpoolerConnection::refused() const {
    const int code = connection != nullptr ? httpError(connection) : 0;
    const ipp_status_t status = cupsLastError();
    return !timedOut() && !lookUpFailed && connectError == 0 && redirect[0] == '\0' && httpAnswer[0] == '\0' &&
           (code == 0 || code == ETIMEDOUT) && status > IPP_STATUS_OK_EVENTS_COMPLETE &&
           status != IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}
