#pragma once

#include "platform/printer_port.hpp"

#include <cups/ipp.h>

// The paper a destination will print on, from the printer attributes in answer: picked, the
// media the user picked (a PWG, legacy or PPD name), as media-col-database has it; for none,
// the queue's default (media-default and media-col-default); with the margins the spooler
// reports for it. No media where answer has none (a raw queue) or has no such pick.
[[nodiscard]] PaperMedia paperOf(ipp_t* answer, const char* picked);
