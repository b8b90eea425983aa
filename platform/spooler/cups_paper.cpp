#include "cups_paper.hpp"

#include <cstdio>

#include <cups/pwg.h>

PaperMedia paperOf(http_t* http, cups_dest_t* destination, cups_dinfo_t* info) {
    // cupsGetDestMediaDefault takes Letter where no media option is set, whatever the queue's
    // own default: that is asked for by name.
    const char* picked = cupsGetOption("media", destination->num_options, destination->options);
    if (picked == nullptr) {
        picked = ippGetString(cupsFindDestDefault(http, destination, info, "media"), 0, nullptr);
    }
    // libcups looks media up by their PWG names only.
    const pwg_media_t* pwg = picked != nullptr ? pwgMediaForPWG(picked) : nullptr;
    pwg = pwg != nullptr || picked == nullptr ? pwg : pwgMediaForLegacy(picked);
    pwg = pwg != nullptr || picked == nullptr ? pwg : pwgMediaForPPD(picked);
    cups_size_t size{};
    const bool found = pwg != nullptr && pwg->pwg != nullptr &&
                       cupsGetDestMediaByName(http, destination, info, pwg->pwg, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
    PaperMedia paper{.width = size.width,
                     .length = size.length,
                     .left = size.left,
                     .right = size.right,
                     .top = size.top,
                     .bottom = size.bottom};
    if (!found || paper.width <= 0 || paper.length <= 0 || paper.left < 0 || paper.right < 0 || paper.top < 0 ||
        paper.bottom < 0 ||
        std::snprintf(paper.name.data(), paper.name.size(), "%s", size.media) >= static_cast<int>(paper.name.size())) {
        return {};
    }
    return paper;
}
