#include "printer/page_geometry.hpp"
#include "platform/path_buffers.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pageLines = 66;
constexpr double pageColumns = 74;
constexpr double pointsPerInch = 72;
constexpr double pointsPerHundredthMm = pointsPerInch / 2540;
// The text filter takes the sheet's size from the driver in whole points, so its printable
// area may come out a rounding smaller than ours: the pages are laid out slackPoints short,
// or its last line or column would not fit and every later page would start a line lower.
constexpr double slackPoints = 1;

// The value rounded up to a step of 1/scale: a margin may grow a little, never shrink past the
// printable area, and lines and characters come a little closer, never wider.
// The tolerance keeps a value already at a step where it is; no -0.00 for 0.
double roundedUp(double value, double scale) {
    const double rounded = std::ceil(value * scale - 1e-9) / scale;
    return rounded == 0 ? 0 : rounded;
}

// Adds name=value to the page's options; false where the list is full or the value would not
// fit whole.
bool add(PageOptions& page, const char* name, const char* text) {
    if (page.count == page.options.size()) {
        return false;
    }
    JobOption& option = page.options[page.count];
    if (copyName(option.value, text).failed()) {
        return false;
    }
    option.name = name;
    ++page.count;
    return true;
}

bool add(PageOptions& page, const char* name, const char* format, double value) {
    std::array<char, sizeof(JobOption::value)> text{};
    const int length = std::snprintf(text.data(), text.size(), format, value);
    return length >= 0 && static_cast<std::size_t>(length) < text.size() && add(page, name, text.data());
}

} // namespace

PageOptions pageOptions(const PaperMedia& paper) {
    PageOptions page;
    // The spooler takes margins in whole points.
    const double top = roundedUp(paper.top * pointsPerHundredthMm, 1);
    const double bottom = roundedUp(paper.bottom * pointsPerHundredthMm, 1);
    const double left = roundedUp(paper.left * pointsPerHundredthMm, 1);
    const double right = roundedUp(paper.right * pointsPerHundredthMm, 1);
    const double height = paper.length * pointsPerHundredthMm - top - bottom - slackPoints;
    const double width = paper.width * pointsPerHundredthMm - left - right - slackPoints;
    if (!paper.present() || height <= 0 || width <= 0) {
        return page;
    }
    const double lpi = roundedUp(pageLines * pointsPerInch / height, 10000);
    const double cpi = roundedUp(pageColumns * pointsPerInch / width, 10000);
    // A value that does not fit is left out with all the others: a cut one would lay the pages
    // out wrong.
    const bool whole = add(page, "media", paper.name.data()) && add(page, "page-top", "%.0f", top) &&
                       add(page, "page-bottom", "%.0f", bottom) && add(page, "page-left", "%.0f", left) &&
                       add(page, "page-right", "%.0f", right) && add(page, "lpi", "%.4f", lpi) &&
                       add(page, "cpi", "%.4f", cpi) && add(page, "wrap", "false");
    return whole ? page : PageOptions{};
}
