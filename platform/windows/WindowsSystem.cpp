// The Windows backend put together: the one place that names its pieces.
#include "platform/System.h"

#include "platform/HidTransport.h"
#include "platform/RemoteSerialPort.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsHidTransport.h"
#include "platform/windows/WindowsSerialDevices.h"
#include "platform/windows/WindowsSerialPort.h"

#include <windows.h>

namespace platform {

// There are no virtual HID devices on Windows (they are Unix sockets served by the simulator): the folder is
// ignored and the system's own devices are used.
std::unique_ptr<HidTransport> MakeHidTransport(const char*) {
    return std::make_unique<windows::WindowsHidTransport>();
}

std::unique_ptr<HidTransport> MakeHidTransport() {
    return MakeHidTransport(nullptr);
}

HidTransport& DefaultHidTransport() {
    static const std::unique_ptr<HidTransport> transport = MakeHidTransport();
    return *transport;
}

std::optional<std::string> GetEnvironment(const std::string& name) {
    const std::wstring wideName = windows::Widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return windows::Narrow(value);
}

System DefaultSystem() {
    System system;
    system.clock = &DefaultClock();
    // A COM port mapped to rfc2217://HOST:PORT is a remote one; every other path a local device.
    static SerialPortChoice serial(windows::DefaultSerialOpener(), DefaultRemoteSerialOpener());
    system.serial = &serial;
    system.hid = &DefaultHidTransport();
    system.serialDevices = &windows::DefaultSerialDeviceFinder();
    system.getEnv = GetEnvironment;
    return system;
}

} // namespace platform
