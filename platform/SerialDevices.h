// The serial devices a user has: USB adapters and CDC devices with their stable names, and UARTs that really
// exist. Finding them opens no port: an open raises the modem lines of a real port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SerialDeviceInfo {
    enum class Kind : std::uint8_t {
        UsbAdapter, //!< a tty with a USB device above it in sysfs (ttyUSB*, ttyACM*, ...)
        Uart,       //!< a serial-core port whose UART type the kernel knows (a real ttyS*)
    };
    Kind DeviceKind = Kind::UsbAdapter;
    std::string Name;       //!< the tty's name, "ttyUSB0"
    std::string Node;       //!< its node under the /dev root
    std::string StableName; //!< the /dev/serial/by-id link that names it; empty when there is none
    // USB adapters: from the USB device's attributes (empty or 0 when the device does not give them).
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Manufacturer;
    std::string Product;
    std::string SerialNumber;
    std::string Driver; //!< the kernel driver bound to the port ("ftdi_sio", "cdc_acm")
    int UartType = 0;   //!< UARTs: the kernel's port type number (4 is a 16550A)

    // The name to remember for it: the by-id link survives re-plugging and renumbering, the node does not.
    const std::string& PreferredPath() const { return StableName.empty() ? Node : StableName; }
    // One line for people: "FTDI FT232R USB UART, USB 0403:6001, serial A10K2J3, ftdi_sio" or "UART 16550A".
    std::string Description() const;
};

// Finding them is the system's business: each backend has its own finder.
class SerialDeviceFinder {
  public:
    virtual ~SerialDeviceFinder() = default;
    // USB adapters first, then UARTs; each group in natural order of the names (ttyUSB2 before ttyUSB10).
    // A device nothing could open is left out.
    virtual std::vector<SerialDeviceInfo> Find() const = 0;
    // The console's name ("ttyS0") when `path` leads to a terminal the kernel writes its console to now
    // (console=ttyS0 on its command line); none otherwise, and none where the system has no such consoles.
    // The kernel's messages and a login prompt share such a port, so the tester keeps off it.
    virtual std::optional<std::string> ActiveConsole(const std::string& path) const {
        static_cast<void>(path);
        return std::nullopt;
    }
};

// Each backend defines these as well.

// Whether a path names its device or file without the working folder's help: /dev/ttyUSB0; on Windows a
// drive path (C:\...), a share (\\server\...) or a device name (\\.\COM7, \\?\COM7).
bool IsAbsolutePath(const std::string& path);

// True when both paths lead to the same file (symbolic links followed); paths that do not exist are compared
// as written, after removing "." and "..".
bool SameDevice(const std::string& a, const std::string& b);

// Whether a path can be a COM port, found without taking the port: a terminal, something else (with the
// reason in words), or a character device that cannot be opened now (its errno), which the open will explain.
struct TerminalCheck {
    enum class Verdict : std::uint8_t { Terminal, NotTerminal, Unreachable };
    Verdict Result = Verdict::NotTerminal;
    std::string
        Reason;    //!< NotTerminal: "no such file", "a directory", "a character device but not a terminal"
    int Error = 0; //!< Unreachable: errno of the open
};
TerminalCheck CheckTerminal(const std::string& path);

} // namespace platform
