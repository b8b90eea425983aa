#include "every_reason.hpp"

#include "spooler_status.hpp"

#include <cstring>

#include <cups/cups.h>

namespace {

// libcups's text of an attribute's values fills at most this many bytes.
constexpr std::size_t destinationTextRoom = 2048;
// The longest keyword IPP allows.
constexpr std::size_t keywordLimit = 255;

} // namespace

bool mayBeCut(const char* reasons) {
    return reasons != nullptr && std::strlen(reasons) + keywordLimit >= destinationTextRoom - 1;
}

bool everyReasonBits(http_t* connection, const char* printerUri, const char* resource, std::uint16_t& bits) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-reasons");
    ipp_t* answer = cupsDoRequest(connection, request, resource);
    if (answer == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(answer);
        return false;
    }
    bits = 0;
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
