// What the event loop needs from one served device (a pseudo-terminal or one virtual HID socket).
#pragma once

#include "sim/OutputQueue.h"
#include "sim/VirtualHid.h"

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
    UnplugPlan(std::optional<int> afterRequests, std::optional<int> replugMs)
        : after(afterRequests), replugAfterMs(replugMs), pending(afterRequests == 0) {}

    std::optional<int> after;
    std::optional<int> replugAfterMs;
    int requests = 0;
    bool pending = false; //!< the last request before going away was taken; leave once its reply is out
    bool done = false;
    std::optional<Clock::time_point> replugAt;
    std::optional<Clock::time_point> leaveAt;

    // Lingers after the last reply went out: a hang-up discards what the tester has not read yet.
    static constexpr std::chrono::milliseconds Linger{250};

    // A request is answered unless the device is about to go away.
    bool Answers() const { return done || !pending; }

    void CountRequest() {
        if (after && !done && ++requests >= *after)
            pending = true;
    }

    // The device has gone away; it comes back after `replugAfterMs` when that is set.
    void Left(Clock::time_point now) {
        pending = false;
        done = true;
        leaveAt.reset();
        if (replugAfterMs)
            replugAt = now + std::chrono::milliseconds(*replugAfterMs);
    }

    // True once, when the time to come back has come.
    bool ReplugDue(Clock::time_point now) {
        if (!replugAt || now < *replugAt)
            return false;
        replugAt.reset();
        return true;
    }

    // When the event loop must wake to let the device go: at once the first time, to set the time.
    std::optional<Clock::time_point> LeaveDeadline(bool idle) const {
        if (!pending || done || !idle)
            return std::nullopt;
        return leaveAt.value_or(Clock::now());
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

// One output report from the tester, as a hidraw write carries it (both HID devices get exactly that):
// traced, and the request in it answered unless the device is about to go away. Anything else is traced and
// dropped.
inline void TakeOutputReport(std::span<const std::uint8_t> report, std::string_view device, const Log& trace,
                             DeviceModel& model, OutputQueue& queue, UnplugPlan& plan,
                             Clock::time_point now) {
    trace.Frame(device, "<-", report);
    const auto frame = FrameFromOutputReport(report);
    if (!frame) {
        trace.Event(device, "ignored: not an output report with report ID 0 and 15 bytes");
        return;
    }
    if (plan.Answers()) {
        queue.Schedule(model.Handle(*frame, Link::Usb), now, std::chrono::microseconds(0));
        plan.CountRequest();
    }
}

class Device {
  public:
    virtual ~Device() = default;
    // Appends the descriptors to watch; Service gets back exactly the slice it appended.
    virtual void CollectPollFds(std::vector<pollfd>& fds) = 0;
    virtual void Service(std::span<const pollfd> fds, Clock::time_point now) = 0;
    virtual std::optional<Clock::time_point> NextDeadline() const = 0;
};

} // namespace sim
