#pragma once

#include "platform/printer_port.hpp"

#include <array>
#include <cstddef>
#include <span>

// The options that lay the listing's 66-line pages of 74 columns onto the sheets of a printer
// with a driver: the paper, its printable margins in points, lines and characters per inch,
// no wrapping. Empty for no media, or for margins that leave no room.
struct PageOptions {
    std::array<JobOption, 8> options{};
    std::size_t count = 0;

    [[nodiscard]] std::span<const JobOption> list() const { return {options.data(), count}; }
};

[[nodiscard]] PageOptions pageOptions(const PaperMedia& paper);
