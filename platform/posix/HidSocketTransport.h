// Virtual HID devices: each Unix SOCK_SEQPACKET socket in one folder is a device. After connecting, the
// device sends a hello (vendor ID and product ID, little endian, then its report descriptor); after that
// every message is one report, with exactly the bytes a hidraw node would take or give. A closed socket is an
// unplugged device.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HidTransport.h"
#include "platform/posix/FdHidDevice.h"

namespace platform::posix {

struct HidHello {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::vector<std::uint8_t> Descriptor;
};

std::optional<HidHello> ParseHidHello(std::span<const std::uint8_t> message);

class HidSocketTransport final : public HidTransport {
  public:
    // helloTimeout bounds the wait for the hellos of one whole search, and the hello of an Open that does
    // not follow a search.
    explicit HidSocketTransport(std::string dir,
                                std::chrono::milliseconds helloTimeout = std::chrono::milliseconds(2000));

    // The sockets of the folder in byte order of their names. All are connected at once to learn their IDs
    // from their hellos; a device silent until the time is up is left out. The connections of the devices
    // listed are kept for the Open that follows, so no hello is awaited twice.
    std::vector<HidDeviceInfo> Enumerate() override;
    // Connects to one socket at a time, in the same order, and stops with the visit: no device behind the
    // one taken is connected to. One deadline bounds the hellos of the whole visit, as for Enumerate; once
    // it has passed, each further device still has HelloGrace to say hello, so a live device behind a silent
    // one is found.
    void VisitDevices(const std::function<bool(const HidDeviceInfo&)>& visit) override;
    static constexpr std::chrono::milliseconds HelloGrace{250};
    // Locks the device against a second tester (EBUSY) with a lock file beside its socket (".NAME.lock",
    // removed again when the device closes), then takes the connection of the last search or connects anew.
    // The search's other connections are closed.
    HidOpenResult Open(const std::string& path) override;

  private:
    std::vector<std::string> SocketPaths() const;

    struct Greeting {
        base::posix::UniqueFd Fd;
        HidHello Hello;
    };

    std::string Dir;
    std::chrono::milliseconds HelloTimeout;
    std::map<std::string, Greeting> Greeted; //!< connections of the last search, by path, until an Open
};

} // namespace platform::posix
