#pragma once

#include "spooler_connection.hpp"

#include <cstdint>

// libcups gives a destination's printer-state-reasons as one text of bounded room, cut where
// it is full; a fault listed behind long vendor keywords is lost there. Such a text is asked
// for again, every value of it, one by one.

// Whether the reasons' text may have been cut.
[[nodiscard]] bool mayBeCut(const char* reasons);

// Sets bits to the fault bits of every printer-state-reasons value of the printer at
// printerUri, asked for on the spooler's connection at the resource within one bound. False,
// with bits as they were, when no answer came.
[[nodiscard]] bool everyReasonBits(SpoolerConnection& spooler, const char* printerUri, const char* resource,
                                   std::uint16_t& bits);
