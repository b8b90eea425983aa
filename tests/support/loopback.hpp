#pragma once

#include <string>

// A TCP port on 127.0.0.1 that nothing listens on now; 0 when none could be found.
[[nodiscard]] int freeLoopbackPort();

// Whether this machine has the IPv6 loopback address ::1 to listen on.
[[nodiscard]] bool hasIpv6Loopback();

// Makes the listening socket's queue of connections full (backlog 0, one connection that is
// never accepted): from then on the kernel drops every SYN that comes to it, as a firewall
// that drops packets would, so a connect to it gets no answer. False when it can't.
[[nodiscard]] bool fillQueue(int listener, int& filler);

// A TCP listener on 127.0.0.1 whose queue is full from the start.
class UnansweredListener {
public:
    UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    ~UnansweredListener();

    [[nodiscard]] bool ready() const { return full; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port); }

private:
    int listener = -1;
    int filler = -1;
    int port = 0;
    bool full = false;
};

// A name server that takes the queries sent to it and never answers: a UDP socket on port 53
// of a loopback address of the test process's own, made from its pid (root only).
class SilentNameServer {
public:
    SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    ~SilentNameServer();

    [[nodiscard]] bool ready() const { return fd >= 0; }
    // A resolv.conf that sends every query to it, with glibc's defaults for waiting.
    [[nodiscard]] std::string resolvConf() const;

private:
    int fd = -1;
    std::string address;
};
