/*
 * Resolves the spooler's host into at most 16 linked addresses before a deadline, and afterwards
 * explains a failed look-up or connect. lookUp empties the list, then takes one of three ways:
 * libcups's resolver for a socket path or localhost, a numeric parse, or an asynchronous glibc
 * request waited on in slices of the time left. Each way fills the list through add, and the
 * outcome stays in count and error for the later calls. The asynchronous request is shared by the
 * whole program, so one still running turns away later look-ups of other hosts.
 */
#include "spooler_address.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// glibc's own codes are zero or negative, so a positive value can't collide with one.
constexpr int noAnswer = 1; // no getaddrinfo code: the deadline came first

// A look-up given up at its deadline goes on in glibc's helper thread, which writes into its
// request until it ends: the request lives as long as the program.
struct PendingLookUp {
    // Holds pointers to the three members below, which therefore have to live as long as it does.
    gaicb request{};
    addrinfo hints{};
    std::array<char, 256> name{};
    std::array<char, 16> service{};
};
PendingLookUp pending;

} // namespace

long millisecondsLeft(const timespec& deadline) {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    constexpr long perSecond = 1000;
    constexpr long nanosecondsPerMillisecond = 1000000;
    // The nanosecond part may be negative: from 10.9 s to a deadline of 12.1 s gives 2000 - 800 =
    // 1200. Less than a millisecond left counts as 0, so as passed.
    return (deadline.tv_sec - time.tv_sec) * perSecond + (deadline.tv_nsec - time.tv_nsec) / nanosecondsPerMillisecond;
}

void SpoolerAddresses::add(const void* address, std::size_t length) {
    // Addresses beyond the array's room, or too long for the union, are dropped without an error.
    if (count == entries.size() || length > sizeof(http_addr_t)) {
        return;
    }
    http_addrlist_t& entry = entries[count];
    // Clears a next pointer left by an earlier look-up, so the newest entry ends the list.
    entry = {};
    std::memcpy(&entry.addr, address, length);
    if (count > 0) {
        entries[count - 1].next = &entry;
    }
    ++count;
}

void SpoolerAddresses::addAll(const addrinfo* found) {
    for (; found != nullptr; found = found->ai_next) {
        add(found->ai_addr, found->ai_addrlen);
    }
}

bool SpoolerAddresses::lookUp(const char* host, int port, const timespec& deadline) {
    count = 0;
    error = 0;
    std::array<char, 16> service{};
    std::snprintf(service.data(), service.size(), "%d", port);
    if (host[0] == '/' || ::strcasecmp(host, "localhost") == 0) {
        http_addrlist_t* made = httpAddrGetList(host, AF_UNSPEC, service.data());
        for (const http_addrlist_t* address = made; address != nullptr; address = address->next) {
            add(&address->addr, sizeof address->addr);
        }
        httpAddrFreeList(made);
        error = count == 0 ? EAI_NONAME : 0;
        return count > 0;
    }
    // Comes before any write to pending, which the helper thread may still be using.
    if (gai_error(&pending.request) == EAI_INPROGRESS) {
        error = noAnswer; // the last one has not ended yet
        return false;
    }
    if (pending.request.ar_result != nullptr) {
        ::freeaddrinfo(pending.request.ar_result);
    }
    // A numeric IPv6 address may come in brackets, as in a URI.
    const std::size_t length = std::strlen(host);
    // "[::1]" has length 5, so 3 characters are copied from the second on: "::1".
    const bool bracketed = host[0] == '[' && length > 1 && host[length - 1] == ']';
    std::snprintf(pending.name.data(), pending.name.size(), "%.*s", static_cast<int>(bracketed ? length - 2 : length),
                  bracketed ? host + 1 : host);
    pending.service = service;
    pending.hints = {};
    pending.hints.ai_family = AF_UNSPEC;
    pending.hints.ai_socktype = SOCK_STREAM;
    // A numeric address takes no name server, nor glibc's helper thread.
    addrinfo numeric = pending.hints;
    // Makes getaddrinfo fail on a real name instead of querying for it; the failure leads on to
    // the asynchronous request.
    numeric.ai_flags = AI_NUMERICHOST;
    addrinfo* parsed = nullptr;
    if (::getaddrinfo(pending.name.data(), service.data(), &numeric, &parsed) == 0) {
        addAll(parsed);
        ::freeaddrinfo(parsed);
        error = count == 0 ? EAI_NONAME : 0;
        return count > 0;
    }
    pending.request = {};
    pending.request.ar_name = pending.name.data();
    pending.request.ar_service = pending.service.data();
    pending.request.ar_request = &pending.hints;
    std::array<gaicb*, 1> requests{&pending.request};
    error = ::getaddrinfo_a(GAI_NOWAIT, requests.data(), 1, nullptr);
    while (error == 0 && gai_error(&pending.request) == EAI_INPROGRESS) {
        const long left = millisecondsLeft(deadline);
        if (left <= 0) {
            (void)::gai_cancel(&pending.request);
            error = noAnswer;
            return false;
        }
        constexpr long perSecond = 1000;
        constexpr long nanosecondsPerMillisecond = 1000000;
        // 1500 ms left becomes 1 s and 500000000 ns.
        const timespec wait{left / perSecond, left % perSecond * nanosecondsPerMillisecond};
        (void)::gai_suspend(requests.data(), 1, &wait); // ends early on a signal, such as the bound's alarm
    }
    if (error == 0) {
        error = gai_error(&pending.request);
    }
    systemError = error == EAI_SYSTEM ? errno : 0;
    addAll(error == 0 ? pending.request.ar_result : nullptr);
    // A success that yielded no usable entry becomes a failure, so true guarantees at least one
    // address.
    error = error == 0 && count == 0 ? EAI_NONAME : error;
    return error == 0;
}

const char* SpoolerAddresses::failure() const {
    switch (error) {
    case noAnswer:
        // The deadline is the caller's, so this wording has to follow
        // SpoolerConnection::boundSeconds.
        return "The look-up of the spooler's host name did not end in 10 seconds";
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
        return "The spooler's host name is not known";
    case EAI_SYSTEM:
        return std::strerror(systemError);
    default:
        return ::gai_strerror(error);
    }
}

int SpoolerAddresses::connectError(const timespec& deadline) const {
    if (count == 0) {
        return EHOSTDOWN;
    }
    const http_addr_t& address = entries[0].addr;
    const int fd = ::socket(address.addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return EHOSTDOWN;
    }
    const auto length = static_cast<socklen_t>(httpAddrLength(&address));
    int refusal = ::connect(fd, &address.addr, length) == 0 ? 0 : errno;
    pollfd writable{fd, POLLOUT, 0};
    const long left = millisecondsLeft(deadline);
    // A non-blocking connect reports EINPROGRESS first; once the socket polls ready, SO_ERROR
    // replaces that with the outcome, 0 if it connected.
    if (refusal == EINPROGRESS && left > 0 && ::poll(&writable, 1, static_cast<int>(left)) > 0) {
        socklen_t size = sizeof refusal;
        (void)::getsockopt(fd, SOL_SOCKET, SO_ERROR, &refusal, &size);
    }
    ::close(fd);
    // A connect that now succeeds, or is still pending, explains nothing about the earlier
    // failure; ECONNREFUSED, for one, is passed on as it is.
    return refusal == 0 || refusal == EINPROGRESS ? EHOSTDOWN : refusal;
}
