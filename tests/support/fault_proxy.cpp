#include "fault_proxy.hpp"

#include "loopback.hpp"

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

// The proxy's own answer to every request, for the faults that have one.
const char* cannedAnswer(ProxyFault fault) {
    switch (fault) {
    case ProxyFault::redirect:
        return "HTTP/1.1 302 Found\r\nLocation: ipp://printsrv.example.test:631/\r\nContent-Length: 0\r\n\r\n";
    case ProxyFault::upgradeRequired:
        return "HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2,TLS/1.1,TLS/1.0\r\nConnection: Upgrade\r\n"
               "Content-Length: 0\r\n\r\n";
    case ProxyFault::unknownStatus:
        return "HTTP/1.1 599 Odd\r\nContent-Length: 0\r\n\r\n";
    default:
        return nullptr;
    }
}

// Answers each request that has come whole (its header and the body its Content-Length
// gives) since done; returns where the next one starts.
std::size_t answerRequests(int client, const std::string& sent, std::size_t done, const std::string& answer) {
    for (std::size_t end = sent.find("\r\n\r\n", done); end != std::string::npos; end = sent.find("\r\n\r\n", done)) {
        const std::string header = sent.substr(done, end - done);
        const std::size_t field = header.find("Content-Length: ");
        const std::size_t length = field == std::string::npos ? 0 : std::stoul(header.substr(field + 16));
        if (sent.size() < end + 4 + length) {
            break;
        }
        writeAll(client, answer.data(), answer.size());
        done = end + 4 + length;
    }
    return done;
}

} // namespace

::testing::AssertionResult FaultProxy::start(ProxyFault chosen, const std::string& socket) {
    stop();
    fault = chosen;
    target = socket;
    stopping = false;
    unanswered = false;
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
    // Each relay looks every tick whether the proxy stops.
    for (int tick = 0; relaying > 0 && tick < 100; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tickMilliseconds));
    }
    for (int* fd : {&filler, &listener}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Called by one relay at most: the fault comes once.
void FaultProxy::stopAnswering() {
    unanswered = true;
    EXPECT_TRUE(fillQueue(listener, filler)) << "the proxy's queue can't be filled";
}

void FaultProxy::accept() {
    while (!stopping) {
        pollfd waiting{listener, POLLIN, 0};
        if (unanswered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(tickMilliseconds));
            continue;
        }
        if (::poll(&waiting, 1, tickMilliseconds) <= 0 || unanswered) {
            continue;
        }
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ++relaying;
            std::thread([this, client] {
                relay(client);
                --relaying;
            }).detach();
        }
    }
}

// Passes bytes both ways until either side closes or the proxy stops, placing the fault.
void FaultProxy::relay(int client) {
    if (fault == ProxyFault::closeAtOnce) {
        ::close(client);
        return;
    }
    const char* canned = cannedAnswer(fault);
    const bool alone = fault == ProxyFault::silent || canned != nullptr; // no spooler behind
    const int server = alone ? -1 : connectTo(target);
    if (!alone && server < 0) {
        ::close(client);
        return;
    }
    std::string sent;         // every byte the client has sent
    std::size_t answered = 0; // where the next request to be given the canned answer starts
    std::string waiting;      // the server's bytes not yet trickled to the client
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
            if (canned != nullptr) {
                sent.append(buffer.data(), static_cast<std::size_t>(got));
                answered = answerRequests(client, sent, answered, canned);
                continue;
            }
            const std::size_t before = sent.size();
            sent.append(buffer.data(), static_cast<std::size_t>(got));
            const std::size_t body = documentBody(sent).start;
            const bool resetting =
                fault == ProxyFault::resetInDocument || fault == ProxyFault::resetInDocumentThenUnanswered;
            const bool cutting =
                resetting || fault == ProxyFault::cutInDocument || fault == ProxyFault::cutAndCloseInDocument;
            if (cutting && body != std::string::npos && sent.size() > body + resetAfter) {
                const std::size_t passed = body + resetAfter > before ? body + resetAfter - before : 0;
                if (fault == ProxyFault::resetInDocumentThenUnanswered) {
                    stopAnswering();
                }
                writeAll(server, buffer.data(), passed);
                if (resetting) {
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
            if (fault == ProxyFault::unansweredAfterUnauthorized && got > 0 &&
                std::string(buffer.data(), static_cast<std::size_t>(got)).find(" 401 ") != std::string::npos &&
                !unanswered) {
                stopAnswering();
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
