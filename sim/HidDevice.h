// The USB side: one virtual HID device, a listening SOCK_SEQPACKET socket that stands for its device node.
#pragma once

#include "base/posix/UniqueFd.h"
#include "sim/Device.h"
#include "sim/SimOptions.h"

#include <string>

namespace sim {

class HidDevice final : public Device {
  public:
    HidDevice(std::string socketPath, std::string name, const SimOptions& options, const Log& log);
    ~HidDevice() override;

    bool Listen(std::string& error);

    void CollectPollFds(std::vector<pollfd>& fds) override;
    void Service(std::span<const pollfd> fds, Clock::time_point now) override;
    std::optional<Clock::time_point> NextDeadline() const override;

  private:
    void Unplug(Clock::time_point now);
    void Accept();
    bool TakeMessage(int fd, Clock::time_point now); //!< false: the peer is gone
    void Broadcast(const std::vector<std::uint8_t>& report);

    std::string SocketPath;
    std::string Name;
    SimOptions Options;
    const Log& Trace;
    std::vector<std::uint8_t> Hello;
    base::posix::UniqueFd Listener;
    // Every open connection gets every input report, as every open hidraw handle does; the tester may write
    // on one handle and read on another.
    std::vector<base::posix::UniqueFd> Connections;
    DeviceModel Model;
    OutputQueue Queue;
    UnplugPlan Plan;
};

} // namespace sim
