#include "platform/cups_printer_port.hpp"
#include "platform/diagnostic.hpp"
#include "printer/print_run.hpp"

#include <cstdio>

int main() {
    ExitStatus status = ExitStatus::done;
    {
        TerminalConsole console(stdout);
        CupsPrinterPort port;
        status = runPrinter({stdout, console, port});
    }
    if (const SysStatus written = finishStream(stdout); written.failed()) {
        reportFailure(printerName, "standard output", written);
        status = ExitStatus::failed;
    }
    return static_cast<int>(status);
}
