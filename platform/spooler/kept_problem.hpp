#pragma once

#include "platform/printer_port.hpp"

#include <array>
#include <cstdio>

// A problem in storage of its own: the spooler's message lives only until its next call.
// keep copies the object and the reason, cut to the room; problem() is empty until then.
class KeptProblem {
public:
    void keep(const char* objectText, const char* reasonText) {
        std::snprintf(object.data(), object.size(), "%s", objectText);
        std::snprintf(reason.data(), reason.size(), "%s", reasonText);
        kept = true;
    }
    [[nodiscard]] PortProblem problem() const {
        return kept ? PortProblem{object.data(), reason.data()} : PortProblem{};
    }

private:
    bool kept = false;
    std::array<char, 300> object{};
    std::array<char, 512> reason{};
};
