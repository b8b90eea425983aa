#include "diagnostic.hpp"

#include "terminal_line.hpp"

#include <cstring>

void reportProblem(std::string_view program, std::string_view object, std::string_view reason) {
    startReportLine();
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(object.size()), object.data(), static_cast<int>(reason.size()), reason.data());
}

void reportFailure(std::string_view program, std::string_view object, SysStatus status) {
    reportProblem(program, status.object != nullptr ? status.object : object,
                  status.reason != nullptr ? status.reason : std::strerror(status.code));
}

ExitStatus finishOutput(std::string_view program, ExitStatus status) {
    SysStatus written = sysOk;
    // stdio drops a text it could not write and keeps no errno for it: after a failure before
    // this flush only the stream's error mark is left, and errno tells of some later call.
    if (std::ferror(stdout) != 0) {
        std::fflush(stdout);
        written = textLost;
    } else if (std::fflush(stdout) != 0) {
        written = sysFailure();
    }
    if (written.failed()) {
        reportFailure(program, "standard output", written);
        return ExitStatus::failed;
    }
    return status;
}
