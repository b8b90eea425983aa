/*
 * Runs ippeveprinter together with the system bus and avahi-daemon, and tells by probing whether
 * each of them is up. start() takes a file lock, starts the bus and avahi-daemon where the probes
 * find none, then retries the printer until its port answers or the time is up. stop() ends them
 * in the reverse order and gives up the lock last. documents() works on the folder alone, reading
 * back what the printer wrote there.
 */
#include "ipp_everywhere_printer.hpp"

#include "child_process.hpp"
#include "daemon_process.hpp"
#include "loopback.hpp"
#include "scratch_directory.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* ippeveprinter = "/usr/sbin/ippeveprinter";
constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* avahiDaemon = "/usr/sbin/avahi-daemon";
constexpr const char* busSocket = "/run/dbus/system_bus_socket";
constexpr auto startTimeout = 15s;

// Also reaps the child, so it is true only once for a process: a second call finds no such child
// and returns false.
bool exited(pid_t daemon) { return ::waitpid(daemon, nullptr, WNOHANG) == daemon; }

// Whether something takes connections at the address.
bool answers(const sockaddr* address, socklen_t size) {
    const int probe = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = probe >= 0 && ::connect(probe, address, size) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return connected;
}

// Connects instead of looking for the socket file, since a bus that died can leave the file
// behind.
bool busRuns() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", busSocket);
    return answers(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool portAnswers(int port) {
    const sockaddr_in address = loopback(port);
    return answers(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool avahiRuns() {
    return runChild({.command = {avahiDaemon, "--check"}, .directory = "/", .environment = std::vector<std::string>{}})
               .exitStatus() == 0;
}

} // namespace

bool IppEverywherePrinter::available(std::string& reason) {
    for (const char* program : {ippeveprinter, dbusDaemon, avahiDaemon}) {
        if (::access(program, X_OK) != 0) {
            reason = std::string(program) + " is not installed (scripts/install-deps test)";
            return false;
        }
    }
    return true;
}

::testing::AssertionResult IppEverywherePrinter::start(const fs::path& where) {
    // flock ties a lock to the open file, not to the process: without this a second start() would
    // wait forever for the lock this object still holds.
    stop();
    folder = where;
    fs::create_directories(folder);
    // The lock is on the printer program, which every test process opens, so it leaves no file.
    lock = ::open(ippeveprinter, O_RDONLY | O_CLOEXEC);
    // Waits as long as another test holds the lock. It comes before the probes, so that no other
    // test's daemons come or go between a probe and its use. O_CLOEXEC keeps the lock from living
    // on in a daemon started below.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        return ::testing::AssertionFailure() << "can't lock " << ippeveprinter;
    }
    const fs::path log = folder / "daemons.log";
    if (!busRuns()) {
        fs::create_directories("/run/dbus");
        bus = startDaemon({dbusDaemon, "--system", "--nofork", "--nopidfile"}, log);
    }
    // Set before the wait for the bus, so that wait uses up part of the printer's time too. A bus
    // that never comes up is not reported here but ends in the failure below.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    (void)waitFor(busRuns, startTimeout);
    if (!avahiRuns()) {
        avahi = startDaemon({avahiDaemon, "--no-chroot", "--no-drop-root"}, log);
    }
    // The printer gives up at once while avahi-daemon is not yet on the bus: start it again
    // until it stays.
    port = freeLoopbackPort();
    const std::string name = "entry-tools test " + std::to_string(::getpid());
    while (std::chrono::steady_clock::now() < deadline) {
        printer = startDaemon({ippeveprinter, "-k", "-c", "/bin/true", "-f", "application/pdf", "-n", "localhost", "-p",
                               std::to_string(port), "-d", folder.string(), name},
                              log);
        bool gone = false;
        (void)waitFor(
            [&] {
                // Kept in gone because the process is reaped here and can't be asked again. A
                // printer that died ends the wait early.
                gone = exited(printer);
                return gone || portAnswers(port);
            },
            deadline - std::chrono::steady_clock::now());
        // Asked again because the wait also ends when the deadline passes without an answer.
        if (!gone && portAnswers(port)) {
            return ::testing::AssertionSuccess();
        }
        if (gone) {
            printer = -1; // already waited for
        }
        stopDaemon(printer);
        std::this_thread::sleep_for(100ms);
    }
    const std::string said = readFile(log).value_or("");
    stop();
    return ::testing::AssertionFailure() << "ippeveprinter did not come up\n" << said;
}

void IppEverywherePrinter::stop() {
    stopDaemon(printer);
    stopDaemon(avahi);
    stopDaemon(bus);
    if (lock >= 0) {
        ::close(lock);
        lock = -1;
    }
}

std::string IppEverywherePrinter::uri() const { return "ipp://localhost:" + std::to_string(port) + "/ipp/print"; }

std::string IppEverywherePrinter::documents() const {
    // Kept as JOBID-NAME.pdf.
    std::map<int, fs::path> byJob;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".pdf") {
            // atoi stops at the hyphen, so 10-a.pdf gets key 10 and comes after 2-b.pdf; sorted as
            // text it would come first. The directory itself is read in no particular order.
            byJob[std::atoi(entry.path().filename().c_str())] = entry.path();
        }
    }
    std::string bytes;
    for (const auto& [job, path] : byJob) {
        bytes += readFile(path).value_or("");
    }
    return bytes;
}
