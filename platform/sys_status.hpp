#pragma once

#include <cerrno>

// The outcome of a system call: success, or the name of the call that failed and its errno.
// Layers above read the code from here and never from errno.
struct SysStatus {
    const char* call = nullptr;
    int code = 0;
    const char* reason = nullptr; // replaces strerror(code) in a diagnostic when set

    [[nodiscard]] constexpr bool failed() const { return call != nullptr; }
};

inline constexpr SysStatus sysOk{};

// Captures errno right after a failing call.
[[nodiscard]] inline SysStatus sysFailure(const char* call) { return SysStatus{call, errno}; }

[[nodiscard]] constexpr SysStatus sysFailure(const char* call, int code) { return SysStatus{call, code}; }

// Keeps the first failure of a sequence: cleanup after a failure must not hide its cause.
constexpr void keepFirst(SysStatus& first, SysStatus next) {
    if (!first.failed()) {
        first = next;
    }
}
