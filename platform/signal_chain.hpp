#pragma once

#include <csignal>
#include <span>

// The program's one record of the actions it gives signals, a stack for each signal: a push
// puts a handler in and keeps the action it replaces, a pop gives that action back. Pushes
// and pops of one signal are made with that signal blocked, so its handler never sees a
// stack half changed. A handler that has cleaned up pops itself and raises the signal again
// (popAndRaise), so that the action before it runs, as if the program had never been there.

using SignalHandler = void (*)(int);

struct SignalOptions {
    int flags = 0;                     // sa_flags, such as SA_RESTART
    std::span<const int> blocked = {}; // further signals held back while the handler runs
    // An ignored signal stays ignored (a run under nohup keeps SIGHUP from it) unless the
    // handler must run whatever was inherited: an alarm of the program's own.
    bool evenIfIgnored = false;
};

// Puts handler in for signal; an ignored signal is left as it is (the push is still recorded,
// for its pop). Aborts when the signal's stack is full (a push without its pop) and on a
// signal that can't be caught.
void pushSignal(int signal, SignalHandler handler, const SignalOptions& options = {});

// Gives signal back the action its last push replaced; does nothing when nothing is pushed.
// Each signal has a stack of its own, so signals may be popped in any order.
void popSignal(int signal);

// For a handler, at its end: pops its own push and raises the signal again, which is
// delivered under the action before once the handler returns.
void popAndRaise(int signal);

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
