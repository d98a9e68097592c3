#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

void SystemClock::Sleep(Milliseconds duration) {
    if (duration.count() <= 0)
        return;
    // clock_nanosleep on the monotonic clock, resumed after signals so a sleep is never cut short.
    timespec request{};
    request.tv_sec = static_cast<time_t>(duration.count() / 1000);
    request.tv_nsec = static_cast<long>((duration.count() % 1000) * 1000000);
    timespec remaining{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR)
        request = remaining;
}

} // namespace platform
