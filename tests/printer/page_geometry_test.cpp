/*
 * Checks the print options that pageOptions derives from a sheet's size and margins, given in
 * hundredths of a millimetre. The first test compares the complete option text for a range of
 * papers, including ones that must yield no options. The second takes the numbers back out of the
 * options and redoes the arithmetic of a text filter, to see that a page still holds the listing's
 * lines and columns when the sheet's size is rounded to whole points.
 */
#include "printer/page_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

PaperMedia paper(const char* name, int width, int length, int left, int right, int top, int bottom) {
    PaperMedia media{.width = width, .length = length, .left = left, .right = right, .top = top, .bottom = bottom};
    // snprintf cuts a name that is too long and still ends it with a null, which matters because
    // names and option values are read back as C strings.
    std::snprintf(media.name.data(), media.name.size(), "%s", name);
    return media;
}

// Options are joined in list order, so a comparison with this text also fixes their order. An
// empty list gives an empty string.
std::string optionsText(const PageOptions& page) {
    std::string text;
    for (const JobOption& option : page.list()) {
        text += std::string(text.empty() ? "" : " ") + option.name + "=" + option.value.data();
    }
    return text;
}

double value(const PageOptions& page, const std::string& name) {
    for (const JobOption& option : page.list()) {
        if (name == option.name) {
            return std::strtod(option.value.data(), nullptr);
        }
    }
    // A missing option fails the test without ending it. The 0 returned then usually makes the
    // caller's own check fail too.
    ADD_FAILURE() << "no option " << name;
    return 0;
}

TEST(PageGeometry, OptionsForThePaper) {
    struct Case {
        const char* name;
        PaperMedia paper;
        const char* options;
    };
    // Margins are rounded up to whole points: in the row with odd margins, 2117 is 60.01 points
    // and becomes 61, while 1000 is 28.35 and becomes 29. The last four rows get no options at
    // all; in the one without room, the side margins of 10500 each use up the whole width of
    // 21000.
    const Case cases[] = {
        {"Letter, PPD margins", paper("na_letter_8.5x11in", 21590, 27940, 635, 635, 1270, 1270),
         "media=na_letter_8.5x11in page-top=36 page-bottom=36 page-left=18 page-right=18 lpi=6.6092 "
         "cpi=9.2661 wrap=false"},
        {"A4, PPD margins", paper("iso_a4_210x297mm", 21000, 29700, 635, 635, 1270, 1270),
         "media=iso_a4_210x297mm page-top=36 page-bottom=36 page-left=18 page-right=18 lpi=6.1804 "
         "cpi=9.5437 wrap=false"},
        {"A4, narrow margins", paper("iso_a4_210x297mm", 21000, 29700, 340, 340, 635, 635),
         "media=iso_a4_210x297mm page-top=18 page-bottom=18 page-left=10 page-right=10 lpi=5.9040 "
         "cpi=9.2778 wrap=false"},
        {"Legal", paper("Legal", 21590, 35560, 635, 635, 1270, 1270),
         "media=Legal page-top=36 page-bottom=36 page-left=18 page-right=18 lpi=5.0824 cpi=9.2661 "
         "wrap=false"},
        {"A5", paper("A5", 14800, 21000, 635, 635, 1270, 1270),
         "media=A5 page-top=36 page-bottom=36 page-left=18 page-right=18 lpi=9.0987 cpi=13.9285 "
         "wrap=false"},
        {"odd margins, none on the left", paper("iso_a4_210x297mm", 21000, 29700, 0, 1000, 423, 2117),
         "media=iso_a4_210x297mm page-top=12 page-bottom=61 page-left=0 page-right=29 lpi=6.1884 "
         "cpi=9.4255 wrap=false"},
        {"no media", PaperMedia{}, ""},
        {"a size but no name", paper("", 21000, 29700, 635, 635, 1270, 1270), ""},
        {"margins that leave no room", paper("A4", 21000, 29700, 10500, 10500, 1270, 1270), ""},
        {"no size", paper("custom", 0, 0, 0, 0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optionsText(pageOptions(c.paper)), c.options) << c.name;
    }
}

// Where the text filter takes the sheet's size in whole points, 66 lines still fill its
// printable height and 74 columns fit in its printable width, with no more room than that.
TEST(PageGeometry, PageOfTheListingFillsTheSheetWhateverItsRounding) {
    const PaperMedia papers[] = {
        paper("letter", 21590, 27940, 635, 635, 1270, 1270), paper("a4", 21000, 29700, 340, 340, 635, 635),
        paper("legal", 21590, 35560, 635, 635, 1270, 1270),  paper("a5", 14800, 21000, 635, 635, 1270, 1270),
        paper("odd", 21000, 29700, 0, 1000, 423, 2117),
    };
    // An inch is 72 points or 2540 hundredths of a millimetre, so the A4 length of 29700 is 841.89
    // points and is tried below as both 841 and 842.
    constexpr double pointsPerHundredthMm = 72.0 / 2540;
    for (const PaperMedia& sheet : papers) {
        const PageOptions page = pageOptions(sheet);
        for (const double length :
             {std::floor(sheet.length * pointsPerHundredthMm), std::ceil(sheet.length * pointsPerHundredthMm)}) {
            const double height = length - value(page, "page-top") - value(page, "page-bottom");
            // The line count must be 66 whether the filter cuts the fraction off or rounds to
            // nearest, so the exact value has to lie from 66 up to just below 66.5. For A4 with
            // 36-point margins, 841 - 72 = 769 points at 6.1804 lines an inch give 66.01, and 842
            // gives 66.10.
            EXPECT_EQ(static_cast<int>(height / 72 * value(page, "lpi")), 66) << sheet.name.data() << " " << length;
            EXPECT_EQ(static_cast<int>(height / 72 * value(page, "lpi") + 0.5), 66) << sheet.name.data();
        }
        for (const double width :
             {std::floor(sheet.width * pointsPerHundredthMm), std::ceil(sheet.width * pointsPerHundredthMm)}) {
            const double room = width - value(page, "page-left") - value(page, "page-right");
            // A full row of the listing is 74 characters wide: four for its number and seven for
            // each of ten entries.
            EXPECT_EQ(static_cast<int>(room / 72 * value(page, "cpi")), 74) << sheet.name.data() << " " << width;
        }
        // The margins are never narrower than the printer's.
        EXPECT_GE(value(page, "page-left"), sheet.left * pointsPerHundredthMm) << sheet.name.data();
        EXPECT_GE(value(page, "page-bottom"), sheet.bottom * pointsPerHundredthMm) << sheet.name.data();
    }
}

} // namespace
