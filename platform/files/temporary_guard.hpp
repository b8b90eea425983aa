#pragma once

// While a temporary file stands beside the data file, INT, TERM and HUP remove it before
// they end the run (with the signal's own action, as before). One temporary at a time.

// Guards the temporary name in the folder open as folderFd; name must outlive the guard.
void guardTemporary(int folderFd, const char* name);

// The temporary is gone (renamed into place or removed): the signals act as before.
void releaseTemporaryGuard();
