#pragma once

// While a temporary file stands beside the data file, INT, TERM and HUP remove it before
// they end the run (with the action each had before; an ignored one stays ignored). One
// temporary at a time: guarding a second while one is guarded is a fault of the program,
// which aborts.

// Guards the temporary name in the folder open as folderFd; name must outlive the guard.
void guardTemporary(int folderFd, const char* name);

// The temporary is gone (renamed into place or removed): the signals act as before. Safe to
// call when nothing is guarded.
void releaseTemporaryGuard();
