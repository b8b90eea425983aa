#pragma once

// A TCP port on 127.0.0.1 that nothing listens on now; 0 when none could be found.
[[nodiscard]] int freeLoopbackPort();

// Whether this machine has the IPv6 loopback address ::1 to listen on.
[[nodiscard]] bool hasIpv6Loopback();
