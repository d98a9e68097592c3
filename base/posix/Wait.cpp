/*
 * Both waits end in one ppoll loop: WaitFor wraps its descriptor as a span of one, then sorts the
 * reported events into a result.
 */
#include "base/posix/Wait.h"

#include <cerrno>
#include <ctime>

namespace base::posix {

IoResult WaitForAny(std::span<pollfd> fds, Deadline deadline) {
    for (;;) {
        timespec timeout{};
        const auto left = deadline.Left();
        if (left) {
            // ppoll rejects a tv_nsec of a full second or more, hence the split: 1,500,000,000 ns
            // becomes 1 s and 500,000,000 ns.
            timeout.tv_sec = static_cast<time_t>(left->count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left->count() % 1'000'000'000);
        }
        const int ready = ::ppoll(fds.data(), fds.size(), left ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return IoResult::Failed(errno);
        if (ready == 0)
            return IoResult::TimedOut();
        return IoResult::Done(static_cast<std::size_t>(ready));
    }
}

IoResult WaitFor(int fd, short events, Deadline deadline, short* revents) {
    pollfd one{fd, events, 0};
    const IoResult waited = WaitForAny({&one, 1}, deadline);
    if (revents)
        *revents = waited.Ok() ? one.revents : 0;
    if (!waited.Ok())
        return waited;
    // Tested before the hang-up: POLLIN together with POLLHUP is still Ok, so the caller can read
    // the last bytes.
    if (one.revents & events)
        return IoResult::Done();
    if (one.revents & POLLNVAL)
        return IoResult::Failed(EBADF);
    // POLLHUP or POLLERR without the events asked for: the device has gone.
    return IoResult::Gone();
}

} // namespace base::posix
