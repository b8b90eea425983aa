#pragma once

#include "platform/signal_chain.hpp"

// While a temporary file stands beside the data file, INT, TERM and HUP remove it before
// they end the run (with the action each had before; an ignored one stays ignored). One
// temporary at a time: guarding a second while one is guarded is a fault of the program,
// which aborts.

// The signals the guard answers, held back while it lives: a temporary made and guarded
// under it can't be left behind by one of them in between, as one held back arrives at its
// end, where the guard removes the temporary.
class GuardedSignalsHeld {
public:
    GuardedSignalsHeld();

private:
    SignalsHeld held;
};

// Guards the temporary name in the folder open as folderFd; name must outlive the guard.
void guardTemporary(int folderFd, const char* name);

// The temporary is gone (renamed into place or removed): the signals act as before. Safe to
// call when nothing is guarded.
void releaseTemporaryGuard();
