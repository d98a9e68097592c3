// The POSIX backend put together: the one place that names its pieces. A serial opener, a HID transport or a
// finder of serial devices of its own is one file beside this one and one line here.
#include "platform/System.h"

#include "platform/HidTransport.h"
#include "platform/RemoteSerialPort.h"
#include "platform/posix/HidSocketTransport.h"
#include "platform/posix/HidrawTransport.h"
#include "platform/posix/PosixSerialPort.h"
#include "platform/posix/SysfsSerialDevices.h"

#include <cstdlib>

namespace platform {
namespace {

// The HID transports, first choice first: the first that serves the environment is used.
struct HidTransportChoice {
    bool (*Serves)(const char* hidDir);
    std::unique_ptr<HidTransport> (*Make)(const char* hidDir);
};

bool FolderNamed(const char* hidDir) {
    return hidDir != nullptr && hidDir[0] != '\0';
}

bool Anywhere(const char*) {
    return true;
}

template <class Transport> std::unique_ptr<HidTransport> InFolder(const char* hidDir) {
    return std::make_unique<Transport>(hidDir);
}

template <class Transport> std::unique_ptr<HidTransport> OfTheSystem(const char*) {
    return std::make_unique<Transport>();
}

constexpr HidTransportChoice HidTransports[] = {
    {FolderNamed, InFolder<posix::HidSocketTransport>},
    {Anywhere, OfTheSystem<posix::HidrawTransport>},
};

} // namespace

std::unique_ptr<HidTransport> MakeHidTransport(const char* hidDir) {
    for (const HidTransportChoice& choice : HidTransports) {
        if (choice.Serves(hidDir))
            return choice.Make(hidDir);
    }
    return nullptr;
}

std::unique_ptr<HidTransport> MakeHidTransport() {
    return MakeHidTransport(std::getenv("PELKAN_HID_DIR"));
}

HidTransport& DefaultHidTransport() {
    static const std::unique_ptr<HidTransport> transport = MakeHidTransport();
    return *transport;
}

std::optional<std::string> GetEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

System DefaultSystem() {
    System system;
    system.clock = &DefaultClock();
    // A COM port mapped to rfc2217://HOST:PORT is a remote one; every other path a local device.
    static SerialPortChoice serial(posix::DefaultSerialOpener(), DefaultRemoteSerialOpener());
    system.serial = &serial;
    system.hid = &DefaultHidTransport();
    system.serialDevices = &posix::DefaultSerialDeviceFinder();
    system.getEnv = GetEnvironment;
    return system;
}

} // namespace platform
