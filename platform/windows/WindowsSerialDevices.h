// The serial ports the system lists in its "Ports" device class, with what the device manager shows of them.
// Finding them opens no port.
#pragma once

#include "platform/SerialDevices.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::windows {

class WindowsSerialDeviceFinder final : public SerialDeviceFinder {
  public:
    // COM ports only (the class also holds printer ports); USB adapters first, then the rest, each in
    // natural order of the port names.
    std::vector<SerialDeviceInfo> Find() const override;
};

WindowsSerialDeviceFinder& DefaultSerialDeviceFinder();

struct UsbIds {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

// Vendor and product from a device's hardware ID ("USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\VID_0403+..."):
// none for a device that is not on USB.
std::optional<UsbIds> ParseHardwareId(std::wstring_view hardwareId);

} // namespace platform::windows
