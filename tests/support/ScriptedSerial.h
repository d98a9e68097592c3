// A serial device for unit tests: lives on a VirtualClock, answers each written request through a script, and
// records every call so tests can assert what went over the line and in which order.
#pragma once

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/System.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

struct SerialEvent {
    enum class Kind { Open, OpenFailed, Close, SetState, SetTimeouts, Write, Read, Discard };
    Kind kind;
    std::string path;                  //!< Open / OpenFailed
    Bytes bytes;                       //!< Write: the bytes written; Read: the bytes delivered
    std::size_t requested = 0;         //!< Read: the count asked for
    platform::CommTimeouts timeouts{}; //!< SetTimeouts
    platform::LineSettings settings{}; //!< SetState
};

class ScriptedSerial final : public platform::SerialOpener {
  public:
    explicit ScriptedSerial(platform::VirtualClock& clock) : clock_(clock) {}

    // Called for each write of a complete request; returns the bytes the device sends back (queued at once).
    std::function<Bytes(const Bytes& request)> OnRequest;
    // Paths that fail to open, with their errno.
    std::map<std::string, int> OpenErrors;
    // What a refused permission reports about the node, by path (none: nothing is said about it).
    std::map<std::string, platform::NodeAccess> OpenAccess;
    bool FailSetState = false;

    std::deque<std::uint8_t> Pending; //!< bytes waiting to be read
    std::vector<SerialEvent> Events;

    platform::SerialOpenResult Open(const std::string& path) override;

    std::vector<Bytes> Writes() const;
    int CountOf(SerialEvent::Kind kind) const;
    platform::VirtualClock& Clock() { return clock_; }

  private:
    platform::VirtualClock& clock_;
};

// A System whose clock is virtual and whose serial ports are the scripted device; no USB transport.
platform::System ScriptedSystem(platform::VirtualClock& clock, ScriptedSerial& serial,
                                std::map<std::string, std::string> environment = {});

} // namespace testing_support
