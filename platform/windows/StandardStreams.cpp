#include "platform/StandardStreams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace platform {
namespace {

constexpr DWORD StandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

bool Usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

bool OpenMissingStandardStreams() {
    // Two layers can be missing a stream: the system's standard handle (a program started without a console,
    // or with a handle closed by its parent) and the C runtime's descriptor 0, 1 or 2, which a later open
    // may otherwise be given. Both are pointed at the null device.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) < 0) {
            const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened < 0)
                return false;
            if (opened != fd) {
                const bool moved = ::_dup2(opened, fd) == 0;
                ::_close(opened);
                if (!moved)
                    return false;
            }
        }
        if (!Usable(::GetStdHandle(StandardHandles[fd]))) {
            const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
            if (!Usable(handle) || !::SetStdHandle(StandardHandles[fd], handle))
                return false;
        }
    }
    return true;
}

} // namespace platform
