/*
 * Builds the IPP requests that read a printer's attributes, create a job, send its document and
 * read its state, and judges whether a request succeeded. Attributes are added in the order they
 * go over the wire, so the operation group is complete before any job attributes. Nothing is sent
 * here: the caller gets a new request, which cupsDoRequest frees but cupsSendRequest leaves to be
 * deleted.
 */
#include "cups_requests.hpp"

#include <array>
#include <span>

namespace {

// The printer's URI comes right after the charset and language that ippNewRequest puts first, the
// order IPP asks for.
ipp_t* printerRequest(ipp_op_t operation, const char* printerUri) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

void addWanted(ipp_t* request, std::span<const char* const> wanted) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(wanted.size()),
                  nullptr, wanted.data());
}

// Get-Printer-Attributes for the attributes wanted.
ipp_t* attributesRequest(const char* printerUri, std::span<const char* const> wanted) {
    ipp_t* request = printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri);
    addWanted(request, wanted);
    return request;
}

} // namespace

// The status is the one libcups keeps for its last request, not read from answer, so this has to
// be called before another request replaces it.
bool answered(const ipp_t* answer) { return answer != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

ipp_t* paperRequest(const char* printerUri, bool picked) {
    static constexpr std::array<const char*, 3> wanted{"media-default", "media-col-default", "media-col-database"};
    // The database has to stay last in the list: without a pick first(2) leaves it off, with one
    // first(3) keeps it.
    return attributesRequest(printerUri, std::span(wanted).first(picked ? wanted.size() : wanted.size() - 1));
}

ipp_t* memberNamesRequest(const char* printerUri) {
    static constexpr std::array<const char*, 1> wanted{"member-names"};
    return attributesRequest(printerUri, wanted);
}

ipp_t* reasonsRequest(const char* printerUri) {
    static constexpr std::array<const char*, 1> wanted{"printer-state-reasons"};
    return attributesRequest(printerUri, wanted);
}

ipp_t* createJobRequest(const char* printerUri, const char* title, int optionCount, cups_option_t* options) {
    ipp_t* request = printerRequest(IPP_OP_CREATE_JOB, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
    // Each call adds just the options that belong to its group, so the same list goes through
    // twice; copies, for one, lands in the job group.
    cupsEncodeOptions2(request, optionCount, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, optionCount, options, IPP_TAG_JOB);
    return request;
}

ipp_t* sendDocumentRequest(const char* printerUri, int jobId, const char* title, const char* format) {
    ipp_t* request = ippNewRequest(IPP_OP_SEND_DOCUMENT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    // Closes the job to further documents, so the spooler need not wait for another.
    ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
    return request;
}

ipp_t* jobStateRequest(const char* printerUri, int jobId) {
    // The count tells a job that was merely created from one whose document came: a pending job
    // with 0 documents is not held whole, with 1 it is.
    static constexpr std::array<const char*, 2> wanted{"job-state", "number-of-documents"};
    ipp_t* request = printerRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    addWanted(request, wanted);
    return request;
}
