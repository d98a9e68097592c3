// File-descriptor plumbing shared by the hidraw and socket transports: one device class, since both move one
// report per read() or write() and both wait with poll().
#pragma once

#include "platform/posix/NodeAccess.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/posix/UniqueFd.h"
#include "platform/HidTransport.h"

namespace platform::posix {

// Takes an advisory exclusive lock on an open device without waiting: 0, EBUSY when another program holds
// it, or the errno of a failure (which leaves no lock held). Two testers on one interface would take each
// other's replies.
int LockExclusive(int fd);

// Waits for one message (a hidraw report or a socket message) and reads it into `buffer`, never past it.
// EINTR is retried against one deadline; a hang-up or EIO is Disconnected.
base::IoResult ReadOneReport(int fd, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout);

class FdHidDevice final : public HidDevice {
  public:
    enum class Kind : std::uint8_t { Hidraw, Socket };

    FdHidDevice(base::posix::UniqueFd fd, Kind kind, std::uint16_t vendorId, std::uint16_t productId,
                std::span<const std::uint8_t> descriptor, base::posix::UniqueFd lock = {});

    std::uint16_t VendorId() const override { return Vendor; }
    std::uint16_t ProductId() const override { return Product; }
    const proto::ReportLengths& Lengths() const override { return ReportLengths; }
    base::IoResult WriteReport(std::span<const std::uint8_t> report,
                               std::chrono::milliseconds timeout) override;
    base::IoResult ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Close() override {
        Fd.Reset();
        Lock.Reset();
    }

  private:
    base::posix::UniqueFd Fd;
    // Held as long as the device is open: the name a virtual device's lock is bound to (a hidraw node is
    // locked itself, through Fd).
    base::posix::UniqueFd Lock;
    Kind DeviceKind;
    std::uint16_t Vendor;
    std::uint16_t Product;
    proto::ReportLengths ReportLengths;
};

} // namespace platform::posix
