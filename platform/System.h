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

// The real machine: monotonic clock, POSIX serial ports, the process environment, the HID transport that
// PELKAN_HID_DIR selects, and the serial devices sysfs describes.
System DefaultSystem();

std::optional<std::string> GetEnvironment(const std::string& name);

} // namespace platform
