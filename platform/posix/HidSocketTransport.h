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

// Which file a socket path named when it was looked at: the lock of a device is keyed by it, so every path
// that leads to one socket (a link, a second folder) leads to one lock.
struct SocketIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

// The abstract socket name (without its leading NUL byte) that locks the device whose socket file this is:
// "pelkan-hid-<st_dev>-<st_ino>", both in decimal.
std::string DeviceLockName(const SocketIdentity& identity);

class HidSocketTransport final : public HidTransport {
  public:
    // helloTimeout bounds the wait for the hellos of one whole search or listing, however many sockets the
    // folder holds, and the hello of an Open that does not follow a search.
    explicit HidSocketTransport(std::string dir,
                                std::chrono::milliseconds helloTimeout = std::chrono::milliseconds(2000));

    // The sockets of the folder in byte order of their names, with the IDs their hellos gave. All are
    // connected to at once and their hellos awaited together; a device still silent at the deadline is left
    // out (ListingProblems says so). The connections of the devices listed are kept for the Open that
    // follows, so no hello is awaited twice.
    std::vector<HidDeviceInfo> Enumerate() override;
    // Connects to every socket at once, as Enumerate does, and visits those that greeted in byte order of
    // their names: each as soon as every socket before it has greeted or been given up on. A live device
    // first is visited at once; one behind silent ones once the deadline has passed, and not later. A stop
    // is seen within StopSlice. The connections behind the device the visit stops at close when it returns.
    void VisitDevices(const std::function<bool(const HidDeviceInfo&)>& visit,
                      const StopQuery& stopRequested) override;
    static constexpr std::chrono::milliseconds StopSlice{50};
    // Locks the device against a second tester, then takes the connection of the last search or connects
    // anew; the search's other connections are closed. The lock is the abstract socket name DeviceLockName
    // gives, bound for as long as the device is open: the kernel lets go of it when the holder closes it or
    // dies, so it cannot go stale, it needs no folder anyone may write to, and every tester that reaches the
    // socket by any path, as any user, sees it (within one network namespace, where abstract names live).
    // EBUSY when another holds it; any other failure to bind it refuses the device as well (LockFailed).
    HidOpenResult Open(const std::string& path) override;
    // A folder that cannot be listed; sockets that could not be reached, stayed silent or said nonsense.
    std::vector<HidListingProblem> ListingProblems() const override { return Problems; }

  private:
    struct Greeting {
        base::posix::UniqueFd Fd;
        HidHello Hello;
        SocketIdentity Identity;
    };

    std::string Dir;
    std::chrono::milliseconds HelloTimeout;
    std::map<std::string, Greeting> Greeted; //!< connections of the last search, by path, until an Open
    std::vector<HidListingProblem> Problems; //!< of the last Enumerate
};

} // namespace platform::posix
