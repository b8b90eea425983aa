#include "diagnostic.hpp"

#include "output_writer.hpp"

#include <cstring>
#include <unistd.h>

void reportProblem(std::string_view program, std::string_view object, std::string_view reason) {
    startReportLine();
    OutputWriter& errors = standardError();
    for (const std::string_view piece : {program, std::string_view(": "), object, std::string_view(": "), reason}) {
        errors.append(piece);
    }
    errors.append("\n");
    errors.flush();
}

void reportFailure(std::string_view program, std::string_view object, SysStatus status) {
    reportProblem(program, status.object != nullptr ? status.object : object,
                  status.reason != nullptr ? status.reason : std::strerror(status.code));
}

// Standard output is closed here, and the close checked: some file systems (NFS, FUSE) report
// a failed write only there.
ExitStatus finishOutput(std::string_view program, ExitStatus status) {
    OutputWriter& output = standardOutput();
    // The writer keeps its first failure, which names the cause of the first text lost.
    output.flush();
    SysStatus written = output.failure();
    if (::close(STDOUT_FILENO) != 0) {
        keepFirst(written, sysFailure());
    }
    if (written.failed()) {
        reportFailure(program, "standard output", written);
        return ExitStatus::failed;
    }
    return status;
}
