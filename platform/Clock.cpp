/*
 * Reads the monotonic clock and shares one instance, built on first use.
 */
#include "platform/Clock.h"

namespace platform {

TimePoint SystemClock::Now() const {
    return std::chrono::steady_clock::now();
}

SystemClock& DefaultClock() {
    static SystemClock clock;
    return clock;
}

} // namespace platform
