#include "base/windows/Errors.h"

#include <array>
#include <cerrno>
#include <utility>

namespace base::windows {
namespace {

constexpr std::array<std::pair<DWORD, int>, 16> ErrnoOfWin32{{
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_BUSY, EBUSY},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_FUNCTION, ENOTTY}, // a handle that is no serial port asked for a serial call
    {ERROR_NOT_SUPPORTED, ENOTTY},    // the same, from some drivers and from Wine on a pseudo-terminal
    {ERROR_OPERATION_ABORTED, ECANCELED},
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_BAD_UNIT, ENODEV},
}};

} // namespace

int ErrnoFromWin32(DWORD error) {
    for (const auto& [win32, errnoValue] : ErrnoOfWin32)
        if (win32 == error)
            return errnoValue;
    return EIO;
}

bool MeansDisconnected(DWORD error) {
    // An unplugged USB adapter answers ERROR_BAD_COMMAND or ERROR_GEN_FAILURE to the calls on its open
    // handle; a HID device that went away answers ERROR_DEVICE_NOT_CONNECTED.
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

IoResult FromWin32(DWORD error, std::size_t count) {
    if (MeansDisconnected(error))
        return IoResult::Gone(count, ErrnoFromWin32(error));
    return IoResult::Failed(ErrnoFromWin32(error), count);
}

IoResult FromLastError(std::size_t count) {
    return FromWin32(::GetLastError(), count);
}

} // namespace base::windows
