#pragma once

#include <cups/cups.h>

// The requests the print makes beside libcups's own calls, built as libcups builds them.

// Whether the answer came and says its request was done (libcups's last status, which is the
// answer's).
[[nodiscard]] bool answered(const ipp_t* answer);

// Get-Printer-Attributes for the destination's paper: its default media, and where picked
// (the user picked one) the sizes of every media.
[[nodiscard]] ipp_t* paperRequest(const char* printerUri, bool picked);

// Get-Printer-Attributes for the names of a class's members.
[[nodiscard]] ipp_t* memberNamesRequest(const char* printerUri);

// Get-Printer-Attributes for every value of printer-state-reasons.
[[nodiscard]] ipp_t* reasonsRequest(const char* printerUri);

// Create-Job on printerUri with the title and the options, as cupsCreateDestJob sends it.
[[nodiscard]] ipp_t* createJobRequest(const char* printerUri, const char* title, int optionCount,
                                      cups_option_t* options);

// Send-Document of job jobId's one document (its last), named title, in format, as
// cupsStartDocument sends it.
[[nodiscard]] ipp_t* sendDocumentRequest(const char* printerUri, int jobId, const char* title, const char* format);

// Get-Job-Attributes for job jobId's state and the documents the spooler holds of it.
[[nodiscard]] ipp_t* jobStateRequest(const char* printerUri, int jobId);
