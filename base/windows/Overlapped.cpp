#include "base/windows/Overlapped.h"

#include "base/windows/Errors.h"
#include "base/windows/Wait.h"

#include <cerrno>

namespace base::windows {

OverlappedIo::OverlappedIo() : Event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

OverlappedIo::~OverlappedIo() {
    if (Event)
        ::CloseHandle(Event);
}

IoResult OverlappedIo::Read(HANDLE handle, std::span<std::uint8_t> buffer, Deadline deadline) {
    if (!Event)
        return IoResult::Failed(ENOMEM);
    Record = OVERLAPPED{};
    Record.hEvent = Event;
    const BOOL started =
        ::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &Record);
    return Finish(handle, started, deadline);
}

IoResult OverlappedIo::Write(HANDLE handle, std::span<const std::uint8_t> bytes, Deadline deadline) {
    if (!Event)
        return IoResult::Failed(ENOMEM);
    Record = OVERLAPPED{};
    Record.hEvent = Event;
    const BOOL started =
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &Record);
    return Finish(handle, started, deadline);
}

IoResult OverlappedIo::Finish(HANDLE handle, BOOL started, Deadline deadline) {
    if (!started) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            return FromWin32(error);
    }
    const IoResult waited = WaitFor(Event, deadline);
    DWORD moved = 0;
    if (!waited.Ok()) {
        // Cancel, then wait for the transfer to end: until then the system may still write into the caller's
        // buffer and into Record. One that completed in the meantime is not thrown away.
        ::CancelIoEx(handle, &Record);
        if (::GetOverlappedResult(handle, &Record, &moved, TRUE))
            return IoResult::Done(moved);
        return waited;
    }
    if (!::GetOverlappedResult(handle, &Record, &moved, FALSE))
        return FromLastError();
    return IoResult::Done(moved);
}

} // namespace base::windows
