// What the event loop needs from one served device (a pseudo-terminal or one virtual HID socket).
#pragma once

#include "sim/OutputQueue.h"

#include <poll.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

// Request and reply trace on stderr; the timestamps are CLOCK_MONOTONIC milliseconds so they line up with
// other programs' traces on the same machine.
class Log {
  public:
    explicit Log(bool enabled) : Enabled(enabled) {}
    void Frame(std::string_view device, std::string_view direction,
               std::span<const std::uint8_t> bytes) const;
    void Event(std::string_view device, std::string_view text) const;

  private:
    bool Enabled;
};

// Counts requests and decides when the device goes away and comes back.
struct UnplugPlan {
    std::optional<int> after;
    std::optional<int> replugAfterMs;
    int requests = 0;
    bool pending = false; //!< the last request before going away was taken; leave once its reply is out
    bool done = false;
    std::optional<Clock::time_point> replugAt;
    std::optional<Clock::time_point> leaveAt;

    // Lingers after the last reply went out: a hang-up discards what the tester has not read yet.
    static constexpr std::chrono::milliseconds Linger{250};

    void CountRequest() {
        if (after && !done && ++requests >= *after)
            pending = true;
    }

    // `idle`: nothing left to send. Returns the time to go away, if it is set.
    std::optional<Clock::time_point> LeaveTime(bool idle, Clock::time_point now) {
        if (!pending || done || !idle) {
            leaveAt.reset();
            return std::nullopt;
        }
        if (!leaveAt)
            leaveAt = now + Linger;
        return leaveAt;
    }
};

class Device {
  public:
    virtual ~Device() = default;
    // Appends the descriptors to watch; Service gets back exactly the slice it appended.
    virtual void CollectPollFds(std::vector<pollfd>& fds) = 0;
    virtual void Service(std::span<const pollfd> fds, Clock::time_point now) = 0;
    virtual std::optional<Clock::time_point> NextDeadline() const = 0;
};

} // namespace sim
