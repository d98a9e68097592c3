// Win32 error codes as the results the layers above understand: they explain failures by <cerrno> codes on
// every system, so each Win32 code that has a meaning for the operator is given its nearest errno.
#pragma once

#include "base/IoResult.h"

#include <windows.h>

namespace base::windows {

// The nearest <cerrno> value to a Win32 error code; EIO for a code with no nearer one.
int ErrnoFromWin32(DWORD error);

// True for the codes a device that went away answers with (an unplugged adapter or HID device).
bool MeansDisconnected(DWORD error);

// The result for a call that failed with `error`: Disconnected for a device that went away, else OsError with
// the nearest errno. `count` is what moved before.
IoResult FromWin32(DWORD error, std::size_t count = 0);

// FromWin32(GetLastError()): call it first thing after the failing call.
IoResult FromLastError(std::size_t count = 0);

} // namespace base::windows
