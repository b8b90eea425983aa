#include "fault_proxy.hpp"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int tickMilliseconds = 100; // how often a relay looks whether the proxy stops
constexpr auto trickleGap = 2s;
constexpr std::size_t resetAfter = 1000;

int connectTo(const std::string& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Closes with a reset (RST) in place of an orderly end.
void reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

// The body of the document's request (Send-Document, operation 6) in what the client sent:
// where it starts (npos while it has not) and its length (npos when it comes in chunks).
struct DocumentBody {
    std::size_t start = std::string::npos;
    std::size_t length = std::string::npos;
};

DocumentBody documentBody(const std::string& sent) {
    for (std::size_t post = sent.find("POST "); post != std::string::npos; post = sent.find("POST ", post + 1)) {
        const std::size_t body = sent.find("\r\n\r\n", post);
        if (body == std::string::npos) {
            continue;
        }
        const std::string header = sent.substr(post, body - post);
        // A chunked body starts with the first chunk's size line.
        const bool chunked = header.find("Transfer-Encoding: chunked") != std::string::npos;
        const std::size_t sizeLine = chunked ? sent.find("\r\n", body + 4) : body;
        const std::size_t ipp = sizeLine == std::string::npos ? sizeLine : sizeLine + (chunked ? 2 : 4);
        if (ipp == std::string::npos || sent.size() < ipp + 4 || sent[ipp + 2] != 0 || sent[ipp + 3] != 6) {
            continue;
        }
        const std::size_t length = header.find("Content-Length: ");
        return {body + 4, length == std::string::npos ? length : std::stoul(header.substr(length + 16))};
    }
    return {};
}

// The client has asked for a job (Create-Job, operation 5): the IPP request after the HTTP
// header of a POST begins with the version (2 bytes) and the operation (2 bytes).
bool jobAsked(const std::string& sent) {
    for (std::size_t post = sent.find("POST "); post != std::string::npos; post = sent.find("POST ", post + 1)) {
        const std::size_t body = sent.find("\r\n\r\n", post);
        if (body != std::string::npos && sent.size() >= body + 8 && sent[body + 6] == 0 && sent[body + 7] == 5) {
            return true;
        }
    }
    return false;
}

// The client has sent the whole document: as long as it said, or up to the last, empty chunk
// of a chunked body. The listing is digits, blanks and line feeds, so the pattern can't come
// from inside the document.
bool documentEnded(const std::string& sent) {
    const DocumentBody body = documentBody(sent);
    if (body.start == std::string::npos) {
        return false;
    }
    return body.length != std::string::npos ? sent.size() >= body.start + body.length
                                            : sent.find("\r\n0\r\n\r\n", body.start) != std::string::npos;
}

} // namespace

::testing::AssertionResult FaultProxy::start(ProxyFault chosen, const std::string& socket) {
    stop();
    fault = chosen;
    target = socket;
    stopping = false;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        stop();
        return ::testing::AssertionFailure() << "the proxy can't listen on 127.0.0.1";
    }
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { accept(); });
    return ::testing::AssertionSuccess();
}

void FaultProxy::stop() {
    stopping = true;
    if (acceptor.joinable()) {
        acceptor.join();
    }
    const std::lock_guard<std::mutex> held(relaysLock);
    for (std::thread& relay : relays) {
        relay.join();
    }
    relays.clear();
    if (listener >= 0) {
        ::close(listener);
        listener = -1;
    }
}

void FaultProxy::accept() {
    while (!stopping) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, tickMilliseconds) <= 0) {
            continue;
        }
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            const std::lock_guard<std::mutex> held(relaysLock);
            relays.emplace_back([this, client] { relay(client); });
        }
    }
}

// Passes bytes both ways until either side closes or the proxy stops, placing the fault.
void FaultProxy::relay(int client) {
    if (fault == ProxyFault::closeAtOnce) {
        ::close(client);
        return;
    }
    const int server = fault == ProxyFault::silent ? -1 : connectTo(target);
    if (fault != ProxyFault::silent && server < 0) {
        ::close(client);
        return;
    }
    std::string sent;    // every byte the client has sent
    std::string waiting; // the server's bytes not yet trickled to the client
    bool dropping = false;
    bool withheld = false; // the rest of the client's bytes are not passed on
    bool trickling = false;
    bool serverEnded = false;
    auto nextByte = std::chrono::steady_clock::now();
    std::array<char, 65536> buffer{};
    while (!stopping) {
        std::array<pollfd, 2> ready{{{client, POLLIN, 0}, {serverEnded ? -1 : server, POLLIN, 0}}};
        ::poll(ready.data(), ready.size(), tickMilliseconds);
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            if (fault == ProxyFault::silent || withheld) {
                continue;
            }
            const std::size_t before = sent.size();
            sent.append(buffer.data(), static_cast<std::size_t>(got));
            const std::size_t body = documentBody(sent).start;
            const bool cutting = fault == ProxyFault::resetInDocument || fault == ProxyFault::cutInDocument ||
                                 fault == ProxyFault::cutAndCloseInDocument;
            if (cutting && body != std::string::npos && sent.size() > body + resetAfter) {
                const std::size_t passed = body + resetAfter > before ? body + resetAfter - before : 0;
                writeAll(server, buffer.data(), passed);
                if (fault == ProxyFault::resetInDocument) {
                    reset(server);
                    reset(client);
                    return;
                }
                withheld = true;
                if (fault == ProxyFault::cutAndCloseInDocument) {
                    ::shutdown(server, SHUT_WR);
                }
            }
            if (!withheld) {
                writeAll(server, buffer.data(), static_cast<std::size_t>(got));
            }
            dropping = fault == ProxyFault::loseLastAnswer && documentEnded(sent);
            trickling =
                trickling || fault == ProxyFault::trickle || (fault == ProxyFault::trickleFromJob && jobAsked(sent));
        }
        if ((ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
            serverEnded = got <= 0;
            if (dropping) {
                break; // the answer to the document is lost with the connection
            }
            if (trickling && got > 0) {
                waiting.append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got > 0) {
                writeAll(client, buffer.data(), static_cast<std::size_t>(got));
            }
        }
        if (!waiting.empty() && std::chrono::steady_clock::now() >= nextByte) {
            writeAll(client, waiting.data(), 1);
            waiting.erase(0, 1);
            nextByte = std::chrono::steady_clock::now() + trickleGap;
        }
        if (serverEnded && waiting.empty()) {
            break;
        }
    }
    if (server >= 0) {
        ::close(server);
    }
    ::close(client);
}
