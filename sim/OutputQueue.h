// Turns reply actions into bursts with absolute send times. A new reply never overtakes one still queued, the
// way a serial device works through its requests one after the other.
#pragma once

#include "sim/DeviceModel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

struct Burst {
    Clock::time_point at;
    std::vector<std::uint8_t> bytes;
    bool frameStart = false; //!< the first burst of a reply action, for the log
};

class OutputQueue {
  public:
    // `byteTime` is the line time of one byte, used by paced actions.
    void Schedule(std::span<const ReplyAction> actions, Clock::time_point now,
                  std::chrono::microseconds byteTime);

    std::optional<Clock::time_point> NextDue() const;
    std::vector<Burst> TakeDue(Clock::time_point now);
    bool Empty() const { return Bursts.empty(); }
    void Clear();

  private:
    std::deque<Burst> Bursts;
    Clock::time_point LastEnd{};
};

} // namespace sim
