/*
 * Detects a reasons text that may be cut and gathers the fault bits from the printer's separate
 * values instead.
 */
#include "every_reason.hpp"

#include "cups_requests.hpp"
#include "spooler_status.hpp"

#include <cstring>

#include <cups/cups.h>

namespace {

// libcups's text of an attribute's values fills at most this many bytes.
constexpr std::size_t destinationTextRoom = 2048;
// The longest keyword IPP allows.
constexpr std::size_t keywordLimit = 255;

} // namespace

// The room includes the closing null, so 2047 characters fit; from 1792 on, a further keyword of
// 255 might not have fitted, and the text counts as cut.
bool mayBeCut(const char* reasons) {
    return reasons != nullptr && std::strlen(reasons) + keywordLimit >= destinationTextRoom - 1;
}

bool everyReasonBits(SpoolerConnection& spooler, const char* printerUri, const char* resource, std::uint16_t& bits) {
    ipp_t* answer = spooler.ask(reasonsRequest(printerUri), resource);
    if (answer == nullptr) {
        return false;
    }
    bits = 0;
    // An answer without the attribute gives no fault bits and still counts as success.
    ipp_attribute_t* reasons = ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_KEYWORD);
    for (int at = 0; reasons != nullptr && at < ippGetCount(reasons); ++at) {
        const char* keyword = ippGetString(reasons, at, nullptr);
        if (keyword != nullptr) {
            bits |= reasonBits(keyword);
        }
    }
    ippDelete(answer);
    return true;
}
