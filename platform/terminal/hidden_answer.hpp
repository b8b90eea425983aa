#pragma once

#include <span>

// Asks on the controlling terminal (never on standard output) for a line typed without echo,
// such as a password: the prompt, the answer read up to its line end, the terminal's mode
// given back on every way out (an ending signal ends the run as before). False, with nothing
// kept in answer, where there is no terminal, where the answer is empty or does not fit, or
// where the input ends first.
[[nodiscard]] bool askHidden(const char* prompt, std::span<char> answer);
