// A CUPS daemon of a test's own: its start in a tree of its own, the faults a test makes it
// show (held, stopped, a printer reason, cancelled jobs), what it captured, its end.
#include "private_spooler.hpp"

#include "daemon_process.hpp"
#include "loopback.hpp"

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* cupsd = "/usr/sbin/cupsd";
constexpr const char* systemServerBin = "/usr/lib/cups";
constexpr const char* pdfPrinterPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr const char* textFilter = "/usr/lib/cups/filter/texttopdf";
constexpr auto startTimeout = 10s;
constexpr auto stopTimeout = 10s;
constexpr auto jobTimeout = 30s;

// cupsd refuses a tree that others could change: every folder root's and closed to writes
// by group and others, but the capture folder, which the backend (running as lp) writes.
void makeFolder(const fs::path& path, mode_t mode) {
    // Folders are created with the umask applied, so the exact mode, sticky bit included, has to
    // be set in a second step.
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

// A host that starts with a slash is taken as a unix socket, for which the port doesn't matter.
// The attempt is given up after 5000 ms with a null result; otherwise the caller owns the
// connection and must close it.
http_t* connectTo(const std::string& socket) {
    return httpConnect2(socket.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
}

} // namespace

bool PrivateSpooler::available(std::string& reason) {
    if (::geteuid() != 0) {
        reason = "the private spooler runs its jobs as lp, which needs root";
        return false;
    }
    if (::access(cupsd, X_OK) != 0) {
        reason = "cupsd is not installed (scripts/install-deps test)";
        return false;
    }
    return true;
}

bool PrivateSpooler::available(Driver driver, std::string& reason) {
    if (!available(reason)) {
        return false;
    }
    if (driver == Driver::driverless) {
        return IppEverywherePrinter::available(reason);
    }
    if (driver == Driver::pdf && (::access(pdfPrinterPpd, R_OK) != 0 || ::access(textFilter, X_OK) != 0)) {
        reason = "cups-filters is not installed (scripts/install-deps test)";
        return false;
    }
    return true;
}

::testing::AssertionResult PrivateSpooler::addDriver(const QueueSetup& setup) {
    std::vector<std::string> command{"/usr/sbin/lpadmin", "-p", queue};
    if (setup.driver == Driver::pdf) {
        // No -v here: the queue keeps the capture URI that start() wrote to printers.conf, so the
        // filtered PDF still ends in the capture file.
        command.insert(command.end(), {"-P", pdfPrinterPpd, "-o", std::string("PageSize=") + setup.pageSize});
    } else {
        ::testing::AssertionResult started = networkPrinter.start(at("network-printer"));
        if (!started) {
            return started;
        }
        // From here captured() asks the network printer, because -v below takes the queue off the
        // capture backend. The printer has to be running before lpadmin is: the "everywhere" model
        // is built from the printer's own answers.
        driverless = true;
        command.insert(command.end(), {"-E", "-m", "everywhere", "-v", networkPrinter.uri()});
    }
    const ChildResult made = runClient(command);
    if (made.exitStatus() != 0) {
        return ::testing::AssertionFailure() << "lpadmin failed: " << describe(made) << log();
    }
    // The daemon makes the driverless printer's PPD after lpadmin has returned.
    if (!waitFor([&] { return !queuePpd().empty(); }, startTimeout)) {
        return ::testing::AssertionFailure() << "the queue got no PPD\n" << log();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateSpooler::start(const QueueSetup& setup) {
    // A second start() on the same object begins from nothing: the old daemon, network printer and
    // tree go first.
    stop();
    tree = std::make_unique<ScratchDirectory>("entry-spooler");
    ::chmod(tree->path().c_str(), 0755);
    for (const char* folder :
         {"conf", "conf/ppd", "conf/ssl", "bin", "bin/backend", "state", "cache", "spool", "log", "home"}) {
        makeFolder(at(folder), 0755);
    }
    makeFolder(at("capture"), 01777);
    makeFolder(at("tmp"), 01777); // the filters, running as lp, keep their files there
    // Only these two folders are linked whole. bin/backend is a real folder, as it must hold the
    // test's own backend; cupsd picks a backend there by the scheme of the queue's URI, so
    // capture: and ipp: are the ones that work.
    for (const char* folder : {"daemon", "filter"}) {
        const fs::path system = fs::path(systemServerBin) / folder;
        if (fs::is_directory(system)) {
            fs::create_directory_symlink(system, at("bin") / folder);
        }
    }
    fs::copy_file(ENTRY_CAPTURE_BACKEND, at("bin/backend/capture"));
    fs::create_symlink(fs::path(systemServerBin) / "backend/ipp", at("bin/backend/ipp"));
    ::chmod(at("bin/backend/capture").c_str(), 0755);
    // The daemon runs from a copy: a security profile for the system's /usr/sbin/cupsd (Debian
    // ships an AppArmor one) confines it to the system's folders and would not let it run a
    // backend from this tree.
    fs::copy_file(cupsd, at("bin/cupsd"));
    ::chmod(at("bin/cupsd").c_str(), 0755);

    const std::string root = tree->path().string();
    std::string server = "Listen " + root + "/cups.sock\n";
    tcpPort = setup.port;
    // Port 0 leaves the unix socket as the only way in.
    if (tcpPort != 0) {
        server += "Listen 127.0.0.1:" + std::to_string(tcpPort) + "\n";
        if (hasIpv6Loopback()) {
            server += "Listen [::1]:" + std::to_string(tcpPort) + "\n";
        }
    }
    server += "LogLevel info\n"
              "Browsing No\n"
              "WebInterface No\n"
              "DefaultShared No\n"
              "<Policy default>\n";
    for (const std::string& line : setup.policyLines) {
        server += line + "\n";
    }
    // An order of deny,allow without a Deny line lets through each operation that no earlier
    // section names, and asks for no login. Lines from policyLines therefore have to come before
    // it, inside the policy.
    server += "<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
    // These follow the closed policy, so they stand at the top level of cupsd.conf.
    for (const std::string& line : setup.serverLines) {
        server += line + "\n";
    }
    writeFile(at("conf/cupsd.conf"), server);
    // Each path but DataDir leads into the tree, which keeps the machine's own queues, spool and
    // logs out of the run.
    writeFile(at("conf/cups-files.conf"), "User lp\nGroup lp\nSystemGroup root\n"
                                          "ServerRoot " +
                                              root +
                                              "/conf\n"
                                              "ServerBin " +
                                              root +
                                              "/bin\n"
                                              "StateDir " +
                                              root +
                                              "/state\n"
                                              "CacheDir " +
                                              root +
                                              "/cache\n"
                                              "RequestRoot " +
                                              root +
                                              "/spool\n"
                                              "TempDir " +
                                              root +
                                              "/tmp\n"
                                              "DataDir /usr/share/cups\n"
                                              "ErrorLog " +
                                              root +
                                              "/log/error_log\n"
                                              "AccessLog " +
                                              root +
                                              "/log/access_log\n"
                                              "PageLog " +
                                              root +
                                              "/log/page_log\n"
                                              "Printcap " +
                                              root +
                                              "/printcap\n"
                                              "ServerKeychain " +
                                              root + "/conf/ssl\n");
    const char* section = setup.serverDefault ? "DefaultPrinter" : "Printer";
    // Written before the daemon starts, since cupsd reads its queues at startup; the queue then
    // exists from its first answer, already stopped or refusing jobs if the setup says so. The
    // section name must be the same in the opening and closing tags.
    writeFile(at("conf/printers.conf"),
              std::string("<") + section + " " + queue + ">\n" + "DeviceURI capture:" + captureFile().string() + "\n" +
                  "State " + (setup.stopped ? "Stopped" : "Idle") + "\n" + "Accepting " +
                  (setup.accepting ? "Yes" : "No") + "\n" + "Shared No\n</" + section + ">\n");

    const std::string config = at("conf/cupsd.conf").string();
    const std::string files = at("conf/cups-files.conf").string();
    const std::string output = at("log/output").string();
    // With -f cupsd stays in the foreground instead of forking away, so the pid from startDaemon()
    // remains the one to signal and wait for.
    std::vector<std::string> command{at("bin/cupsd").string(), "-f", "-c", config, "-s", files};
    if (!setup.networkNamespace.empty()) {
        // ip replaces itself with the command it is given, so the pid is still cupsd's. The unix
        // socket is found by its path in the file system, so this process can reach it from
        // outside the namespace.
        command.insert(command.begin(), {"/usr/sbin/ip", "netns", "exec", setup.networkNamespace});
    }
    daemon = startDaemon(command, output);
    if (daemon < 0) {
        return ::testing::AssertionFailure() << "fork failed";
    }

    const std::string socket = root + "/cups.sock";
    bool exited = false;
    const bool ready = waitFor(
        [&] {
            int status = 0;
            // A daemon that dies early, for example over a bad directive, ends the wait at once
            // instead of using up startTimeout. It has been reaped here, so the pid is dropped:
            // the system may give that number to another process, which stop() must not signal.
            if (::waitpid(daemon, &status, WNOHANG) == daemon) {
                exited = true;
                daemon = -1;
                return true;
            }
            http_t* http = fs::exists(socket) ? connectTo(socket) : nullptr;
            if (http == nullptr) {
                return false;
            }
            // An open socket is not enough; the start counts as done when the daemon can name the
            // queue.
            cups_dest_t* destination = cupsGetNamedDest(http, queue, nullptr);
            const bool found = destination != nullptr;
            cupsFreeDests(found ? 1 : 0, destination);
            httpClose(http);
            return found;
        },
        startTimeout);
    // An early exit also makes the wait return true, so ready alone doesn't prove that the daemon
    // runs.
    if (exited || !ready) {
        // Both texts are read before stop(), which lets go of the tree they lie in. The output
        // file holds what the daemon printed itself, such as complaints made before its error log
        // was open.
        const std::string said = readFile(output).value_or("") + log();
        stop();
        return ::testing::AssertionFailure() << "cupsd did not come up\n" << said;
    }
    if (!setup.userOptions.empty()) {
        // Options "media=A4" and "sides=one-sided" give the line "Dest capture media=A4
        // sides=one-sided". Only clients read this file, through HOME, so it can be written after
        // the daemon is up.
        std::string line = std::string("Dest ") + queue;
        for (const std::string& option : setup.userOptions) {
            line += " " + option;
        }
        makeFolder(at("home/.cups"), 0755);
        writeFile(at("home/.cups/lpoptions"), line + "\n");
    }
    return setup.driver == Driver::none ? ::testing::AssertionSuccess() : addDriver(setup);
}

void PrivateSpooler::stop() {
    // A daemon stopped by hold(true) can't act on a request to end until it is continued; without
    // this, stopDaemon() would wait out its whole timeout.
    hold(false);
    stopDaemon(daemon, stopTimeout);
    networkPrinter.stop();
    driverless = false;
    // Last, because the daemon and the network printer work in it until they end. Afterwards at()
    // has no tree to point into, so whatever builds a path through it needs a new start() first.
    tree.reset();
}

// Unlike stop(), this leaves the tree and the network printer alone, so the log and the captured
// bytes can still be read afterwards. SIGKILL also ends a daemon that is held.
void PrivateSpooler::kill() {
    if (daemon > 0) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        // The child is reaped by now; -1 makes a later hold() or stop() send it no signal.
        daemon = -1;
    }
}

void PrivateSpooler::hold(bool held) const {
    // The check matters beyond tidiness: kill() with a pid of -1 signals every process the caller
    // may signal, and this one runs as root.
    if (daemon > 0) {
        ::kill(daemon, held ? SIGSTOP : SIGCONT);
    }
}

std::vector<std::string> PrivateSpooler::clientEnvironment() const {
    std::vector<std::string> variables{
        "CUPS_SERVER=" + at("cups.sock").string(),
        "CUPS_SERVERROOT=" + at("conf").string(),
        "HOME=" + at("home").string(),
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
        "LC_ALL=C",
    };
    for (std::string& variable : sanitizerEnvironment()) {
        variables.push_back(std::move(variable));
    }
    return variables;
}

ChildResult PrivateSpooler::runClient(const std::vector<std::string>& command) const {
    return runChild({.command = command, .directory = tree->path(), .environment = clientEnvironment()});
}

std::string PrivateSpooler::captured() const {
    // A capture file that isn't there reads as empty, so "nothing printed yet" is an empty string
    // and not an error.
    return driverless ? networkPrinter.documents() : readFile(captureFile()).value_or("");
}

std::string PrivateSpooler::captured(const std::string& name) const {
    return readFile(at("capture/" + name)).value_or("");
}

::testing::AssertionResult PrivateSpooler::addQueue(const std::string& name) const {
    // The -E stands after -p, where lpadmin takes it as enable and accept; ahead of -p it would
    // ask for encryption. The queue's name is also its file name in the capture folder, so
    // "listing" would share the main queue's file.
    const ChildResult made =
        runClient({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "capture:" + at("capture/" + name).string()});
    if (made.exitStatus() != 0) {
        return ::testing::AssertionFailure() << "lpadmin failed: " << describe(made) << log();
    }
    return ::testing::AssertionSuccess();
}

std::string PrivateSpooler::jobArguments() const {
    return readFile(captureFile().string() + ".arguments").value_or("");
}

std::string PrivateSpooler::queuePpd() const {
    return readFile(at(std::string("conf/ppd/") + queue + ".ppd")).value_or("");
}

void PrivateSpooler::reportReason(const std::string& keyword) const {
    writeFile(captureFile().string() + ".reason", keyword + "\n");
}

void PrivateSpooler::holdJobs(bool held) const {
    // The file's existence is the signal, its content is empty. Removing one that isn't there is
    // no error, so releasing twice does no harm. The daemon itself keeps answering, unlike under
    // hold().
    const fs::path hold = captureFile().string() + ".hold";
    if (held) {
        writeFile(hold, "");
    } else {
        fs::remove(hold);
    }
}

namespace {

// The jobs of the queue in one of cupsGetJobs2's selections; -1 when the daemon can't be asked.
int countJobs(const std::string& socket, const char* queue, int which) {
    http_t* http = connectTo(socket);
    if (http == nullptr) {
        return -1;
    }
    cups_job_t* jobs = nullptr;
    // A null queue means all queues, and the 0 asks for every user's jobs, not just the caller's.
    // The count is -1 when the request fails, which is why the release below takes 0 then.
    const int count = cupsGetJobs2(http, &jobs, queue, 0, which);
    cupsFreeJobs(count > 0 ? count : 0, jobs);
    httpClose(http);
    return count;
}

} // namespace

bool PrivateSpooler::cancelJobs() const {
    http_t* http = connectTo(at("cups.sock").string());
    if (http == nullptr) {
        return false;
    }
    // The last 0 cancels without purging: the jobs stay in the daemon's history, where jobCount()
    // goes on counting them.
    const bool cancelled = cupsCancelJob2(http, queue, CUPS_JOBID_ALL, 0) == IPP_STATUS_OK;
    httpClose(http);
    return cancelled;
}

int PrivateSpooler::jobCount() const { return countJobs(at("cups.sock").string(), queue, CUPS_WHICHJOBS_ALL); }

::testing::AssertionResult PrivateSpooler::waitUntilIdle() const {
    const std::string socket = at("cups.sock").string();
    // Exactly 0 is needed: the -1 of a daemon that can't be asked keeps the wait going and doesn't
    // pass for idle.
    if (waitFor([&] { return countJobs(socket, nullptr, CUPS_WHICHJOBS_ACTIVE) == 0; }, jobTimeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "jobs still pending\n" << log();
}

// Asks anew over a connection of its own each time, so a polling caller sees fresh values. Empty
// stands alike for no connection, no such queue and no such option.
std::string PrivateSpooler::destinationOption(const char* name) const {
    http_t* http = connectTo(at("cups.sock").string());
    if (http == nullptr) {
        return {};
    }
    std::string value;
    if (cups_dest_t* destination = cupsGetNamedDest(http, queue, nullptr); destination != nullptr) {
        const char* option = cupsGetOption(name, destination->num_options, destination->options);
        // The option points into the destination's memory, so it is copied before that is freed.
        value = option != nullptr ? option : "";
        cupsFreeDests(1, destination);
    }
    httpClose(http);
    return value;
}

::testing::AssertionResult PrivateSpooler::waitForPrinterState(int state) const {
    const std::string wanted = std::to_string(state);
    // States are compared as text, 3 as "3"; the empty answer of a daemon that can't be reached
    // matches no state. A failure message asks once more, so it may show a newer value than the
    // last one compared.
    if (waitFor([&] { return destinationOption("printer-state") == wanted; }, jobTimeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "printer-state is " << destinationOption("printer-state") << ", not "
                                         << wanted << "\n"
                                         << log();
}

::testing::AssertionResult PrivateSpooler::waitForReason(const std::string& keyword) const {
    const auto shown = [&] {
        // Commas at both ends make the search match whole keywords: "media-empty" is not found in
        // ",media-empty-warning,toner-low,", while "toner-low" is, though it stands last.
        const std::string reasons = "," + destinationOption("printer-state-reasons") + ",";
        return reasons.find("," + keyword + ",") != std::string::npos;
    };
    if (waitFor(shown, jobTimeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "printer-state-reasons are " << destinationOption("printer-state-reasons")
                                         << "\n"
                                         << log();
}

// The check for a tree lets this be called before start() and after stop(), when it gives an empty
// text.
std::string PrivateSpooler::log() const { return tree ? readFile(at("log/error_log")).value_or("") : std::string{}; }
