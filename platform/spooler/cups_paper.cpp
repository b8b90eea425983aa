#include "cups_paper.hpp"

#include <cstdio>

// The user's choice comes as the destination's own media option, which cupsGetDestMediaDefault
// follows (cupsGetDestMediaByName knows no "A4"). Without one the queue's default holds, where
// cupsGetDestMediaDefault would answer Letter for a PPD queue set to A4.
PaperMedia paperOf(http_t* http, cups_dest_t* destination, cups_dinfo_t* info) {
    PaperMedia paper;
    cups_size_t size{};
    int found = 0;
    if (cupsGetOption("media", destination->num_options, destination->options) != nullptr) {
        found = cupsGetDestMediaDefault(http, destination, info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
    } else if (ipp_attribute_t* queueDefault = cupsFindDestDefault(http, destination, info, "media");
               queueDefault != nullptr) {
        found = cupsGetDestMediaByName(http, destination, info, ippGetString(queueDefault, 0, nullptr),
                                       CUPS_MEDIA_FLAGS_DEFAULT, &size);
    }
    if (found != 0) {
        std::snprintf(paper.name.data(), paper.name.size(), "%s", size.media);
        paper.width = size.width;
        paper.length = size.length;
        paper.left = size.left;
        paper.right = size.right;
        paper.top = size.top;
        paper.bottom = size.bottom;
    }
    return paper;
}
