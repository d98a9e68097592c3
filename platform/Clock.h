// Time-keeping seam: every sleep and every deadline of the tester goes through a Clock, so unit tests can run
// long sequences (Test All, auto-detection) on virtual time.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using Milliseconds = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    virtual void Sleep(Milliseconds duration) = 0;
};

// The monotonic system clock; Sleep really sleeps (each backend defines it, resumed after signals).
class SystemClock final : public Clock {
  public:
    TimePoint Now() const override;
    void Sleep(Milliseconds duration) override;
};

SystemClock& DefaultClock();

// Time that moves only when someone sleeps or advances it. Single-threaded, like the core.
class VirtualClock final : public Clock {
  public:
    TimePoint Now() const override { return now_; }
    void Sleep(Milliseconds duration) override {
        now_ += duration;
        slept_ += duration;
    }
    void Advance(Milliseconds duration) { now_ += duration; }
    Milliseconds TotalSlept() const { return slept_; }

  private:
    TimePoint now_{};
    Milliseconds slept_{0};
};

} // namespace platform
