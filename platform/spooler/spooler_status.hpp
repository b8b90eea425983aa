#pragma once

#include <cstdint>
#include <string_view>

// A print spooler's answer about one destination, as its attributes give it.
struct SpoolerAnswer {
    bool found = false;             // a spooler answered and the destination exists
    int printerState = 3;           // printer-state: 3 idle, 4 processing, 5 stopped
    bool acceptingJobs = true;      // printer-is-accepting-jobs
    std::string_view reasons;       // printer-state-reasons: keywords parted by commas, or "none"
    std::uint16_t reasonFaults = 0; // the fault bits of reasons given one by one, besides
};

// The printer status bits the printer-state-reasons keyword stands for; 0 when it is no fault.
[[nodiscard]] std::uint16_t reasonBits(std::string_view keyword);

// The printer status byte for the answer: the fault bits of everything in it that is a fault,
// taken together; without a fault, not busy and selected (0x90), or selected and busy (0x10)
// while the destination is processing a job.
[[nodiscard]] std::uint16_t statusByte(const SpoolerAnswer& answer);
