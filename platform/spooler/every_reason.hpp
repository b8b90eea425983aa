#pragma once

#include <cstdint>

using http_t = struct _http_s; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): libcups names it so

// libcups gives a destination's printer-state-reasons as one text of at most 2 KB, cut where
// it is full; a fault listed behind long vendor keywords is lost there. Such a text is asked
// for again, every value of it, one by one.

// Whether the reasons' text may have been cut.
[[nodiscard]] bool mayBeCut(const char* reasons);

// The fault bits of every printer-state-reasons value of the printer, asked for on the
// connection (the caller bounds the request). False when no answer came.
[[nodiscard]] bool everyReasonBits(http_t* connection, const char* printerUri, const char* resource,
                                   std::uint16_t& bits);
