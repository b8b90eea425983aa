#pragma once

#include "platform/printer_port.hpp"

#include <cups/cups.h>

// The paper a destination will print on, as libcups finds it in the destination's
// information: the media option (the user's pick, or the queue's own; a PWG, legacy or PPD
// name), else the queue's default, with the margins of its bordered entry. No media for a
// queue that reports none (a raw queue) or that does not have the pick.
[[nodiscard]] PaperMedia paperOf(http_t* http, cups_dest_t* destination, cups_dinfo_t* info);
