/*
 * Checks how a spooler's answer becomes printer status bits: reasonBits judges one reason keyword,
 * and statusByte judges a whole answer of queue state, job acceptance and a comma-separated list
 * of reasons. The tests first vary the state with at most one reason, then try single keywords
 * with and without a severity suffix, and last combine several reasons in one answer. They share
 * only constants and a helper, so their order doesn't matter. Checks made in a loop print the
 * case's name or its reasons, which tells the failing row.
 */
#include "platform/printer_port.hpp"
#include "platform/spooler/spooler_status.hpp"

#include <gtest/gtest.h>

namespace {

// The two results without a fault differ in one bit: ready is busy (0x10) with 0x80 added.
constexpr std::uint16_t ready = 0x90;
constexpr std::uint16_t busy = 0x10;
constexpr std::uint16_t timeOut = PrinterStatus::timeOut;
constexpr std::uint16_t ioError = PrinterStatus::ioError;
constexpr std::uint16_t outOfPaper = PrinterStatus::outOfPaper;

// State 3 with jobs accepted gives ready when no fault is named, so in these answers the reasons
// alone decide the result.
SpoolerAnswer idleWith(std::string_view reasons) {
    return {.found = true, .printerState = 3, .acceptingJobs = true, .reasons = reasons};
}

TEST(SpoolerStatus, StateOfTheQueue) {
    struct Case {
        const char* name;
        SpoolerAnswer answer;
        std::uint16_t status;
    };
    // Rows that leave out acceptingJobs rely on its default being true: state 4 gives busy there,
    // but ioError once it is set to false. A fault replaces ready or busy rather than adding to
    // it, so state 4 with media-empty-error expects outOfPaper alone.
    const Case cases[] = {
        {"no spooler or no destination", {}, timeOut},
        {"idle", idleWith("none"), ready},
        {"idle, no reasons at all", idleWith(""), ready},
        {"processing another job", {.found = true, .printerState = 4, .reasons = "none"}, busy},
        {"stopped", {.found = true, .printerState = 5, .reasons = "paused"}, ioError},
        {"stopped, reasons not given", {.found = true, .printerState = 5, .reasons = "none"}, ioError},
        {"not accepting jobs", {.found = true, .printerState = 3, .acceptingJobs = false, .reasons = "none"}, ioError},
        {"processing but not accepting",
         {.found = true, .printerState = 4, .acceptingJobs = false, .reasons = "none"},
         ioError},
        {"processing and out of paper", {.found = true, .printerState = 4, .reasons = "media-empty-error"}, outOfPaper},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusByte(c.answer), c.status) << c.name;
    }
}

TEST(SpoolerStatus, EachReasonOnItsBaseWordWithAnySuffix) {
    struct Case {
        std::string_view base;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {"timed-out", timeOut},
        {"offline", timeOut},
        {"shutdown", timeOut},
        {"power-down", timeOut},
        {"deactivated", timeOut},
        {"paused", ioError},
        {"moving-to-paused", ioError},
        {"stopping", ioError},
        {"media-jam", ioError},
        {"marker-jam", ioError},
        {"input-tray-jam", ioError},
        {"cover-open", ioError},
        {"door-open", ioError},
        {"interlock-open", ioError},
        {"input-tray-missing", ioError},
        {"output-tray-missing", ioError},
        {"output-area-full", ioError},
        {"marker-supply-empty", ioError},
        {"toner-empty", ioError},
        {"spool-area-full", ioError},
        {"media-empty", outOfPaper},
        {"media-needed", outOfPaper},
        {"media-path-input-empty", outOfPaper},
        {"none", 0},
        {"connecting-to-device", 0},
        {"cups-missing-filter", 0},
        {"cups-waiting-for-job-completed", 0},
        {"com.example.fuser-hot", 0},
    };
    for (const Case& c : cases) {
        // A keyword listed here keeps its bits at any severity, even as a mere report. The rows
        // with 0 matter most with "-error": an unlisted word would become ioError there, yet the
        // "cups-" words and the one with a dotted prefix must still give 0.
        for (const std::string_view suffix : {"", "-report", "-warning", "-error"}) {
            const std::string keyword = std::string(c.base) + std::string(suffix);
            EXPECT_EQ(reasonBits(keyword), c.bits) << keyword;
        }
    }
}

TEST(SpoolerStatus, AnOtherReasonIsAFaultOnlyAsAnError) {
    // This keyword is in no row of the table above, so its suffix decides: only "-error" makes it
    // a fault, and the bare word counts for nothing.
    EXPECT_EQ(reasonBits("fuser-over-temp-error"), ioError);
    EXPECT_EQ(reasonBits("fuser-over-temp-warning"), 0);
    EXPECT_EQ(reasonBits("fuser-over-temp"), 0);
    EXPECT_EQ(reasonBits("toner-low-report"), 0);
    EXPECT_EQ(reasonBits("marker-supply-low-warning"), 0);
    // A fault of no named kind: only bare or as an error.
    EXPECT_EQ(reasonBits("other"), ioError);
    EXPECT_EQ(reasonBits("other-error"), ioError);
    EXPECT_EQ(reasonBits("other-warning"), 0);
    EXPECT_EQ(reasonBits("other-report"), 0);
    // A suffix alone is no keyword to strip it from.
    EXPECT_EQ(reasonBits("-error"), 0);
    // "media-empty" names a fault by itself, not as the start of a longer word.
    EXPECT_EQ(reasonBits("media-empty-soon-warning"), 0);
}

TEST(SpoolerStatus, FaultsOfSeveralReasonsTakenTogether) {
    struct Case {
        std::string_view reasons;
        std::uint16_t status;
    };
    // Bits of separate reasons are joined with OR, and ready appears only when none of them gives
    // a bit, as with connecting-to-device and toner-low-warning.
    const Case cases[] = {
        {"media-empty-error,offline-report", timeOut | outOfPaper},
        {"media-empty-warning,cover-open-error", ioError | outOfPaper},
        {"connecting-to-device,toner-low-warning", ready},
        {"cups-insecure-filter-warning,media-needed", outOfPaper},
        {"timed-out-error,media-jam-error,media-empty-error", timeOut | ioError | outOfPaper},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusByte(idleWith(c.reasons)), c.status) << c.reasons;
    }
    // State 5 and "paused" both stand for ioError, which is set just once; the paper fault is
    // still added to it.
    EXPECT_EQ(statusByte({.found = true, .printerState = 5, .reasons = "paused,media-empty-error"}),
              ioError | outOfPaper);
}

} // namespace
