// The USB side as a real kernel device: a HID device made through /dev/uhid, which the kernel's HID core and
// hidraw driver present to the tester exactly as they would a plugged-in interface.
#pragma once

#include "base/posix/UniqueFd.h"
#include "sim/Device.h"
#include "sim/SimOptions.h"

#include <span>
#include <string>

namespace sim {

class UhidDevice final : public Device {
  public:
    // `phys` tells this device apart in sysfs (HID_PHYS), so its hidraw node can be found.
    UhidDevice(std::string name, std::string phys, const SimOptions& options, const Log& log);
    ~UhidDevice() override; //!< removes the device from the kernel

    // Opens /dev/uhid and asks the kernel for the device.
    bool Create(std::string& error);
    // Waits until the kernel has started the device and its hidraw node exists; returns that node, or empty
    // when none appeared in time (no HID driver bound it, or hidraw is not in the kernel).
    std::string WaitForNode(std::chrono::milliseconds timeout);

    void CollectPollFds(std::vector<pollfd>& fds) override;
    void Service(std::span<const pollfd> fds, Clock::time_point now) override;
    std::optional<Clock::time_point> NextDeadline() const override;

  private:
    bool Send(std::span<const std::uint8_t> event, std::string_view what);
    bool SendCreate();
    void Unplug(Clock::time_point now);
    void TakeEvents(Clock::time_point now);
    std::string FindNode() const;

    std::string Name;
    std::string Phys;
    SimOptions Options;
    const Log& Trace;
    std::vector<std::uint8_t> Descriptor;
    base::posix::UniqueFd Uhid;
    bool Present = false; //!< the kernel holds the device (created and not destroyed)
    bool Started = false; //!< the kernel sent START: a HID driver took the device
    DeviceModel Model;
    OutputQueue Queue;
    UnplugPlan Plan;
};

} // namespace sim
