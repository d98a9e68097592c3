#include "base/windows/Overlapped.h"

#include "base/windows/Errors.h"
#include "base/windows/Wait.h"

#include <cerrno>

namespace base::windows {

OverlappedIo::OverlappedIo() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

IoResult OverlappedIo::Read(HANDLE handle, std::span<std::uint8_t> buffer, Deadline deadline) {
    if (!event_.Valid())
        return IoResult::Failed(ENOMEM);
    record_ = OVERLAPPED{};
    record_.hEvent = event_.Get();
    const BOOL started =
        ::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &record_);
    return Finish(handle, started, deadline);
}

IoResult OverlappedIo::Write(HANDLE handle, std::span<const std::uint8_t> bytes, Deadline deadline) {
    if (!event_.Valid())
        return IoResult::Failed(ENOMEM);
    record_ = OVERLAPPED{};
    record_.hEvent = event_.Get();
    const BOOL started =
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &record_);
    return Finish(handle, started, deadline);
}

IoResult OverlappedIo::Finish(HANDLE handle, BOOL started, Deadline deadline) {
    if (!started) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            return FromWin32(error);
    }
    const IoResult waited = WaitFor(event_.Get(), deadline);
    DWORD moved = 0;
    if (!waited.Ok()) {
        // Cancel, then wait for the transfer to end: until then the system may still write into the caller's
        // buffer and into record_. One that completed in the meantime is not thrown away.
        ::CancelIoEx(handle, &record_);
        if (::GetOverlappedResult(handle, &record_, &moved, TRUE))
            return IoResult::Done(moved);
        return waited;
    }
    if (!::GetOverlappedResult(handle, &record_, &moved, FALSE))
        return FromLastError();
    return IoResult::Done(moved);
}

} // namespace base::windows
