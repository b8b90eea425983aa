#pragma once

#include <array>

using cups_option_t = struct cups_option_s;

// The destination lp would print on and the user's saved options for it, as the lpoptions
// files hold them; found without asking the spooler, so that the one request of the printer
// check can carry everything the run needs.
struct LpDestination {
    std::array<char, 128> name{};     // empty: the spooler's default is the one
    std::array<char, 128> instance{}; // empty: the destination itself
    cups_option_t* options = nullptr;
    int optionCount = 0;

    LpDestination() = default;
    LpDestination(const LpDestination&) = delete;
    LpDestination& operator=(const LpDestination&) = delete;
    ~LpDestination();

    [[nodiscard]] bool named() const { return name[0] != '\0'; }
};

// The default as lp chooses it: LPDEST, PRINTER (but "lp"), then the Default line of the
// user's lpoptions, then that of the system's. Left unnamed for the spooler's own default.
void chooseLocalDefault(LpDestination& destination);

// Reads the saved options for the named destination: the system's lpoptions, then the user's,
// whose options win.
void readSavedOptions(LpDestination& destination);
