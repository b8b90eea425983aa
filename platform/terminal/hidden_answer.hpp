#pragma once

#include <span>

// Asks on the controlling terminal (never on standard output) for a line typed without echo,
// such as a password: the prompt, the answer read up to its line end.
//
//   askHidden(prompt, answer)  as often as the answer is asked for again
//   endHiddenAnswers()         once the last answer has been taken up (or refused)
//
// The echo is off from the first question until endHiddenAnswers, so that what is typed while
// an answer is checked is never shown; each question drops what was typed before it appeared.
// False, with nothing kept in answer, where there is no terminal, where the answer is empty or
// does not fit, or where the input ends first; the terminal then has its mode back. A signal
// that ends the run ends it with the terminal's mode given back (see terminal_mode.hpp).
[[nodiscard]] bool askHidden(const char* prompt, std::span<char> answer);

// Gives the terminal its mode back; a signal that ends the run and came since the last answer
// ends it here. Safe to call when nothing is asked.
void endHiddenAnswers();
