/*
 * Keeps a queue of byte bursts in order of time. Schedule starts a reply no earlier than the end
 * of what is already scheduled, which keeps the deque sorted as long as no delay is negative;
 * NextDue and TakeDue rely on that and look only at its front.
 */
#include "sim/OutputQueue.h"

#include <algorithm>

namespace sim {

void OutputQueue::Schedule(std::span<const ReplyAction> actions, Clock::time_point now,
                           std::chrono::microseconds byteTime) {
    Clock::time_point at = std::max(now, LastEnd);
    for (const ReplyAction& action : actions) {
        at += action.delay;
        if (action.paced) {
            // A UART hands a byte over when its stop bit ends, so each byte is due at the end of its slot.
            for (std::size_t k = 0; k < action.bytes.size(); ++k) {
                // With a byteTime of 520 us, gapAfter 2 and a gap of 30 ms, the first two bytes
                // are due at 520 and 1040 us and the third at 31560 us.
                if (k > 0 && k == action.gapAfter)
                    at += action.gap;
                at += byteTime;
                Bursts.push_back({at, {action.bytes[k]}, k == 0});
            }
        } else if (action.gapAfter > 0 && action.gapAfter < action.bytes.size()) {
            const auto split = action.bytes.begin() + static_cast<std::ptrdiff_t>(action.gapAfter);
            Bursts.push_back({at, {action.bytes.begin(), split}, true});
            at += action.gap;
            Bursts.push_back({at, {split, action.bytes.end()}, false});
        } else {
            Bursts.push_back({at, action.bytes, true});
        }
    }
    LastEnd = at;
}

std::optional<Clock::time_point> OutputQueue::NextDue() const {
    if (Bursts.empty())
        return std::nullopt;
    return Bursts.front().at;
}

std::vector<Burst> OutputQueue::TakeDue(Clock::time_point now) {
    std::vector<Burst> due;
    while (!Bursts.empty() && Bursts.front().at <= now) {
        due.push_back(std::move(Bursts.front()));
        Bursts.pop_front();
    }
    return due;
}

void OutputQueue::Clear() {
    Bursts.clear();
    // Without this, the first reply after a clear would still wait for the end of the dropped
    // ones.
    LastEnd = {};
}

} // namespace sim
