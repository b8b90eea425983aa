/*
 * Turns a printer's IPP answer into one paper with its size and margins. A picked name is resolved
 * to a PWG size and matched by its dimensions against the media database; without a pick, the
 * queue's default name and default collection are used together. Both ways read the collection
 * through mediaOf, and a failed lookup gives an empty PaperMedia. The answer is only read and
 * stays the caller's to delete.
 */
#include "cups_paper.hpp"

#include <cstdio>
#include <cstdlib>

#include <cups/pwg.h>

namespace {

// Sizes that differ by a rounding of their points are one paper: a PPD gives its sizes in
// whole points.
constexpr int sizeTolerance = 100;

// A missing value gives -1, not 0, because a margin of 0 is a real one. A dimension sent as a
// range has another tag, so it counts as missing too.
int integerOf(ipp_t* collection, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute != nullptr ? ippGetInteger(attribute, 0) : -1;
}

// A media-col's size and margins; no media when any is missing.
PaperMedia mediaOf(ipp_t* collection, const char* name) {
    ipp_attribute_t* size = ippFindAttribute(collection, "media-size", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* dimensions = size != nullptr ? ippGetCollection(size, 0) : nullptr;
    if (dimensions == nullptr) {
        return {};
    }
    PaperMedia paper{.width = integerOf(dimensions, "x-dimension"),
                     .length = integerOf(dimensions, "y-dimension"),
                     .left = integerOf(collection, "media-left-margin"),
                     .right = integerOf(collection, "media-right-margin"),
                     .top = integerOf(collection, "media-top-margin"),
                     .bottom = integerOf(collection, "media-bottom-margin")};
    // A name that does not fit gives no media rather than a cut name: snprintf returns the length
    // it wanted to write.
    if (paper.width <= 0 || paper.length <= 0 || paper.left < 0 || paper.right < 0 || paper.top < 0 ||
        paper.bottom < 0 ||
        std::snprintf(paper.name.data(), paper.name.size(), "%s", name) >= static_cast<int>(paper.name.size())) {
        return {};
    }
    return paper;
}

// The bordered entry of the database for the paper: a size comes once with margins and once
// without for borderless printing.
PaperMedia pickedOf(ipp_t* answer, const pwg_media_t& pwg) {
    ipp_attribute_t* database = ippFindAttribute(answer, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    PaperMedia found;
    for (int at = 0; database != nullptr && at < ippGetCount(database); ++at) {
        const PaperMedia entry = mediaOf(ippGetCollection(database, at), pwg.pwg);
        // A4 as 595 by 842 points comes to about 20990 by 29704 hundredths of a millimetre, 10 and
        // 4 away from PWG's 21000 by 29700, so it matches. Of entries with equal margin sums the
        // first stays.
        if (entry.present() && std::abs(entry.width - pwg.width) <= sizeTolerance &&
            std::abs(entry.length - pwg.length) <= sizeTolerance &&
            (!found.present() || entry.left + entry.right + entry.top + entry.bottom >
                                     found.left + found.right + found.top + found.bottom)) {
            found = entry;
        }
    }
    return found;
}

} // namespace

PaperMedia paperOf(ipp_t* answer, const char* picked) {
    if (picked != nullptr) {
        const pwg_media_t* pwg = pwgMediaForPWG(picked);
        pwg = pwg != nullptr ? pwg : pwgMediaForLegacy(picked);
        pwg = pwg != nullptr ? pwg : pwgMediaForPPD(picked);
        return pwg != nullptr ? pickedOf(answer, *pwg) : PaperMedia{};
    }
    // IPP_TAG_ZERO matches any value type, since media-default may be a keyword or a name.
    ipp_attribute_t* name = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO);
    ipp_attribute_t* queueDefault = ippFindAttribute(answer, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    const char* text = name != nullptr ? ippGetString(name, 0, nullptr) : nullptr;
    if (text == nullptr || queueDefault == nullptr) {
        return {};
    }
    return mediaOf(ippGetCollection(queueDefault, 0), text);
}
