// One deadline per operation on the monotonic clock: every wait of that operation (and every retry after a
// signal) waits only for the time that is left, so no retry stretches it.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace base {

using MonotonicClock = std::chrono::steady_clock;

class Deadline {
  public:
    using TimePoint = MonotonicClock::time_point;

    // No limit: a wait ends only when what it waits for happens.
    static Deadline Never() { return Deadline(); }
    static Deadline At(TimePoint when) { return Deadline(when); }
    static Deadline After(MonotonicClock::duration wait) { return Deadline(MonotonicClock::now() + wait); }

    bool Limited() const { return When.has_value(); }
    std::optional<TimePoint> Point() const { return When; }

    // Time left in nanoseconds, zero once passed; none without a limit.
    std::optional<std::chrono::nanoseconds> Left(TimePoint now = MonotonicClock::now()) const {
        if (!When)
            return std::nullopt;
        return std::max(std::chrono::nanoseconds::zero(),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(*When - now));
    }
    bool Passed(TimePoint now = MonotonicClock::now()) const { return When && *When <= now; }

    // The earlier of the two; a deadline without limit never wins.
    Deadline Earliest(Deadline other) const {
        if (!When)
            return other;
        if (!other.When)
            return *this;
        return Deadline(std::min(*When, *other.When));
    }

  private:
    Deadline() = default;
    explicit Deadline(TimePoint when) : When(when) {}

    std::optional<TimePoint> When;
};

} // namespace base
