#include "base/windows/Wait.h"

#include "base/windows/Errors.h"

#include <cerrno>

namespace base::windows {

DWORD WaitMilliseconds(Deadline deadline) {
    const auto left = deadline.Left();
    if (!left)
        return INFINITE;
    const auto ms = (left->count() + 999'999) / 1'000'000;
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

IoResult WaitForAny(std::span<const HANDLE> handles, Deadline deadline) {
    if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS)
        return IoResult::Failed(EINVAL);
    // A limited wait rounded up to whole milliseconds may wake a little early on a coarse timer: wait again
    // for what is left, so the caller's deadline has passed when it hears of a time-out.
    for (;;) {
        const DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                      FALSE, WaitMilliseconds(deadline));
        if (result < WAIT_OBJECT_0 + handles.size())
            return IoResult::Done(result - WAIT_OBJECT_0);
        if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + handles.size())
            return IoResult::Done(result - WAIT_ABANDONED_0);
        if (result == WAIT_TIMEOUT) {
            if (deadline.Passed())
                return IoResult::TimedOut();
            continue;
        }
        return FromLastError();
    }
}

IoResult WaitFor(HANDLE handle, Deadline deadline) {
    const IoResult waited = WaitForAny({&handle, 1}, deadline);
    return waited.Ok() ? IoResult::Done() : waited;
}

} // namespace base::windows
