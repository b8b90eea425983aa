/*
 * Provides loopback endpoints in a known state: a port that was just free, a listener that leaves
 * connects hanging and a name server that stays mute. The probing functions close their socket
 * before they return, while the two classes keep theirs open until destruction because the state
 * lasts no longer than the sockets. Failure shows as port 0, false or a ready() that is false, not
 * as an exception.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopbackAddress(const char* text, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// After a bind to port 0 this is how the port the kernel picked is learned.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin_port) : 0;
}

} // namespace

// The port is not reserved: once the probe is closed, any process may take it.
int freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress("127.0.0.1", 0);
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        port = boundPort(probe);
    }
    if (probe >= 0) {
        ::close(probe);
    }
    return port;
}

bool hasIpv6Loopback() {
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return bound;
}

// A second listen() only changes the backlog, so a socket already listening with 16 goes down to
// 0. No connection may be waiting in the queue yet, or the blocking connect would hang itself. The
// caller owns filler and closes it, also after false.
bool fillQueue(int listener, int& filler) {
    const sockaddr_in address = loopbackAddress("127.0.0.1", boundPort(listener));
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The one connection the queue holds; the kernel answers its SYN while the queue is empty.
    return ::listen(listener, 0) == 0 && filler >= 0 &&
           ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

UnansweredListener::UnansweredListener() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress("127.0.0.1", 0);
    full = listener >= 0 && ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           fillQueue(listener, filler);
    port = listener >= 0 ? boundPort(listener) : 0;
}

UnansweredListener::~UnansweredListener() {
    for (const int fd : {filler, listener}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

SilentNameServer::SilentNameServer() {
    // A pid has at most 22 bits: one address for each.
    const auto pid = static_cast<unsigned>(::getpid());
    // Pid 70000 is 1 * 65536 + 17 * 256 + 112 and gives 127.65.17.112. Adding 64 keeps the second
    // number within 64 to 127, clear of 127.0.0.1.
    address = "127." + std::to_string(64U + ((pid >> 16U) & 0x3fU)) + "." + std::to_string((pid >> 8U) & 0xffU) + "." +
              std::to_string(pid & 0xffU);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in bound = loopbackAddress(address.c_str(), 53);
    // Queries stay unread in the bound socket. Were it closed, the kernel would report the port as
    // unreachable and a resolver could fail at once instead of waiting.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        ::close(fd);
        fd = -1;
    }
}

SilentNameServer::~SilentNameServer() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string SilentNameServer::resolvConf() const { return "nameserver " + address + "\nsearch example.test\n"; }
