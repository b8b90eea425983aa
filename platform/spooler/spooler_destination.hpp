#pragma once

#include "kept_problem.hpp"
#include "platform/printer_port.hpp"
#include "spooler_connection.hpp"

#include <array>
#include <cstdint>
#include <span>

using cups_dest_t = struct cups_dest_s;
using cups_option_t = struct cups_option_s;

// The user's default printer as libcups chooses it for lp (LPDEST, PRINTER, the lpoptions
// default, then the server's default), with its instance and saved options, and its state,
// asked for on the spooler's connection.
//
//   readStatus()                   once: connects where the connection is not open yet
//   paper(), name(), uri(),        for a ready destination, once readStatus gave its status
//   resource(), options()
//
// A spooler or a destination that does not answer, or that can't be found, gives readStatus
// the time-out bit with problem() naming the cause; a destination with a fault gives its bits
// and nothing more is asked. A destination found stays so until the end.
class SpoolerDestination {
public:
    explicit SpoolerDestination(SpoolerConnection& connection) : spooler(connection) {}
    SpoolerDestination(const SpoolerDestination&) = delete;
    SpoolerDestination& operator=(const SpoolerDestination&) = delete;
    ~SpoolerDestination();

    // The status byte from the destination's own answer (a class's from its members'), with
    // every value of its reasons; for a ready destination its paper is asked for too.
    [[nodiscard]] std::uint16_t readStatus();

    // No media for a destination that has no paper sizes (a raw queue) or that does not have
    // the one the user picked.
    [[nodiscard]] PaperMedia paper() const { return media; }

    [[nodiscard]] bool found() const { return destination != nullptr; }
    [[nodiscard]] const char* name() const;
    [[nodiscard]] const char* uri() const;
    // The path on the spooler that the destination's requests go to.
    [[nodiscard]] const char* resource() const { return path.data(); }
    // Its own options, the user's saved ones among them.
    [[nodiscard]] std::span<const cups_option_t> options() const;

    [[nodiscard]] PortProblem problem() const { return unreachable.problem(); }

private:
    [[nodiscard]] std::uint16_t unreached();
    [[nodiscard]] std::uint16_t membersStatus(std::uint16_t own);
    [[nodiscard]] bool statusOf(const cups_dest_t& printer, std::uint16_t& status);
    [[nodiscard]] bool readPaper(const char* printerUri);

    SpoolerConnection& spooler;
    cups_dest_t* destination = nullptr;
    std::array<char, 1024> path{};
    PaperMedia media;
    KeptProblem unreachable;
};
