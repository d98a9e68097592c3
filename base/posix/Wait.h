// The one wait on file descriptors: ppoll with the time left to a monotonic deadline, in nanoseconds (poll's
// whole milliseconds would make a paced byte or a short interval up to a millisecond late), EINTR retried
// against the same deadline.
#pragma once

#include "base/Deadline.h"
#include "base/IoResult.h"

#include <poll.h>

#include <span>

namespace base::posix {

// Waits until one of `fds` has an event or the deadline passes. Ok with Count = descriptors that have events
// (their revents set), Timeout, or OsError with ppoll's errno.
IoResult WaitForAny(std::span<pollfd> fds, Deadline deadline);

// Waits until `fd` is ready for one of `events`. Ok; Timeout; Disconnected on a hang-up or error without the
// events asked for (the device went away); OsError with EBADF for a descriptor that is not open. `revents`,
// when given, receives what ppoll reported (0 on a time-out).
IoResult WaitFor(int fd, short events, Deadline deadline, short* revents = nullptr);

} // namespace base::posix
