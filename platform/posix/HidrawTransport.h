// Real HID devices through the kernel's hidraw nodes, used directly: sysfs names the devices and gives their
// IDs and report descriptors, /dev holds the nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HidTransport.h"

namespace platform::posix {

class HidrawTransport final : public HidTransport {
  public:
    // Both roots are parameters so tests can point them at a fixture tree.
    explicit HidrawTransport(std::string sysClassDir = "/sys/class/hidraw", std::string devDir = "/dev");

    // hidrawN in numeric order of N, so hidraw2 comes before hidraw10.
    std::vector<HidDeviceInfo> Enumerate() override;
    // Opens the node, locks it against a second tester (EBUSY; any other failure to lock refuses the device
    // too), and takes IDs and descriptor from the sysfs entry of the same name.
    HidOpenResult Open(const std::string& path) override;
    // A sysfs folder that cannot be listed, entries whose IDs cannot be read.
    std::vector<HidListingProblem> ListingProblems() const override { return Problems; }

  private:
    std::string SysClassDir;
    std::string DevDir;
    std::vector<HidListingProblem> Problems; //!< of the last Enumerate
};

struct HidIds {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

// Vendor and product from the HID_ID line of a uevent file ("HID_ID=0003:00001808:00005555").
std::optional<HidIds> ParseHidUevent(std::string_view uevent);

} // namespace platform::posix
