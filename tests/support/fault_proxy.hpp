#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// What the proxy does to the connections it passes on.
enum class ProxyFault {
    none,            // passes every byte on at once, both ways
    silent,          // takes the connection and never answers, as a hung server does
    closeAtOnce,     // takes the connection and closes it at once
    trickle,         // passes the server's answers on one byte every 2 seconds
    trickleFromJob,  // the same from the answer to the first Create-Job on
    resetInDocument, // resets both connections after 1000 bytes of the document's request body
    // The same, and from then on no connection is answered (see fillQueue).
    resetInDocumentThenUnanswered,
    cutInDocument,         // passes 1000 bytes of the document's request body on and withholds the rest
    cutAndCloseInDocument, // the same, and then ends its half of the connection to the server
    // Passes all on until the server asks for a password (401); no connection is answered after.
    unansweredAfterUnauthorized,
    // Answers every request itself, with no spooler behind it:
    redirect,        // 302 Found, to another server
    upgradeRequired, // 426 Upgrade Required, the OPTIONS request of an upgrade included
    unknownStatus,   // 599, a status HTTP does not define
    loseLastAnswer,  // passes the whole document's request on, drops the server's answer to it and closes
};

// A TCP proxy on 127.0.0.1 in front of a spooler's unix socket, placing a network fault
// between a client and the spooler. Each connection is relayed by a thread of its own (a
// client may make thousands); all of them end with stop().
class FaultProxy {
public:
    FaultProxy() = default;
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;
    ~FaultProxy() { stop(); }

    // Listens on a free loopback port and relays each connection to the socket.
    [[nodiscard]] ::testing::AssertionResult start(ProxyFault fault, const std::string& socket);
    void stop();

    // Where clients reach it: "127.0.0.1:PORT".
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port); }

private:
    void accept();
    void relay(int client);
    void stopAnswering();

    ProxyFault fault = ProxyFault::none;
    std::string target;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> unanswered{false};
    int filler = -1; // the connection that keeps the listener's queue full
    std::thread acceptor;
    std::atomic<int> relaying{0}; // relays under way, each on a detached thread of its own
};
