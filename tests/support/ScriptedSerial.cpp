/*
 * Simulates a serial device in memory, with no waiting in real time. Open hands out a line that
 * holds only its timeouts; the event log, the unread bytes and the script belong to the
 * ScriptedSerial, so they outlive the line. A write runs the script and queues its reply, and a
 * later read takes bytes from that queue or moves the virtual clock forward by the time a real
 * read would have waited. ScriptedSystem wires clock and device into a System.
 */
#include "support/ScriptedSerial.h"

#include <algorithm>

namespace testing_support {
namespace {

// Keeps a reference to the device, which must outlive every line it opened.
class ScriptedLine final : public platform::SerialLine {
  public:
    explicit ScriptedLine(ScriptedSerial& device) : device_(device) {}

    base::IoResult SetCommState(const platform::LineSettings& settings) override {
        // Logged before the failure is decided, so a refused call shows in the events too.
        device_.Events.push_back({SerialEvent::Kind::SetState, {}, {}, 0, {}, settings});
        if (device_.FailSetState)
            return base::IoResult::Failed(EIO);
        return base::IoResult::Done();
    }
    base::IoResult SetCommTimeouts(const platform::CommTimeouts& timeouts) override {
        // Read derives its waiting time from these; until the first call they are all zero.
        timeouts_ = timeouts;
        device_.Events.push_back({SerialEvent::Kind::SetTimeouts, {}, {}, 0, timeouts});
        return base::IoResult::Done();
    }
    base::IoResult Read(std::span<std::uint8_t> buffer) override {
        base::IoResult result;
        std::size_t take = std::min(buffer.size(), device_.Pending.size());
        std::copy_n(device_.Pending.begin(), take, buffer.begin());
        device_.Pending.erase(device_.Pending.begin(), device_.Pending.begin() + static_cast<long>(take));
        result.Count = take;
        // This combination follows the Windows COMMTIMEOUTS convention: return at once with
        // whatever is queued.
        bool drain = timeouts_.ReadIntervalTimeout == platform::MaxDword &&
                     timeouts_.ReadTotalTimeoutMultiplier == 0 && timeouts_.ReadTotalTimeoutConstant == 0;
        // A short read reports Timeout even when it delivered bytes, so callers must look at Count
        // as well. A filled buffer costs no virtual time.
        if (take < buffer.size()) {
            result.Status = base::IoStatus::Timeout;
            // Virtual time passes as the real read would wait: the whole total, or one interval after data.
            if (!drain) {
                // With multiplier 2, constant 100 and a 16-byte buffer, an empty queue costs 2 *
                // 16 + 100 = 132 ms. If 5 bytes were queued, the cost is one ReadIntervalTimeout
                // instead.
                std::uint64_t wait =
                    take > 0 ? timeouts_.ReadIntervalTimeout
                             : std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * buffer.size() +
                                   timeouts_.ReadTotalTimeoutConstant;
                device_.Clock().Advance(platform::Milliseconds(wait));
            }
        }
        device_.Events.push_back({SerialEvent::Kind::Read,
                                  {},
                                  Bytes(buffer.begin(), buffer.begin() + static_cast<long>(take)),
                                  buffer.size(),
                                  {}});
        return result;
    }
    base::IoResult Write(std::span<const std::uint8_t> bytes) override {
        Bytes written(bytes.begin(), bytes.end());
        // Logged before the script runs, so OnRequest already finds its own request in Events.
        device_.Events.push_back({SerialEvent::Kind::Write, {}, written, 0, {}});
        if (device_.OnRequest) {
            Bytes reply = device_.OnRequest(written);
            // Replies go behind bytes not yet read, so leftovers of an earlier reply are delivered
            // first. Without a script nothing is queued and the next read runs into its timeout.
            device_.Pending.insert(device_.Pending.end(), reply.begin(), reply.end());
        }
        return base::IoResult::Done(bytes.size());
    }
    void DiscardInput() override {
        device_.Events.push_back({SerialEvent::Kind::Discard, {}, {}, 0, {}});
        device_.Pending.clear();
    }
    // Only logs the call: unread bytes stay queued for a line opened later unless DiscardInput
    // drops them.
    base::IoResult Close() override {
        device_.Events.push_back({SerialEvent::Kind::Close, {}, {}, 0, {}});
        return base::IoResult::Done();
    }

  private:
    ScriptedSerial& device_;
    platform::CommTimeouts timeouts_{};
};

} // namespace

// OpenErrors alone decides whether a path fails. An OpenAccess entry is looked up only after that,
// so on its own it does not stop a path from opening.
platform::SerialOpenResult ScriptedSerial::Open(const std::string& path) {
    if (auto it = OpenErrors.find(path); it != OpenErrors.end()) {
        platform::SerialOpenResult failed{nullptr, base::IoResult::Failed(it->second), std::nullopt};
        if (auto access = OpenAccess.find(path); access != OpenAccess.end())
            failed.Access = access->second;
        Events.push_back({SerialEvent::Kind::OpenFailed, path, {}, 0, {}});
        return failed;
    }
    Events.push_back({SerialEvent::Kind::Open, path, {}, 0, {}});
    // Lines opened under different paths share one queue and one event log.
    return {std::make_unique<ScriptedLine>(*this), base::IoResult::Done(), std::nullopt};
}

std::vector<Bytes> ScriptedSerial::Writes() const {
    std::vector<Bytes> writes;
    for (const auto& event : Events)
        if (event.kind == SerialEvent::Kind::Write)
            writes.push_back(event.bytes);
    return writes;
}

int ScriptedSerial::CountOf(SerialEvent::Kind kind) const {
    return static_cast<int>(
        std::count_if(Events.begin(), Events.end(), [kind](const SerialEvent& e) { return e.kind == kind; }));
}

// Stores plain pointers, so clock and serial must outlive the returned System.
platform::System ScriptedSystem(platform::VirtualClock& clock, ScriptedSerial& serial,
                                std::map<std::string, std::string> environment) {
    platform::System system;
    system.clock = &clock;
    system.serial = &serial;
    system.hid = nullptr;
    // The lambda owns its copy of the map, and names not in it read as unset, so the real process
    // environment cannot influence a test.
    system.getEnv = [environment =
                         std::move(environment)](const std::string& name) -> std::optional<std::string> {
        auto it = environment.find(name);
        if (it == environment.end())
            return std::nullopt;
        return it->second;
    };
    return system;
}

} // namespace testing_support
