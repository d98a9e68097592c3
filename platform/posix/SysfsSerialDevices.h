// The serial devices as the kernel describes them in sysfs, with their stable names from /dev/serial/by-id. A
// ttyS node without a UART behind it tells nothing until opened, so the serial core's UART type decides.
#pragma once

#include "platform/SerialDevices.h"

#include <string>
#include <vector>

namespace platform::posix {

class SysfsSerialDeviceFinder final : public SerialDeviceFinder {
  public:
    // Both roots are parameters so tests can point them at a fixture tree.
    explicit SysfsSerialDeviceFinder(std::string sysClassTtyDir = "/sys/class/tty",
                                     std::string devDir = "/dev");

    // A tty without a node under the /dev root is left out: nothing could open it.
    std::vector<SerialDeviceInfo> Find() const override;
    // From the names in console/active under the sysfs root ("tty0 ttyS0"), each taken as its node under the
    // /dev root: the same file as `path` (links followed) is that console.
    std::optional<std::string> ActiveConsole(const std::string& path) const override;

  private:
    std::string sysClassTtyDir_;
    std::string devDir_;
};

SysfsSerialDeviceFinder& DefaultSerialDeviceFinder();

} // namespace platform::posix
