// The real entry-printer on queues with a driver, whose printer gets a PDF: its sheets are read
// back with poppler-utils. Also the user's options for the queue, and a spooler that never answers.
#include "listing_shape.hpp"
#include "private_spooler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ListingShape;
namespace fs = std::filesystem;

namespace {

// One line of text on a sheet, in points from the sheet's top left corner.
struct TextLine {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    std::string text; // its words, a blank between each
};

struct Sheet {
    double width = 0;
    double height = 0;
    std::vector<TextLine> lines;
};

double attribute(const std::string& tag, const char* name) {
    const std::size_t at = tag.find(std::string(name) + "=\"");
    return at == std::string::npos ? -1 : std::stod(tag.substr(at + std::strlen(name) + 2));
}

// The sheets of a PDF as pdftotext -bbox finds them: words on the same height make a line.
std::vector<Sheet> sheetsOf(const fs::path& pdf) {
    const ChildResult read = runChild({.command = {"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"},
                                       .directory = pdf.parent_path(),
                                       .environment = std::vector<std::string>{"LC_ALL=C"}});
    EXPECT_EQ(read.exitStatus(), 0) << describe(read);
    std::vector<Sheet> sheets;
    for (const std::string& tag : linesOf(read.output)) {
        if (tag.find("<page ") != std::string::npos) {
            sheets.push_back({attribute(tag, "width"), attribute(tag, "height"), {}});
        } else if (tag.find("<word ") != std::string::npos && !sheets.empty()) {
            const std::size_t start = tag.find('>') + 1;
            const std::string word = tag.substr(start, tag.find('<', start) - start);
            const TextLine box{attribute(tag, "yMin"), attribute(tag, "yMax"), attribute(tag, "xMin"),
                               attribute(tag, "xMax"), word};
            std::vector<TextLine>& lines = sheets.back().lines;
            if (lines.empty() || std::abs(lines.back().top - box.top) > 0.5) {
                lines.push_back(box);
            } else {
                lines.back().text += " " + word; // as the words' own blanks would be
                lines.back().left = std::min(lines.back().left, box.left);
                lines.back().right = std::max(lines.back().right, box.right);
            }
        }
    }
    return sheets;
}

int pdfPages(const fs::path& pdf) {
    const ChildResult info = runChild({.command = {"/usr/bin/pdfinfo", pdf.string()},
                                       .directory = pdf.parent_path(),
                                       .environment = std::vector<std::string>{"LC_ALL=C"}});
    std::smatch pages;
    return std::regex_search(info.output, pages, std::regex("Pages: +([0-9]+)")) ? std::stoi(pages[1]) : -1;
}

// The printable area of a paper in the queue's PPD: left, bottom, right, top in points from
// the bottom left corner.
struct Area {
    double left = -1;
    double bottom = -1;
    double right = -1;
    double top = -1;
};

Area imageableArea(const std::string& ppd, const std::string& pageSize) {
    std::smatch found;
    Area area;
    if (std::regex_search(ppd, found, std::regex("\\*ImageableArea " + pageSize + "(/[^:]*)?: *\"([0-9. ]+)\""))) {
        std::istringstream(found[2]) >> area.left >> area.bottom >> area.right >> area.top;
    }
    return area;
}

std::string collapsed(const std::string& line) {
    std::istringstream words(line);
    std::string text;
    for (std::string word; words >> word;) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// The text filter may embed its font without a map back to characters: pdftotext then gives
// each glyph's code. The header line, whose text is known, tells which code stands for which
// character; decode() reads the other lines with that.
class GlyphCodes {
public:
    explicit GlyphCodes(const std::string& shownHeader) {
        const std::string header(headerText.substr(headerText.find_first_not_of(' ')));
        EXPECT_EQ(shownHeader.size(), header.size()) << "header line as shown: " << shownHeader;
        for (std::size_t at = 0; at < std::min(header.size(), shownHeader.size()); ++at) {
            char& known = characters[static_cast<unsigned char>(shownHeader[at])];
            EXPECT_TRUE(known == 0 || known == header[at]) << "glyph code " << int(shownHeader[at]);
            known = header[at];
        }
    }

    [[nodiscard]] std::string decode(const std::string& shown) const {
        std::string text;
        for (const char code : shown) {
            const char known = characters[static_cast<unsigned char>(code)];
            text += known != 0 ? known : '?';
        }
        return collapsed(text);
    }

private:
    std::array<char, 256> characters{};
};

// The lines with text on each 66-line page of the listing of count entries, blanks collapsed.
std::vector<std::vector<std::string>> listingPages(int count) {
    const std::vector<std::uint16_t> entries = sampleEntries(count);
    const int rows = (count + 9) / 10;
    std::vector<std::vector<std::string>> pages;
    for (int first = 1;; first += 50) {
        pages.push_back({collapsed(std::string(headerText))});
        for (int row = first; row < first + 50 && row <= rows; ++row) {
            const std::size_t from = static_cast<std::size_t>(row - 1) * 10;
            const std::span<const std::uint16_t> cells(entries.data() + from,
                                                       std::min<std::size_t>(10, entries.size() - from));
            pages.back().push_back(collapsed(rowText(row, cells)));
        }
        if (rows < first + 49) {
            return pages;
        }
    }
}

struct Paper {
    const char* pageSize; // its name in the PPD
    double width;         // in points
    double height;
};
const Paper letter{"Letter", 612, 792};
const Paper a4{"A4", 595, 842};

struct DriverCase {
    const char* name;
    Driver driver;
    const char* queuePageSize; // the PDF printer's default
    std::vector<std::string> userOptions;
    Paper paper; // the paper the listing must come out on
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class PrinterWithADriver : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override {
        std::string reason;
        if (!PrivateSpooler::available(GetParam().driver, reason)) {
            GTEST_SKIP() << reason;
        }
    }

    ScratchDirectory data{"printer-data"};
    PrivateSpooler spooler;
};

// Every listing page on a sheet of its own, each line where the same line stands on the
// first sheet, inside the printable area, on the paper asked for.
TEST_P(PrinterWithADriver, EachPageOfTheListingFillsOneSheet) {
    const DriverCase& c = GetParam();
    QueueSetup setup;
    setup.driver = c.driver;
    setup.pageSize = c.queuePageSize;
    setup.userOptions = c.userOptions;
    ASSERT_TRUE(spooler.start(setup));
    const Area area = imageableArea(spooler.queuePpd(), c.paper.pageSize);
    ASSERT_GT(area.top, 0) << spooler.queuePpd() << spooler.log();

    std::size_t before = 0;
    for (const int count : {1000, 510, 23}) {
        data.write("VERANTIS", entryBytes(sampleEntries(count)));
        const ChildResult run =
            runChild({.command = {ENTRY_PRINTER},
                      .directory = data.path(),
                      .environment = withVariables(spooler.clientEnvironment(),
                                                   {std::string("PRINTER=") + PrivateSpooler::queue})});
        ASSERT_EQ(run.exitStatus(), 0) << describe(run);
        ASSERT_TRUE(spooler.waitUntilIdle());
        const std::string printed = spooler.captured();
        ASSERT_GT(printed.size(), before) << spooler.log();
        const fs::path pdf = data / ("listing-" + std::to_string(count) + ".pdf");
        writeFile(pdf, printed.substr(before));
        before = printed.size();

        const std::vector<std::vector<std::string>> pages = listingPages(count);
        const std::vector<Sheet> sheets = sheetsOf(pdf);
        EXPECT_EQ(pdfPages(pdf), static_cast<int>(pages.size())) << count;
        ASSERT_EQ(sheets.size(), pages.size()) << count;
        ASSERT_FALSE(sheets[0].lines.empty()) << count;
        const GlyphCodes codes(sheets[0].lines[0].text);
        for (std::size_t at = 0; at < sheets.size(); ++at) {
            const Sheet& sheet = sheets[at];
            EXPECT_NEAR(sheet.width, c.paper.width, 1) << count << " sheet " << at + 1;
            EXPECT_NEAR(sheet.height, c.paper.height, 1) << count << " sheet " << at + 1;
            ASSERT_EQ(sheet.lines.size(), pages[at].size()) << count << " sheet " << at + 1;
            for (std::size_t line = 0; line < sheet.lines.size(); ++line) {
                const TextLine& text = sheet.lines[line];
                EXPECT_EQ(codes.decode(text.text), pages[at][line])
                    << count << " sheet " << at + 1 << " line " << line + 1;
                EXPECT_NEAR(text.top, sheets[0].lines[line].top, 0.01)
                    << count << " sheet " << at + 1 << " line " << line + 1;
                EXPECT_GE(text.left, area.left) << count << " sheet " << at + 1;
                EXPECT_LE(text.right, area.right) << count << " sheet " << at + 1;
                EXPECT_GE(text.top, sheet.height - area.top) << count << " sheet " << at + 1;
                EXPECT_LE(text.bottom, sheet.height - area.bottom) << count << " sheet " << at + 1;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Queues, PrinterWithADriver,
                         ::testing::Values(DriverCase{"PdfLetter", Driver::pdf, "Letter", {}, letter},
                                           DriverCase{"PdfA4", Driver::pdf, "A4", {}, a4},
                                           DriverCase{"PdfLetterUserA4", Driver::pdf, "Letter", {"media=A4"}, a4},
                                           DriverCase{"DriverlessLetter", Driver::driverless, "", {}, letter},
                                           DriverCase{"DriverlessUserA4", Driver::driverless, "", {"media=A4"}, a4}),
                         [](const ::testing::TestParamInfo<DriverCase>& queue) {
                             return std::string(queue.param.name);
                         });

TEST(PrinterOnARawQueue, GetsTheUsersOptionsAndNoPageGeometry) {
    std::string reason;
    if (!PrivateSpooler::available(reason)) {
        GTEST_SKIP() << reason;
    }
    PrivateSpooler spooler;
    QueueSetup setup;
    setup.userOptions = {"copies=2", "sides=two-sided-long-edge", "media=A4"};
    ASSERT_TRUE(spooler.start(setup));
    ScratchDirectory data{"printer-data"};
    data.write("VERANTIS", entryBytes(sampleEntries(23)));
    const ChildResult run = runChild(
        {.command = {ENTRY_PRINTER},
         .directory = data.path(),
         .environment = withVariables(spooler.clientEnvironment(), {std::string("PRINTER=") + PrivateSpooler::queue})});
    ASSERT_EQ(run.exitStatus(), 0) << describe(run);
    ASSERT_TRUE(spooler.waitUntilIdle());
    expectListing({23, 76 + 75 * 2 + 26, 5}, spooler.captured(), run.output);
    // The backend is given the copies, then the job's options.
    const std::string arguments = " " + spooler.jobArguments();
    EXPECT_EQ(arguments.rfind(" 2 ", 0), 0U) << arguments;
    for (const char* option : {" sides=two-sided-long-edge ", " media=A4 "}) {
        EXPECT_NE(arguments.find(option), std::string::npos) << option << " in" << arguments;
    }
    for (const char* option : {"page-top", "page-left", "lpi", "cpi", "wrap"}) {
        EXPECT_EQ(arguments.find(std::string(" ") + option + "="), std::string::npos) << option << " in" << arguments;
    }
}

} // namespace
