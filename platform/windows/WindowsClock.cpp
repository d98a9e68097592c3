#include "platform/Clock.h"

#include <windows.h>

// Windows 10 1803 and later; older systems refuse it, and the sleep falls back to Sleep().
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

void SystemClock::Sleep(Milliseconds duration) {
    if (duration.count() <= 0)
        return;
    // Sleep() rounds up to the system timer's tick (15.6 ms unless a program asked for less), which would
    // make the drain's 1 ms pause per byte sixteen times longer; a high-resolution timer keeps to the
    // millisecond. Where there is none, Sleep() it is.
    HANDLE timer =
        ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(duration.count()) * 10'000; // relative, in 100 ns units
        if (::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            ::WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
            ::CloseHandle(timer);
            return;
        }
        ::CloseHandle(timer);
    }
    ::Sleep(static_cast<DWORD>(duration.count()));
}

} // namespace platform
