#pragma once

#include <cups/cups.h>

// The requests libcups has no call for, built as its own calls build theirs.

// Get-Printer-Attributes for the names of a class's members.
[[nodiscard]] ipp_t* memberNamesRequest(const char* printerUri);

// Get-Job-Attributes for a job's state and the documents the spooler holds of it.
[[nodiscard]] ipp_t* jobStateRequest(const char* printerUri, int jobId);
