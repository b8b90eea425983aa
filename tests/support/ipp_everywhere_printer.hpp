#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/types.h>

// A driverless network printer for the tests: ippeveprinter taking PDF on a free loopback
// port and keeping every document it gets in a folder. It announces itself over DNS-SD, so
// while one runs this machine's system bus and avahi-daemon run too: they are started where
// they don't run and stopped again with the printer. A lock on the ippeveprinter program lets
// one test at a time use them, so that none stops what another still needs.
class IppEverywherePrinter {
public:
    IppEverywherePrinter() = default;
    IppEverywherePrinter(const IppEverywherePrinter&) = delete;
    IppEverywherePrinter& operator=(const IppEverywherePrinter&) = delete;
    ~IppEverywherePrinter() { stop(); }

    // Whether this machine has the programs it needs.
    [[nodiscard]] static bool available(std::string& reason);

    // Starts the printer keeping its documents in folder; ready once it answers.
    [[nodiscard]] ::testing::AssertionResult start(const std::filesystem::path& folder);

    // Stops the printer and whatever it started.
    void stop();

    // Where a CUPS queue reaches it.
    [[nodiscard]] std::string uri() const;

    // Every document it has kept, in the order the jobs came, one after the other.
    [[nodiscard]] std::string documents() const;

private:
    std::filesystem::path folder;
    int port = 0;
    int lock = -1;
    pid_t printer = -1;
    pid_t bus = -1;
    pid_t avahi = -1;
};
