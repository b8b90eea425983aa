#pragma once

#include <cerrno>

// The outcome of a system call: success, or the errno of the call that failed. Layers above
// read the code from here and never from errno.
struct SysStatus {
    int code = 0;
    const char* reason = nullptr; // replaces strerror(code) in a diagnostic when set
    const char* object = nullptr; // the file or folder that refused, where it is not the one reported on

    [[nodiscard]] constexpr bool failed() const { return code != 0; }
};

inline constexpr SysStatus sysOk{};

// Captures errno right after a failing call.
[[nodiscard]] inline SysStatus sysFailure() { return SysStatus{errno}; }

[[nodiscard]] constexpr SysStatus sysFailure(int code) { return SysStatus{code}; }

// The same failure, laid at the door of object.
[[nodiscard]] constexpr SysStatus refusedBy(SysStatus status, const char* object) {
    status.object = object;
    return status;
}

// Keeps the first failure of a sequence: cleanup after a failure must not hide its cause.
constexpr void keepFirst(SysStatus& first, SysStatus next) {
    if (!first.failed()) {
        first = next;
    }
}
