// HID devices on Windows: the HID class's device interfaces, opened by their paths. What the system tells
// about them (which there are, their IDs, their report lengths) and the reports themselves (overlapped
// ReadFile and WriteFile on the device's handle) go through HidSystem, the seam tests replace.
#pragma once

#include "base/windows/Overlapped.h"
#include "base/windows/UniqueHandle.h"
#include "platform/HidTransport.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::windows {

struct HidAttributes {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

class HidSystem {
  public:
    virtual ~HidSystem() = default;
    // The device paths of the HID interfaces present now, in the system's order.
    virtual std::vector<std::wstring> InterfacePaths() = 0;
    // Opens a path. forTransfers: read and write access, overlapped I/O, and shared with nobody, so that a
    // second tester is refused (two testers on one interface would take each other's replies); otherwise no
    // access at all and shared with everyone, which still answers the attribute query and is granted also
    // for devices the system keeps for itself (keyboards, mice). An invalid handle with GetLastError() set
    // on failure.
    virtual base::windows::UniqueHandle Open(const std::wstring& path, bool forTransfers) = 0;
    virtual std::optional<HidAttributes> Attributes(HANDLE device) = 0;
    // The report lengths from the device's capabilities, each counting the report ID byte; none when the
    // device gives none.
    virtual std::optional<proto::ReportLengths> Lengths(HANDLE device) = 0;
    // One report in or out on a handle opened for transfers, through the device's own overlapped record: what
    // base::windows::OverlappedIo answers.
    virtual base::IoResult Read(HANDLE device, base::windows::OverlappedIo& io, std::span<std::uint8_t> report,
                                base::Deadline deadline) {
        return io.Read(device, report, deadline);
    }
    virtual base::IoResult Write(HANDLE device, base::windows::OverlappedIo& io,
                                 std::span<const std::uint8_t> report, base::Deadline deadline) {
        return io.Write(device, report, deadline);
    }
};

// The HID and device set-up libraries of the system.
HidSystem& DefaultHidSystem();

// One open HID interface. Windows hands every report over with its ID byte first (0 for unnumbered ones);
// the ID byte of an unnumbered input report is dropped, as the interface asks.
//
// A failed transfer is a lost device when the device is no longer there, whatever the error code: the codes
// an unplug brings differ between systems and drivers (a device deleted under a pending read may answer
// "access denied" or "aborted"). So after a failure the device is asked for its IDs and the system for its
// interface; when either is missing, the transfer ends Disconnected and the link searches again.
class WindowsHidDevice final : public HidDevice {
  public:
    WindowsHidDevice(HidSystem& system, std::wstring path, base::windows::UniqueHandle handle,
                     HidAttributes attributes, proto::ReportLengths lengths);

    std::uint16_t VendorId() const override { return Attributes.VendorId; }
    std::uint16_t ProductId() const override { return Attributes.ProductId; }
    const proto::ReportLengths& Lengths() const override { return ReportLengths; }
    base::IoResult WriteReport(std::span<const std::uint8_t> report,
                               std::chrono::milliseconds timeout) override;
    base::IoResult ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Close() override { Handle.Reset(); }

  private:
    // A failure as Disconnected when the device is gone, else unchanged.
    base::IoResult Judge(base::IoResult failure);
    bool StillThere();

    HidSystem& System;
    std::wstring Path;
    base::windows::UniqueHandle Handle;
    HidAttributes Attributes;
    proto::ReportLengths ReportLengths;
    std::vector<std::uint8_t> Scratch; //!< one whole input report, as long as the device declares it
    base::windows::OverlappedIo Reads;
    base::windows::OverlappedIo Writes;
};

class WindowsHidTransport final : public HidTransport {
  public:
    explicit WindowsHidTransport(HidSystem& system = DefaultHidSystem());

    // Every interface that opens and tells its IDs, in the system's order; one that does neither is passed
    // over (its path is of no use to anyone).
    std::vector<HidDeviceInfo> Enumerate() override;
    // Opens for transfers and reads the IDs and report lengths; OsError with the nearest errno otherwise
    // (EIO when the device will not tell them).
    HidOpenResult Open(const std::string& path) override;

  private:
    HidSystem& System;
};

} // namespace platform::windows
