#include "platform/cups_printer_port.hpp"
#include "platform/diagnostic.hpp"
#include "printer/print_run.hpp"

#include <cstdio>

int main() {
    ExitStatus status = ExitStatus::done;
    {
        TerminalConsole console(stdout);
        CupsPrinterPort port;
        status = runPrinter({{stdout}, console, port});
    }
    return static_cast<int>(finishOutput(printerName, status));
}
