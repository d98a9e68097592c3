// One overlapped transfer on a handle opened with FILE_FLAG_OVERLAPPED, waited for against a deadline. A wait
// that runs out cancels the transfer and waits for the cancellation to land, so no transfer is ever left
// pending to write into a buffer its caller has moved on from.
#pragma once

#include "base/Deadline.h"
#include "base/IoResult.h"
#include "base/windows/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <span>

namespace base::windows {

// Owns the completion event of one transfer at a time; the handle's owner keeps one of these per direction.
class OverlappedIo {
  public:
    OverlappedIo();
    OverlappedIo(const OverlappedIo&) = delete;
    OverlappedIo& operator=(const OverlappedIo&) = delete;
    ~OverlappedIo() = default;

    // ReadFile / WriteFile of the whole span, then the wait. Ok with the bytes moved (also for a transfer
    // that completed while it was being cancelled); Timeout with nothing moved; Disconnected when the device
    // went away; OsError.
    IoResult Read(HANDLE handle, std::span<std::uint8_t> buffer, Deadline deadline);
    IoResult Write(HANDLE handle, std::span<const std::uint8_t> bytes, Deadline deadline);

  private:
    IoResult Finish(HANDLE handle, BOOL started, Deadline deadline);

    UniqueHandle event_; //!< manual reset; reset by ReadFile/WriteFile themselves when a transfer starts
    OVERLAPPED record_{};
};

} // namespace base::windows
