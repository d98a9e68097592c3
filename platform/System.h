// The services the tester takes from its operating system, injected so tests can replace each one.
#pragma once

#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {

class HidTransport;
class SerialDeviceFinder;

struct System {
    Clock* clock = nullptr;
    SerialOpener* serial = nullptr;
    HidTransport* hid = nullptr;                 //!< null: no USB transport (every search finds nothing)
    SerialDeviceFinder* serialDevices = nullptr; //!< null: no serial device is ever found
    std::function<std::optional<std::string>(const std::string& name)> getEnv;
};

// The real machine as the backend built for it sees it (platform/posix/PosixSystem.cpp on POSIX): monotonic
// clock, serial ports, the process environment, the HID transport the environment selects, and the serial
// devices the system lists.
System DefaultSystem();

// The process environment, as text; none when the variable is not set. Defined by each backend.
std::optional<std::string> GetEnvironment(const std::string& name);

} // namespace platform
