#include "spooler_connection.hpp"

#include "cups_requests.hpp"
#include "platform/signal_chain.hpp"
#include "platform/terminal/hidden_answer.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cups/cups.h>

namespace {

timespec now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

bool passed(const timespec& deadline) { return millisecondsLeft(deadline) <= 0; }

// Descriptors looked at for a connect under way: the run holds a handful.
constexpr int scannedDescriptors = 1024;

// A connect that libcups makes again by itself (after a closed connection, a 401, a 426) gets
// no cancel flag. Its socket, still waiting for the answer to its SYN, is shut down, which
// fails that connect at once; no other descriptor of the run is a TCP socket in that state.
void failPendingConnects() {
    for (int fd = 0; fd < scannedDescriptors; ++fd) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_SYN_SENT) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
}

// The connection whose request is under way, for the alarm, and whether its deadline came.
std::atomic<http_t*> bounded{nullptr};
std::atomic<bool> rang{false};
static_assert(std::atomic<http_t*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// libcups's cancel flag for the connects the program asks for: it reads it after each poll.
int connectCancelled = 0;

// At the deadline, and every step after it (libcups may have connected again meanwhile): the
// socket is shut down, so that whatever libcups waits in or reads returns at once, and a
// connect under way is cancelled. libcups's own time-outs bound each wait for a read, not the
// request, so a spooler that trickles its answer would hold the run with them for ever.
// httpGetFd only reads the connection's descriptor.
void cutRequest() {
    const int savedErrno = errno;
    connectCancelled = 1;
    if (http_t* connection = bounded.load(); connection != nullptr) {
        if (const int fd = httpGetFd(connection); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    failPendingConnects();
    errno = savedErrno;
}

void onAlarm(int /*signal*/) {
    rang.store(true);
    cutRequest();
}

// Sets the alarm to ring at the deadline and every step after it; a deadline already passed
// rings at once. Zero stops it.
void setAlarm(long milliseconds) {
    constexpr long microsecondsPerMillisecond = 1000;
    constexpr long perSecond = 1000;
    constexpr suseconds_t stepMicroseconds = 250000;
    itimerval alarm{};
    if (milliseconds != 0) {
        const long at = milliseconds > 0 ? milliseconds : 1;
        alarm.it_value.tv_sec = at / perSecond;
        alarm.it_value.tv_usec = static_cast<suseconds_t>(at % perSecond * microsecondsPerMillisecond);
        alarm.it_interval.tv_usec = stepMicroseconds;
    }
    ::setitimer(ITIMER_REAL, &alarm, nullptr);
}

} // namespace

SpoolerConnection::~SpoolerConnection() {
    if (connection != nullptr) {
        httpClose(connection);
    }
    if (alarmSet) {
        popSignal(SIGALRM);
    }
}

void SpoolerConnection::startRequest() {
    if (!alarmSet) {
        // The alarm is the connection's own: it must ring whatever the action inherited.
        pushSignal(SIGALRM, onAlarm, {.flags = SA_RESTART, .evenIfIgnored = true});
        alarmSet = true;
        // A signal that ends the run ends the request too, at once.
        setWaitCut(cutRequest);
    }
    if (!expired) {
        deadline = now();
        deadline.tv_sec += boundSeconds;
    }
    rang.store(false);
    connectCancelled = 0;
    bounded.store(connection);
    // One that came before the request was bounded.
    if (endingSignal() != 0) {
        cutRequest();
    }
    setAlarm(expired ? -1 : millisecondsLeft(deadline));
}

// While paused no request is bounded: an alarm sent from outside meanwhile cuts nothing.
void SpoolerConnection::pauseRequest() {
    if (bounded.load() == connection && connection != nullptr) {
        setAlarm(0);
        expired = expired || rang.load();
        bounded.store(nullptr);
        paused = true;
    }
}

void SpoolerConnection::restartRequest() {
    if (paused) {
        paused = false;
        startRequest();
    }
}

// The last answer to a password has been taken up: the terminal's echo comes back.
void SpoolerConnection::endRequest() {
    setAlarm(0);
    bounded.store(nullptr);
    expired = expired || rang.load();
    paused = false;
    endHiddenAnswers();
    keepCauses();
}

bool SpoolerConnection::open() {
    const char* host = cupsServer();
    const int port = ippPort();
    if (host[0] == '/') {
        std::snprintf(label.data(), label.size(), "%s", host);
    } else {
        const bool bare6 = std::strchr(host, ':') != nullptr && host[0] != '[';
        std::snprintf(label.data(), label.size(), bare6 ? "[%s]:%d" : "%s:%d", host, port);
    }
    const Bound bound(*this);
    if (!addresses.lookUp(host, port, deadline)) {
        lookUpFailed = true;
        return false;
    }
    // Made without connecting, on the addresses found, so that the connection, then the TLS
    // upgrade where encryption is required, run within the bound.
    connection = httpConnect2(host, port, addresses.list(), AF_UNSPEC, cupsEncryption(), 1, 0, nullptr);
    bounded.store(connection);
    const long left = millisecondsLeft(deadline);
    if (connection == nullptr || left <= 0 ||
        httpReconnect2(connection, static_cast<int>(left), &connectCancelled) != 0) {
        connectError = connection == nullptr ? ENOMEM : left <= 0 ? ETIMEDOUT : httpError(connection);
        expired = expired || rang.load() || connectError == ETIMEDOUT || passed(deadline);
        return false;
    }
    return host[0] == '/' || answers();
}

// Where a server over the network redirects (a web server in front of the spooler), libcups
// sends each request again and again until the bound. A request of the program's own, which
// ends at the first answer, finds the redirect, or another answer of HTTP's own, at once. A
// spooler on this machine's socket is no web server.
bool SpoolerConnection::answers() {
    static constexpr std::array<const char*, 1> wanted{"printer-name"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted.data());
    http_status_t status = HTTP_STATUS_ERROR;
    ipp_t* answer = nullptr;
    // libcups sends the request again itself after a password or an upgrade.
    constexpr int rounds = 3;
    for (int round = 0; round < rounds && answer == nullptr && !rang.load(); ++round) {
        status = cupsSendRequest(connection, request, "/", ippLength(request));
        if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
            answer = cupsGetResponse(connection, "/");
            status = httpGetStatus(connection);
        }
        if (status != HTTP_STATUS_UNAUTHORIZED && status != HTTP_STATUS_UPGRADE_REQUIRED) {
            break;
        }
    }
    if (status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_BAD_REQUEST) {
        keepRedirect();
    }
    if (httpGetState(connection) != HTTP_STATE_WAITING) {
        httpFlush(connection);
    }
    ippDelete(request);
    ippDelete(answer);
    return answer != nullptr;
}

ipp_t* SpoolerConnection::ask(ipp_t* request, const char* resource) {
    ipp_t* answer = nullptr;
    {
        const Bound bound(*this);
        answer = cupsDoRequest(connection, request, resource);
    }
    if (!answered(answer) || timedOut()) {
        ippDelete(answer);
        return nullptr;
    }
    return answer;
}

bool SpoolerConnection::timedOut() const {
    return expired || (connection != nullptr && bounded.load() == connection && rang.load());
}
