#pragma once

#include "platform/printer_port.hpp"

#include <cups/ipp.h>

// The paper a destination will print on, from its printer attributes: the media the user
// picked (a PWG, legacy or PPD name), found in media-col-database, else the queue's default
// (media-default and media-col-default), with the margins the spooler reports for it. No media
// for a queue that reports none (a raw queue) or that does not have the user's pick.
[[nodiscard]] PaperMedia paperOf(ipp_t* answer, const char* picked);
