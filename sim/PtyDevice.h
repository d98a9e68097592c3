// The RS232 side: a pseudo-terminal whose slave the tester opens as its COM port.
#pragma once

#include "base/posix/UniqueFd.h"
#include "sim/Device.h"
#include "sim/SimOptions.h"

#include <string>

namespace sim {

class PtyDevice final : public Device {
  public:
    // With a `linkPath`, the path the tester is given is a symbolic link that follows the device across
    // replugs.
    PtyDevice(const SimOptions& options, const Log& log, std::string linkPath);
    ~PtyDevice() override;

    bool Open(std::string& error);
    std::string Path() const { return LinkPath.empty() ? SlaveName : LinkPath; }

    void CollectPollFds(std::vector<pollfd>& fds) override;
    void Service(std::span<const pollfd> fds, Clock::time_point now) override;
    std::optional<Clock::time_point> NextDeadline() const override;

  private:
    void Unplug(Clock::time_point now);
    void TakeBytes(std::span<const std::uint8_t> bytes, Clock::time_point now);
    void Flush();
    std::chrono::microseconds ByteTime() const;

    SimOptions Options;
    const Log& Trace;
    std::string LinkPath;
    std::string SlaveName;
    base::posix::UniqueFd Master;
    base::posix::UniqueFd
        Slave; //!< held open so the master never sees EIO while the tester has its end closed; never read
    DeviceModel Model;
    OutputQueue Queue;
    std::vector<std::uint8_t> Pending; //!< request bytes framed so far
    Clock::time_point LastByte{};
    std::vector<std::uint8_t> Unsent; //!< due bytes the pseudo-terminal did not take yet
    UnplugPlan Plan;
};

} // namespace sim
