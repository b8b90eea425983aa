#pragma once

#include "lp_destination.hpp"

#include <cups/cups.h>

// The one request of the printer check: the destination's state and its paper. For a
// destination without a name the spooler's default answers.
[[nodiscard]] ipp_t* printerRequest(const LpDestination& destination);

// Create-Job on the printer URI with the job's title and options, as lp would send them.
[[nodiscard]] ipp_t* createJobRequest(const char* printerUri, const char* title, int optionCount,
                                      cups_option_t* options);

// The values of a keyword attribute parted by commas, as far as they fit; "none" without any.
void joinKeywords(ipp_attribute_t* attribute, char* text, std::size_t size);
