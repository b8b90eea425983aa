#pragma once

#include <csignal>
#include <span>

// The program's one record of the actions it gives signals, a stack for each signal: a push
// puts a handler in and keeps the action it replaces, a pop gives that action back. Pushes
// and pops of one signal are made with that signal blocked, so its handler never sees a
// stack half changed.
//
// One pattern for every part of the program: a handler only records the signal
// (recordEndingSignal), and the part's normal path, once it has given back what it changed
// (a terminal's mode, a temporary file) and popped its handlers, raises the signal again
// (raiseEndingSignal), which the action before then takes, as if the program had never been
// there: for a signal at its default action, the run ends. A signal the program raises
// itself (its alarm) is never recorded as one that ends the run.

using SignalHandler = void (*)(int);

struct SignalOptions {
    int flags = 0;                     // sa_flags, such as SA_RESTART
    std::span<const int> blocked = {}; // further signals held back while the handler runs
    // An ignored signal stays ignored (a run under nohup keeps SIGHUP from it) unless the
    // handler must run whatever was inherited: an alarm of the program's own. Such a push
    // marks the signal as the program's own while it stands (usedByProgram).
    bool evenIfIgnored = false;
};

// Puts handler in for signal; an ignored signal is left as it is (the push is still recorded,
// for its pop). Aborts when the signal's stack is full (a push without its pop) and on a
// signal that can't be caught.
void pushSignal(int signal, SignalHandler handler, const SignalOptions& options = {});

// Gives signal back the action its last push replaced; does nothing when nothing is pushed.
// Each signal has a stack of its own, so signals may be popped in any order.
void popSignal(int signal);

// Whether a push made evenIfIgnored stands for signal: the program uses it itself, so that
// it is not one that ends the run.
[[nodiscard]] bool usedByProgram(int signal);

// For a handler: keeps signal as the one that ends the run (the first such one counts) and
// cuts short the program's own wait under way, if any (setWaitCut).
void recordEndingSignal(int signal);

// The signal recorded, 0 when none.
[[nodiscard]] int endingSignal();

// For the normal path, after it has given back what the run changed and popped its handlers:
// raises the recorded signal again under the action now in force, and forgets it. Does
// nothing when none is recorded.
void raiseEndingSignal();

// The program's own wait that a recorded ending signal ends at once (the spooler's request,
// which libcups would otherwise take up again after the interruption); cut must be
// async-signal-safe and do nothing when no such wait is under way.
void setWaitCut(void (*cut)());

// Holds signals back for as long as it lives; one that arrives meanwhile is delivered at its end.
class SignalsHeld {
public:
    explicit SignalsHeld(std::span<const int> signals);
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    SignalsHeld(SignalsHeld&&) = delete;
    SignalsHeld& operator=(SignalsHeld&&) = delete;
    ~SignalsHeld();

private:
    sigset_t before{};
};
