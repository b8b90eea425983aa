#pragma once

#include "platform/printer_port.hpp"

#include <cups/cups.h>

// The paper the destination will print on, with the margins the spooler reports for it: the
// user's media option for it where set, else the queue's default; no media for a queue that
// reports none (a raw queue).
[[nodiscard]] PaperMedia paperOf(http_t* http, cups_dest_t* destination, cups_dinfo_t* info);
