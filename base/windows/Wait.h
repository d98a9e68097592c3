// The one wait on Win32 objects: WaitForMultipleObjects with the time left to a monotonic deadline. Win32
// waits take whole milliseconds, so the time left is rounded up: a wait never ends before its deadline.
#pragma once

#include "base/Deadline.h"
#include "base/IoResult.h"

#include <windows.h>

#include <span>

namespace base::windows {

// Waits until one of `handles` (at most MAXIMUM_WAIT_OBJECTS) is signalled or the deadline passes. Ok with
// Count = the index of the first signalled handle, Timeout, or OsError with the nearest errno.
IoResult WaitForAny(std::span<const HANDLE> handles, Deadline deadline);

// Waits until `handle` is signalled: Ok, Timeout or OsError.
IoResult WaitFor(HANDLE handle, Deadline deadline);

// The time left to `deadline` as a Win32 wait takes it: whole milliseconds rounded up, INFINITE without a
// limit, and never INFINITE by accident for a limited one.
DWORD WaitMilliseconds(Deadline deadline);

} // namespace base::windows
