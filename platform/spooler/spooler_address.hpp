#pragma once

#include <array>
#include <cstddef>
#include <ctime>

#include <netdb.h>

#include <cups/http.h>

// Milliseconds from now (CLOCK_MONOTONIC) until the deadline; 0 or less once it passed.
[[nodiscard]] long millisecondsLeft(const timespec& deadline);

// The addresses of the spooler's host, looked up by the program itself so that the look-up
// ends at a deadline: a name server that does not answer holds the run no longer than that.
// A socket's path and "localhost" take no name server, as in libcups. Calling sequence:
// lookUp, then list() for httpConnect2 (which copies it) and connectError() after a failed
// connect. A look-up that fails leaves no address and failure() tells why.
class SpoolerAddresses {
public:
    [[nodiscard]] bool lookUp(const char* host, int port, const timespec& deadline);

    [[nodiscard]] http_addrlist_t* list() { return count == 0 ? nullptr : entries.data(); }

    // Why the look-up found no address.
    [[nodiscard]] const char* failure() const;

    // Why the first address takes no connection, as its own connect says within what is left
    // of the deadline; EHOSTDOWN where it says nothing.
    [[nodiscard]] int connectError(const timespec& deadline) const;

private:
    void add(const void* address, std::size_t length);
    void addAll(const addrinfo* found);

    std::array<http_addrlist_t, 16> entries{};
    std::size_t count = 0;
    int error = 0;       // getaddrinfo's, or noAnswer
    int systemError = 0; // errno, for EAI_SYSTEM
};
