#pragma once

#include "platform/console.hpp"
#include "platform/exit_status.hpp"
#include "platform/printer_port.hpp"
#include "platform/text_output.hpp"
#include "store/entry_list.hpp"

#include <cstddef>
#include <cstdio>

inline constexpr const char* printerName = "entry-printer";

// The printer program's standard output, console and printer.
struct PrinterIo {
    TextOutput write;
    Console& console;
    PrinterPort& port;

    // Reports a problem on standard error, after everything written so far.
    void report(const char* object, const char* reason) const;
};

// The whole run: loads VERANTIS, reports the count, checks the printer and prints the list.
[[nodiscard]] ExitStatus runPrinter(const PrinterIo& io);

// Prints the list in the grid, 50 rows to a page of 66 lines, echoing each row once sent.
void printListing(const PrinterIo& io, const EntryList& list);

// The bytes printListing sends for a list of count entries.
[[nodiscard]] std::size_t listingLength(int count);
