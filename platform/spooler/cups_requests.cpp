#include "cups_requests.hpp"

#include <array>
#include <cstdio>
#include <cstring>

ipp_t* printerRequest(const LpDestination& destination) {
    // The user's pick of paper is only known for a named destination; for the spooler's
    // default the sizes of every paper come along.
    const bool picked =
        !destination.named() || cupsGetOption("media", destination.optionCount, destination.options) != nullptr;
    static constexpr std::array<const char*, 8> wanted{
        "printer-name",          "printer-uri-supported",     "printer-state",
        "printer-state-reasons", "printer-is-accepting-jobs", "media-default",
        "media-col-default",     "media-col-database"};
    ipp_t* request = ippNewRequest(destination.named() ? IPP_OP_GET_PRINTER_ATTRIBUTES : IPP_OP_CUPS_GET_DEFAULT);
    if (destination.named()) {
        std::array<char, HTTP_MAX_URI> uri{};
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri.data(), uri.size(), "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", destination.name.data());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.data());
    }
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(picked ? wanted.size() : wanted.size() - 1), nullptr, wanted.data());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

ipp_t* createJobRequest(const char* printerUri, const char* title, int optionCount, cups_option_t* options) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
    cupsEncodeOptions2(request, optionCount, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, optionCount, options, IPP_TAG_JOB);
    return request;
}

void joinKeywords(ipp_attribute_t* attribute, char* text, std::size_t size) {
    std::snprintf(text, size, "none");
    std::size_t used = 0;
    for (int at = 0; attribute != nullptr && at < ippGetCount(attribute); ++at) {
        const char* keyword = ippGetString(attribute, at, nullptr);
        const int length =
            std::snprintf(text + used, size - used, "%s%s", used > 0 ? "," : "", keyword != nullptr ? keyword : "");
        if (length < 0 || used + static_cast<std::size_t>(length) >= size) {
            text[used] = '\0';
            return;
        }
        used += static_cast<std::size_t>(length);
    }
}
