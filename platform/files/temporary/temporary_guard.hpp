#pragma once

#include "platform/signal_chain.hpp"

// While a temporary file stands beside the data file, INT, TERM and HUP are only recorded (an
// ignored one stays ignored); the store's next step then ends the run (endIfSignalled): the
// temporary removed, the signal raised again under the action it had before. One temporary
// at a time: guarding a second while one is guarded is a fault of the program, which aborts.
//
//   GuardedSignalsHeld, the temporary made, guardTemporary(folder, name)
//   endIfSignalled()          before each step that keeps the temporary's content
//   releaseTemporaryGuard()   once the temporary is gone

// The signals the guard answers, held back while it lives: a temporary made and guarded
// under it can't be left behind by one of them in between, as one held back arrives at its
// end, where the guard records it.
class GuardedSignalsHeld {
public:
    GuardedSignalsHeld();

private:
    SignalsHeld held;
};

// Guards the temporary name in the folder open as folderFd; name must outlive the guard.
void guardTemporary(int folderFd, const char* name);

// Where a guarded signal came: removes the temporary, gives the signals back and raises it
// again, which ends the run. Does nothing otherwise.
void endIfSignalled();

// The temporary is gone (renamed into place or removed): the signals act as before, and one
// that came meanwhile is raised again now. Safe to call when nothing is guarded.
void releaseTemporaryGuard();
