/*
 * Gathers the process-wide default services into one record of plain pointers, so copies of the
 * record share the same services.
 */
#include "platform/System.h"

#include "platform/HidTransport.h"
#include "platform/PosixSerialPort.h"
#include "platform/SerialDevices.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    // Copied because a later setenv or putenv may overwrite what getenv points to.
    return std::string(value);
}

System DefaultSystem() {
    System system;
    system.clock = &DefaultClock();
    system.serial = &DefaultSerialOpener();
    system.hid = &DefaultHidTransport();
    system.serialDevices = &DefaultSerialDeviceFinder();
    system.getEnv = GetEnvironment;
    return system;
}

} // namespace platform
