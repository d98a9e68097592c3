// Move-only owner of a Win32 handle: the one owner the Windows platform layer uses (files, devices, events).
#pragma once

#include <windows.h>

#include <utility>

namespace base::windows {

class UniqueHandle {
  public:
    UniqueHandle() = default;
    // Takes `handle`; both INVALID_HANDLE_VALUE (CreateFileW's failure) and null (CreateEventW's) mean none.
    explicit UniqueHandle(HANDLE handle) : Handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : Handle(std::exchange(other.Handle, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.Handle, INVALID_HANDLE_VALUE));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const { return Handle; }
    bool Valid() const { return Handle != INVALID_HANDLE_VALUE && Handle != nullptr; }
    HANDLE Release() { return std::exchange(Handle, INVALID_HANDLE_VALUE); }

    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (Valid())
            ::CloseHandle(Handle);
        Handle = handle;
    }

  private:
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

} // namespace base::windows
