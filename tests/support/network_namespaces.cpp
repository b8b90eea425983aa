/*
 * Drives ip and nft as child processes to give a test two joined network namespaces and to count
 * or drop what the client sends. make() first clears an earlier pair, then fills in the names and
 * addresses the other methods build their commands from, so it has to succeed before them.
 * cutAfter() loads a table into the server's namespace, and counted() reads the counter back out
 * of that table's listing.
 */
#include "network_namespaces.hpp"

#include "child_process.hpp"

#include <unistd.h>

namespace {

constexpr const char* ip = "/usr/sbin/ip";
constexpr const char* nft = "/usr/sbin/nft";

ChildResult runTool(const std::vector<std::string>& command, const std::string& input = {}) {
    return runChild({.command = command,
                     .directory = "/",
                     .environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                     .input = input});
}

} // namespace

bool NamespacePair::available(std::string& reason) {
    if (::geteuid() != 0 || ::access(ip, X_OK) != 0) {
        reason = "network namespaces need root and ip (iproute2)";
        return false;
    }
    // The suffix p keeps the probe apart from the pair of the same process, whose names end in s
    // and c.
    const std::string probe = "etn" + std::to_string(::getpid()) + "p";
    const ChildResult made = runTool({ip, "netns", "add", probe});
    if (made.exitStatus() != 0) {
        reason = "no network namespace can be made here: " + describe(made);
        return false;
    }
    (void)runTool({ip, "netns", "delete", probe});
    return true;
}

::testing::AssertionResult NamespacePair::make() {
    remove();
    const std::string tag = "etn" + std::to_string(::getpid());
    const std::string subnet = "10.213." + std::to_string(::getpid() % 256) + ".";
    const int quad = ::getpid() / 256 % 64 * 4;
    serverIp = subnet + std::to_string(quad + 1);
    clientIp = subnet + std::to_string(quad + 2);
    // A name is stored only once its namespace exists, so after a failure here remove() deletes
    // just what this call made.
    for (std::string* name : {&serverName, &clientName}) {
        const std::string wanted = tag + (name == &serverName ? "s" : "c");
        if (const ChildResult made = runTool({ip, "netns", "add", wanted}); made.exitStatus() != 0) {
            return ::testing::AssertionFailure() << "ip netns add failed: " << describe(made);
        }
        *name = wanted;
    }
    const std::vector<std::vector<std::string>> steps = {
        {ip, "link", "add", tag + "a", "netns", serverName, "type", "veth", "peer", "name", tag + "b", "netns",
         clientName},
        {ip, "-n", serverName, "addr", "add", serverIp + "/30", "dev", tag + "a"},
        {ip, "-n", clientName, "addr", "add", clientIp + "/30", "dev", tag + "b"},
        {ip, "-n", clientName, "link", "set", tag + "b", "gso_max_segs", "1"},
        {ip, "-n", serverName, "link", "set", "lo", "up"},
        {ip, "-n", serverName, "link", "set", tag + "a", "up"},
        {ip, "-n", clientName, "link", "set", "lo", "up"},
        {ip, "-n", clientName, "link", "set", tag + "b", "up"},
    };
    for (const std::vector<std::string>& step : steps) {
        if (const ChildResult done = runTool(step); done.exitStatus() != 0) {
            return ::testing::AssertionFailure() << "ip failed: " << describe(done);
        }
    }
    return ::testing::AssertionSuccess();
}

void NamespacePair::remove() {
    // The pair goes with the namespaces; a daemon still in one keeps it only while it runs.
    for (std::string* name : {&clientName, &serverName}) {
        if (!name->empty()) {
            (void)runTool({ip, "netns", "delete", *name});
            // Cleared whether or not the deletion worked, so a second remove(), as from the
            // destructor, runs nothing.
            name->clear();
        }
    }
}

std::vector<std::string> NamespacePair::inClient(const std::vector<std::string>& command) const {
    std::vector<std::string> entered{ip, "netns", "exec", clientName};
    entered.insert(entered.end(), command.begin(), command.end());
    return entered;
}

::testing::AssertionResult NamespacePair::cutAfter(std::size_t bytes, int port) const {
    const std::string match = "ip saddr " + clientIp + " tcp dport " + std::to_string(port);
    std::string rules = "table inet cut {\n"
                        " chain input {\n"
                        "  type filter hook input priority 0; policy accept;\n"
                        "  " +
                        match + " counter\n";
    // The counting rule stands first and gives no verdict, so packets dropped by this one are
    // counted too. With bytes at 3000 and packets of 1500, two pass; the third takes the
    // connection to 4500 and is dropped.
    if (bytes != noCut) {
        rules += "  " + match + " ct original bytes > " + std::to_string(bytes) + " drop\n";
    }
    rules += " }\n}\n";
    const ChildResult loaded = runTool({ip, "netns", "exec", serverName, nft, "-f", "-"}, rules);
    if (loaded.exitStatus() != 0) {
        return ::testing::AssertionFailure() << "nft failed: " << describe(loaded);
    }
    return ::testing::AssertionSuccess();
}

std::size_t NamespacePair::counted() const {
    const ChildResult listed = runTool({ip, "netns", "exec", serverName, nft, "list", "table", "inet", "cut"});
    // In "packets 3 bytes 180" this finds the 180, and stoul stops after the digits. The drop rule
    // also holds "bytes ", but it is listed later.
    const std::size_t at = listed.output.find("bytes ");
    return at == std::string::npos ? 0 : std::stoul(listed.output.substr(at + 6));
}
