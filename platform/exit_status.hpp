#pragma once

// How a run of either program ends, as its exit status.
enum class ExitStatus : int {
    done = 0,    // the run ended as the user chose
    refused = 1, // the input or the printer was refused
    failed = 2,  // a system failure
};
