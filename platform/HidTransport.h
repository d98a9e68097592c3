// The seam between the USB link and the operating system's HID devices. Each backend has its transports (on
// POSIX the kernel's hidraw nodes, and the virtual devices served over Unix sockets for the simulator and the
// tests). Everything here is used from the one thread that runs operator commands.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/IoResult.h"
#include "platform/SerialPort.h"
#include "proto/ReportDescriptor.h"

namespace platform {

struct HidDeviceInfo {
    std::string Path;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

// One open HID device; owns its handle, which closes when the object goes.
class HidDevice {
  public:
    HidDevice() = default;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;
    virtual ~HidDevice() = default;

    // Attributes as the device itself reports them once it is open.
    virtual std::uint16_t VendorId() const = 0;
    virtual std::uint16_t ProductId() const = 0;
    // Report byte lengths as Windows gives them, and whether reports carry an ID byte on the wire.
    virtual const proto::ReportLengths& Lengths() const = 0;

    // Writes one report as the kernel takes it: the report ID byte (0 for unnumbered reports), then the
    // report. Never reads beyond `report`.
    virtual base::IoResult WriteReport(std::span<const std::uint8_t> report,
                                       std::chrono::milliseconds timeout) = 0;
    // Reads one report as the kernel gives it (no ID byte for unnumbered reports). A report longer than
    // `buffer` is cut to its size, never written past it.
    virtual base::IoResult ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
    // Releases the handle now; later reads and writes report Disconnected.
    virtual void Close() = 0;
};

struct HidOpenResult {
    std::unique_ptr<HidDevice> Device; //!< null when the open failed
    base::IoResult Result;             //!< Ok with a device; otherwise why there is none
    // The device was reached but not locked against a second tester: EBUSY in Result when another holds it
    // (a system that refuses a held device at the open says EBUSY without this); any other error means no
    // lock could be taken, and the device is refused all the same, since using it unlocked would let two
    // testers take each other's replies without a word.
    bool LockFailed = false;
    std::optional<NodeAccess> Access; //!< with EACCES/EPERM, when the node (or socket) could be looked at

    static HidOpenResult Opened(std::unique_ptr<HidDevice> device) {
        HidOpenResult opened;
        opened.Device = std::move(device);
        return opened;
    }
    static HidOpenResult Failed(base::IoResult why, std::optional<NodeAccess> access = std::nullopt) {
        HidOpenResult failed;
        failed.Result = why;
        failed.Access = std::move(access);
        return failed;
    }
    static HidOpenResult NotLocked(int error) {
        HidOpenResult failed = Failed(base::IoResult::Failed(error));
        failed.LockFailed = true;
        return failed;
    }
};

// Something a listing had to leave out, and why, for the setup check to explain.
struct HidListingProblem {
    std::string Path; //!< the folder listed, or one entry of it
    // ENOENT, ENOTDIR or EACCES for a folder that cannot be listed; for an entry, why it could not be
    // reached or examined: the errno of the failing call, ENAMETOOLONG for a socket path too long for a
    // socket address, ETIMEDOUT for a device that never said hello, EPROTO for a hello (or a sysfs entry)
    // that names no vendor and product ID.
    int Error = 0;
    bool WholeFolder = false;         //!< the folder itself: nothing in it could be listed
    std::optional<NodeAccess> Access; //!< with EACCES/EPERM, when the path could be looked at
};

// Whether the operator has asked the command under way to stop; a search ends soon after it turns true.
using StopQuery = std::function<bool()>;

class HidTransport {
  public:
    HidTransport() = default;
    HidTransport(const HidTransport&) = delete;
    HidTransport& operator=(const HidTransport&) = delete;
    virtual ~HidTransport() = default;

    // The HID devices present now, in a stable order: the first match of a search is always the same device.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // The same devices in the same order, one at a time, until `visit` returns false (a search that has
    // found its device ends there) or `stopRequested` answers true. Open may be called from `visit`. An
    // empty `stopRequested` never stops.
    virtual void VisitDevices(const std::function<bool(const HidDeviceInfo&)>& visit,
                              const StopQuery& stopRequested) {
        for (const HidDeviceInfo& info : Enumerate()) {
            if (stopRequested && stopRequested())
                return;
            if (!visit(info))
                return;
        }
    }
    virtual HidOpenResult Open(const std::string& path) = 0;
    // What the last Enumerate could not list, and why; empty where nothing was in the way or the transport
    // cannot tell.
    virtual std::vector<HidListingProblem> ListingProblems() const { return {}; }
};

// The transport the environment selects: the virtual devices in the folder PELKAN_HID_DIR names when it is
// set, otherwise the system's own HID devices. Defined by each backend.
std::unique_ptr<HidTransport> MakeHidTransport();
// The same choice with the folder given; null or empty selects the system's own devices.
std::unique_ptr<HidTransport> MakeHidTransport(const char* hidDir);
// The program's transport, made by MakeHidTransport() on first use and kept for the life of the process.
HidTransport& DefaultHidTransport();

} // namespace platform
