#include "platform/command_line.hpp"
#include "platform/spooler/cups_printer_port.hpp"
#include "platform/terminal/terminal_console.hpp"
#include "printer/print_run.hpp"

#include <span>
#include <string_view>
#include <unistd.h>

namespace {

// One screen: at most 24 lines of at most 80 columns.
constexpr std::string_view usage = R"(usage: entry-printer
       entry-printer --help | --version

Prints the list of numbers that entry-editor keeps in the file VERANTIS of the
current directory: 50 rows of ten a page of 66 lines, each row shown on the
screen once it has gone to the printer. It first writes the count of entries
and asks the printer for its state; on a fault it writes Device time out,
I\O error or Out of paper and prints nothing. Other arguments are ignored.

The printer is the one lp would take: the one named by LPDEST, else by
PRINTER, else the default set with lpoptions -d, else the spooler's default.
  PRINTER=office entry-printer    prints on the printer named office once

Files:
  VERANTIS   the list; only read

  --help     show this text and end
  --version  show the version and end

More: man entry-printer
)";

} // namespace

int main(int argc, char** argv) {
    return runProgram(printerName, usage, argc, argv, [](std::span<const char* const> /*arguments*/) {
        TerminalConsole console;
        // A row is with the spooler before a person sees it on the screen; where nobody watches,
        // the job goes out in as few writes as the connection's buffer allows.
        CupsPrinterPort port(::isatty(STDOUT_FILENO) != 0 ? CupsPrinterPort::Handover::eachLine
                                                          : CupsPrinterPort::Handover::whenFull);
        return runPrinter({{&standardOutput()}, console, port});
    });
}
