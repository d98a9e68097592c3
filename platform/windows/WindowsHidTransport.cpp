/*
 * Lists the HID interfaces and moves single reports to and from an open one, with all system
 * access going through HidSystem. The transport opens a path, reads its IDs and report lengths,
 * and hands path, handle and both records to a device object. The device keeps them to tell a lost
 * device from a failed transfer after an OS error. Its reads share one Scratch buffer, so two of
 * them must not run at once on the same object.
 */
#include "platform/windows/WindowsHidTransport.h"

#include "base/windows/Errors.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <cerrno>

namespace platform::windows {

using base::IoResult;
using base::windows::UniqueHandle;

// Scratch has at least one byte, so a declared input length of 0 still gives the read a non-empty
// buffer.
WindowsHidDevice::WindowsHidDevice(HidSystem& system, std::wstring path, UniqueHandle handle,
                                   HidAttributes attributes, proto::ReportLengths lengths)
    : System(system), Path(std::move(path)), Handle(std::move(handle)), Attributes(attributes),
      ReportLengths(lengths), Scratch(std::max<std::size_t>(lengths.InputReportByteLength, 1)) {}

bool WindowsHidDevice::StillThere() {
    const auto ids = System.Attributes(Handle.Get());
    if (!ids || ids->VendorId != Attributes.VendorId || ids->ProductId != Attributes.ProductId)
        return false;
    // The comparison is exact, letter case included, so Path has to keep the spelling
    // InterfacePaths gives.
    const std::vector<std::wstring> present = System.InterfacePaths();
    return std::find(present.begin(), present.end(), Path) != present.end();
}

IoResult WindowsHidDevice::Judge(IoResult failure) {
    // Only an OsError is questioned; other failures, such as a time-out, pass through without
    // asking the system.
    if (failure.Status == base::IoStatus::OsError && !StillThere())
        return IoResult::Gone(failure.Count, failure.Error);
    return failure;
}

IoResult WindowsHidDevice::WriteReport(std::span<const std::uint8_t> report,
                                       std::chrono::milliseconds timeout) {
    if (!Handle.Valid())
        return IoResult::Gone(0, EBADF);
    const IoResult written = System.Write(Handle.Get(), Writes, report, base::Deadline::After(timeout));
    return written.Ok() ? written : Judge(written);
}

IoResult WindowsHidDevice::ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    if (!Handle.Valid())
        return IoResult::Gone(0, EBADF);
    // Refused before the system read, so no report is taken from the device and then lost.
    if (buffer.empty())
        return IoResult::Failed(EINVAL);
    // The system takes only reads of the whole input report, so the report lands in Scratch and what fits
    // is copied.
    const IoResult read = System.Read(Handle.Get(), Reads, Scratch, base::Deadline::After(timeout));
    if (!read.Ok())
        return Judge(read);
    // Unnumbered: 9 bytes read give skip 1 and 8 copied. Numbered: all 9 are copied, ID first. The
    // min keeps the subtraction below from wrapping when nothing was read.
    const std::size_t skip = ReportLengths.UsesReportIds ? 0 : std::min<std::size_t>(read.Count, 1);
    const std::size_t copied = std::min(read.Count - skip, buffer.size());
    std::copy_n(Scratch.begin() + static_cast<std::ptrdiff_t>(skip), copied, buffer.begin());
    return IoResult::Done(copied);
}

WindowsHidTransport::WindowsHidTransport(HidSystem& system) : System(system) {}

std::vector<HidDeviceInfo> WindowsHidTransport::Enumerate() {
    std::vector<HidDeviceInfo> devices;
    for (const std::wstring& path : System.InterfacePaths()) {
        const UniqueHandle handle = System.Open(path, false);
        if (!handle.Valid())
            continue;
        if (const auto attributes = System.Attributes(handle.Get()))
            devices.push_back({Narrow(path), attributes->VendorId, attributes->ProductId});
    }
    return devices;
}

HidOpenResult WindowsHidTransport::Open(const std::string& path) {
    std::wstring widePath = Widen(path);
    UniqueHandle handle = System.Open(widePath, true);
    if (!handle.Valid()) {
        // Read before any other system call can overwrite it.
        const DWORD error = ::GetLastError();
        // Another program that opened the device without sharing it.
        if (error == ERROR_SHARING_VIOLATION)
            return HidOpenResult::Failed(IoResult::Failed(EBUSY));
        return HidOpenResult::Failed(base::windows::FromWin32(error));
    }
    const auto attributes = System.Attributes(handle.Get());
    const auto lengths = System.Lengths(handle.Get());
    if (!attributes || !lengths)
        return HidOpenResult::Failed(IoResult::Failed(EIO));
    // Ownership of the handle passes to the device only here; on the earlier returns it closes by
    // itself.
    return HidOpenResult::Opened(
        std::make_unique<WindowsHidDevice>(System, std::move(widePath), std::move(handle), *attributes, *lengths));
}

} // namespace platform::windows
