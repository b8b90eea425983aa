#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

// Two network namespaces of the test's own, a server's and a client's, joined by a veth pair
// with an address each in 10.213.0.0/16 (a /30 of its own per test process). Nothing else
// reaches them. Each packet the client sends is one segment (no segmentation offload), so a
// cut after some bytes of a connection falls where a real network would cut it. Both
// namespaces, the pair and the rules with them go when the object goes.
class NamespacePair {
public:
    NamespacePair() = default;
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;
    ~NamespacePair() { remove(); }

    // Whether this machine lets the test make them: root, ip (iproute2), and a kernel or
    // container that lets a network namespace be made (one is made and removed to know).
    [[nodiscard]] static bool available(std::string& reason);

    [[nodiscard]] ::testing::AssertionResult make();
    void remove();

    [[nodiscard]] const std::string& server() const { return serverName; }
    [[nodiscard]] const std::string& serverAddress() const { return serverIp; }

    // The command run in the client's namespace.
    [[nodiscard]] std::vector<std::string> inClient(const std::vector<std::string>& command) const;

    // In the server's namespace: every packet of the client's to the port is counted, and
    // those of a connection after its first bytes (headers included, as the kernel counts a
    // connection's bytes) are dropped. No cut: the packets are only counted.
    [[nodiscard]] ::testing::AssertionResult cutAfter(std::size_t bytes, int port) const;

    // The bytes the client's packets to the port held so far, as the rule counted them.
    [[nodiscard]] std::size_t counted() const;

    static constexpr std::size_t noCut = 0;

private:
    std::string serverName;
    std::string clientName;
    std::string serverIp;
    std::string clientIp;
};
