// The real entry-printer against a spooler of the test's own that answers a byte at a time,
// faster than any wait of libcups's times out: the request's bound still ends the run.
#include "listing_shape.hpp"
#include "private_spooler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace ListingShape;
using namespace std::chrono_literals;

namespace {

// Listens on a unix socket; each connection, once it has sent something, gets an endless
// answer of one byte every interval.
class TricklingSpooler {
public:
    TricklingSpooler(const std::string& path, std::chrono::milliseconds every) : interval(every) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        listening = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(listener, 8) == 0;
        server = std::thread([this] { serve(); });
    }
    TricklingSpooler(const TricklingSpooler&) = delete;
    TricklingSpooler& operator=(const TricklingSpooler&) = delete;
    ~TricklingSpooler() {
        stopping = true;
        server.join();
        ::close(listener);
    }

    [[nodiscard]] bool ready() const { return listening; }

private:
    void serve() {
        int client = -1;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 100000\r\n\r\n";
        std::size_t sent = 0;
        while (!stopping) {
            pollfd waiting{client < 0 ? listener : client, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(interval.count())) > 0) {
                if (client < 0) {
                    client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                    continue;
                }
                std::array<char, 4096> request{};
                if (::recv(client, request.data(), request.size(), 0) <= 0) {
                    ::close(client);
                    client = -1;
                    sent = 0;
                    continue;
                }
            }
            if (client >= 0) {
                const char byte = sent < answer.size() ? answer[sent] : '\0';
                ++sent;
                (void)::send(client, &byte, 1, MSG_NOSIGNAL);
            }
        }
        if (client >= 0) {
            ::close(client);
        }
    }

    std::chrono::milliseconds interval;
    int listener = -1;
    bool listening = false;
    std::atomic<bool> stopping{false};
    std::thread server;
};

// Runs entry-printer on a three-entry list against the spooler at socketPath, which never
// finishes an answer, and expects a device time-out said within the bound and before upTo.
void expectTimeOutWithinTheBound(const ScratchDirectory& data, const std::string& socketPath,
                                 std::chrono::seconds upTo) {
    const auto started = std::chrono::steady_clock::now();
    const ChildResult run =
        runChild({.command = {ENTRY_PRINTER},
                  .directory = data.path(),
                  .environment = withVariables(sanitizerEnvironment(), {"CUPS_SERVER=" + socketPath, "PRINTER=capture",
                                                                        "HOME=" + data.path().string(), "LC_ALL=C"}),
                  .timeout = 30s});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitStatus(), 1) << describe(run);
    EXPECT_EQ(run.output, "The number of entries is 3\nDevice time out\n");
    EXPECT_EQ(run.errors, "entry-printer: " + socketPath + ": The spooler did not answer in 10 seconds\n");
    EXPECT_GE(waited, 10s);
    EXPECT_LT(waited, upTo);
}

TEST(PrinterWithATricklingSpooler, GivesUpAtTheRequestsBoundHoweverOftenABytesComes) {
    ScratchDirectory data{"printer-data"};
    data.write("VERANTIS", entryBytes(sampleEntries(3)));
    const std::string socketPath = (data / "trickling.sock").string();
    const TricklingSpooler spooler(socketPath, 50ms);
    ASSERT_TRUE(spooler.ready());
    expectTimeOutWithinTheBound(data, socketPath, 12s);
}

// A spooler that takes the connection and never answers: a socket that listens and reads nothing.
TEST(PrinterWithASilentSpooler, GivesUpWithinTheBoundAsADeviceTimeOut) {
    ScratchDirectory data{"printer-data"};
    data.write("VERANTIS", entryBytes(sampleEntries(3)));
    const std::string socketPath = (data / "silent.sock").string();
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    expectTimeOutWithinTheBound(data, socketPath, 15s);
    ::close(silent);
}

} // namespace
