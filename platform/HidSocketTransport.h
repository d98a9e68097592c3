// Virtual HID devices: each Unix SOCK_SEQPACKET socket in one folder is a device. After connecting, the
// device sends a hello (vendor ID and product ID, little endian, then its report descriptor); after that
// every message is one report, with exactly the bytes a hidraw node would take or give. A closed socket is an
// unplugged device.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HidTransport.h"

namespace platform {

struct HidHello {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::vector<std::uint8_t> Descriptor;
};

std::optional<HidHello> ParseHidHello(std::span<const std::uint8_t> message);

class HidSocketTransport final : public HidTransport {
  public:
    explicit HidSocketTransport(std::string dir,
                                std::chrono::milliseconds helloTimeout = std::chrono::milliseconds(2000));

    // The sockets of the folder in byte order of their names. Each is connected once to learn its IDs from
    // the hello, and closed again.
    std::vector<HidDeviceInfo> Enumerate() override;
    HidOpenResult Open(const std::string& path) override;

  private:
    std::string Dir;
    std::chrono::milliseconds HelloTimeout;
};

} // namespace platform
