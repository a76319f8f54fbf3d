// The one wait every line of ours makes on a file descriptor: for its
// events, until a deadline, or until the line's wake-up descriptor (an
// eventfd its interrupt() writes) says to give up.
#pragma once

#include "platform/serialline.h"

namespace platform {

// timeoutMs < 0 waits without a limit; EINTR is waited through. On Error
// *err is the errno to report: ECANCELED when woken, hangUpErr on a
// hang-up, else poll's own. hangUpFirst: a hang-up wins over readable
// data, for a tty whose device went away (it reports both, and nothing is
// left to read); a socket's last bytes are still read first.
SerialLine::Wait waitFd(int fd, short events, int wakeFd, int timeoutMs, bool hangUpFirst, int hangUpErr, int *err);

} // namespace platform
