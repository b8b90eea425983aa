#include "diagnostic.hpp"

#include <cstring>

void reportProblem(std::string_view program, std::string_view object, std::string_view reason) {
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(object.size()), object.data(), static_cast<int>(reason.size()), reason.data());
}

void reportFailure(std::string_view program, std::string_view object, SysStatus status) {
    reportProblem(program, object, status.reason != nullptr ? status.reason : std::strerror(status.code));
}

ExitStatus finishOutput(std::string_view program, ExitStatus status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        reportFailure(program, "standard output", sysFailure("write", errno != 0 ? errno : EIO));
        return ExitStatus::failed;
    }
    return status;
}
