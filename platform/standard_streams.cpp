#include "standard_streams.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

SysStatus prepareStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // Opened as the lowest free descriptor: this one, as those below it are open.
        if (::open("/dev/null", O_RDWR) < 0) {
            return sysFailure();
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return sysFailure();
    }
    return sysOk;
}
