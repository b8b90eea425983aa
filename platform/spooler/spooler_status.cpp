#include "spooler_status.hpp"

#include "platform/printer_port.hpp"

#include <algorithm>
#include <array>

namespace {

using namespace std::string_view_literals;

// Both are views, and base points into the caller's keyword, which must outlive this.
struct Suffixed {
    std::string_view base;
    std::string_view suffix; // "-report", "-warning", "-error" or empty
};

Suffixed splitSuffix(std::string_view keyword) {
    for (const std::string_view suffix : {"-report"sv, "-warning"sv, "-error"sv}) {
        // A keyword that is nothing but "-error" stays whole, as stripping must leave a base.
        if (keyword.size() > suffix.size() && keyword.ends_with(suffix)) {
            return {std::string_view(keyword.data(), keyword.size() - suffix.size()), suffix};
        }
    }
    return {keyword, {}};
}

// The printer does not answer.
constexpr std::array timeOutReasons{"timed-out"sv, "offline"sv, "shutdown"sv, "power-down"sv, "deactivated"sv};

// Taken off line, or unable to print until someone sees to it.
constexpr std::array ioErrorReasons{
    "paused"sv,           "moving-to-paused"sv,    "stopping"sv,           "cover-open"sv,
    "door-open"sv,        "interlock-open"sv,      "input-tray-missing"sv, "output-tray-missing"sv,
    "output-area-full"sv, "marker-supply-empty"sv, "toner-empty"sv,        "spool-area-full"sv};

constexpr std::array outOfPaperReasons{"media-empty"sv, "media-needed"sv, "media-path-input-empty"sv};

template <std::size_t size>
bool listed(const std::array<std::string_view, size>& words, std::string_view base) {
    return std::find(words.begin(), words.end(), base) != words.end();
}

} // namespace

std::uint16_t reasonBits(std::string_view keyword) {
    const Suffixed reason = splitSuffix(keyword);
    // The spooler's own keywords and vendors' ones say nothing about the paper path.
    if (reason.base.starts_with("cups-") || reason.base.find('.') != std::string_view::npos) {
        return 0;
    }
    if (listed(timeOutReasons, reason.base)) {
        return PrinterStatus::timeOut;
    }
    if (listed(ioErrorReasons, reason.base) || reason.base.ends_with("-jam")) {
        return PrinterStatus::ioError;
    }
    if (listed(outOfPaperReasons, reason.base)) {
        return PrinterStatus::outOfPaper;
    }
    // Must come before the last return, which would turn connecting-to-device-error into an
    // ioError.
    if (reason.base == "none" || reason.base == "connecting-to-device") {
        return 0;
    }
    // A fault of no named kind; as a warning or a report it is none.
    if (reason.base == "other") {
        return reason.suffix.empty() || reason.suffix == "-error" ? PrinterStatus::ioError : 0;
    }
    // An unknown keyword counts only when marked as an error: foo-error gives ioError, foo and
    // foo-warning give 0.
    return reason.suffix == "-error" ? PrinterStatus::ioError : 0;
}

std::uint16_t statusByte(const SpoolerAnswer& answer) {
    constexpr int processing = 4;
    constexpr int stopped = 5;
    if (!answer.found) {
        return PrinterStatus::timeOut;
    }
    std::uint16_t faults = answer.reasonFaults;
    if (answer.printerState == stopped || !answer.acceptingJobs) {
        faults |= PrinterStatus::ioError;
    }
    std::string_view rest = answer.reasons;
    while (!rest.empty()) {
        const std::size_t length = std::min(rest.find(','), rest.size());
        faults |= reasonBits(std::string_view(rest.data(), length));
        rest.remove_prefix(std::min(length + 1, rest.size()));
    }
    if (faults != 0) {
        return faults;
    }
    return answer.printerState == processing
               ? PrinterStatus::selected
               : static_cast<std::uint16_t>(PrinterStatus::notBusy | PrinterStatus::selected);
}
