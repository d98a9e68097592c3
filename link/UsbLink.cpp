// The USB link: finds the interface among the HID devices, writes one output report per request and reads one
// input report per reply. The reports travel through RequestFrame and ResponseFrame, whose position 0 is the
// report ID.
#include "app/PelkanTesterApp.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/HidTransport.h"
#include "proto/Frame.h"

namespace {

constexpr std::chrono::milliseconds UsbReadTimeout{6000};
// A report write that the device does not take within this time counts as failed, never as a hang.
constexpr std::chrono::milliseconds UsbWriteTimeout{6000};

// Why a device with the interface's IDs cannot serve as one, from the report lengths it declares (each
// counts the report ID position); empty when it can.
std::string UnusableBecause(const proto::ReportLengths& lengths) {
    if (lengths.InputReportByteLength == 0)
        return "it has no input report";
    if (lengths.OutputReportByteLength == 0)
        return "it has no output report";
    if (lengths.InputReportByteLength == 1)
        return "its input report is empty";
    if (lengths.OutputReportByteLength == 1)
        return "its output report is empty";
    if (lengths.OutputReportByteLength < proto::RequestBufferBytes)
        return "its output report holds " + std::to_string(lengths.OutputReportByteLength - 1) +
               " bytes, a request needs " + std::to_string(proto::RequestFrameBytes);
    return {};
}

} // namespace

std::uint8_t CPelkanTesterApp::FindUsbInterface() {
    // A search replaces the interface an earlier one opened instead of leaking it.
    UsbDevice.reset();
    UsbInterfaceDetail.clear();
    platform::HidTransport* transport = System().hid;
    if (transport == nullptr)
        return 0;

    std::uint8_t found = 0;
    for (const platform::HidDeviceInfo& info : transport->Enumerate()) {
        if (info.VendorId != proto::InterfaceVendorId || info.ProductId != proto::InterfaceProductId)
            continue;
        UsbInterfaceDetail = info.Path;
        platform::HidOpenResult opened = transport->Open(UsbInterfaceDetail);
        if (!opened.Device && opened.Result.Error == EBUSY) {
            LogLine("  " + UsbInterfaceDetail + " is in use by another program");
            continue;
        }
        // The open device speaks for itself: a device swapped since the listing must not be taken.
        if (!opened.Device || opened.Device->VendorId() != proto::InterfaceVendorId ||
            opened.Device->ProductId() != proto::InterfaceProductId)
            continue;
        // Judged once here, so that no exchange fails for a reason the device declared from the start.
        if (const std::string why = UnusableBecause(opened.Device->Lengths()); !why.empty()) {
            LogLine("  " + UsbInterfaceDetail + " passed over: " + why);
            continue;
        }
        UsbDevice = std::move(opened.Device);
        GetUsbCapabilities();
        OpenUsbReadHandle();
        found = 1;
        break;
    }
    UsbInterfaceDetail.clear();
    return found;
}

void CPelkanTesterApp::GetUsbCapabilities() {
    if (UsbDevice)
        UsbCaps = UsbDevice->Lengths();
}

void CPelkanTesterApp::OpenUsbReadHandle() {
    // One descriptor serves reads and writes, so nothing is opened twice; the read side needs room for a
    // whole input report, however long the device declares it, so that a long report is never cut at the
    // kernel.
    UsbReadBuffer.assign(std::max<std::size_t>(UsbCaps.InputReportByteLength, 1), 0);
}

void CPelkanTesterApp::WriteUsbReport() {
    const std::size_t length = UsbCaps.OutputReportByteLength;
    base::IoResult result = base::IoResult::Failed(0);
    if (UsbDevice && length > 0) {
        if (length <= RequestFrame.size()) {
            result = UsbDevice->WriteReport(std::span(RequestFrame).first(length), UsbWriteTimeout);
        } else {
            // The device wants more than the frame holds: send the frame padded with zeros.
            std::vector<std::uint8_t> padded(length, 0);
            std::copy(RequestFrame.begin(), RequestFrame.end(), padded.begin());
            result = UsbDevice->WriteReport(padded, UsbWriteTimeout);
        }
    }
    if (result.Ok()) {
        const std::size_t shown = std::min<std::size_t>(result.Count, RequestFrame.size());
        TraceFrame(true, std::span<const std::uint8_t>(RequestFrame.data(), shown));
    }
    if (!result.Ok() || result.Count != length) {
        UsbDevice.reset();
        UsbConnected = 0;
    }
}

void CPelkanTesterApp::ReadUsbReport() {
    if (!UsbDevice) {
        UsbConnected = 0;
        return;
    }
    // Unnumbered reports come without their ID byte: 0 takes its place, so the frame starts at position 1 as
    // on every other link.
    const std::size_t idBytes = UsbCaps.UsesReportIds ? 0 : 1;
    UsbReadBuffer[0] = 0;
    const std::span<std::uint8_t> room =
        std::span(UsbReadBuffer).subspan(std::min(idBytes, UsbReadBuffer.size()));
    base::IoResult result = base::IoResult::Failed(0);
    if (!room.empty())
        result = UsbDevice->ReadReport(room, UsbReadTimeout);

    switch (result.Status) {
    case base::IoStatus::Ok: {
        UsbBytesRead = static_cast<std::uint32_t>(idBytes + result.Count);
        const std::size_t fits = std::min<std::size_t>(UsbBytesRead, ResponseFrame.size());
        std::copy_n(UsbReadBuffer.begin(), fits, ResponseFrame.begin());
        TraceFrame(false,
                   std::span<const std::uint8_t>(UsbReadBuffer.data(),
                                                 std::min<std::size_t>(UsbBytesRead, UsbReadBuffer.size())));
        break;
    }
    case base::IoStatus::Timeout:
        TraceFrame(false, {});
        // The read ends with its wait: nothing is left pending to land in ResponseFrame later.
        UsbDevice.reset();
        UsbConnected = 0;
        LogLine("Timeout occured");
        break;
    case base::IoStatus::Disconnected:
        // Unplugged while waiting: lost like a failed write, so the next send may search again.
        TraceFrame(false, {});
        UsbDevice.reset();
        UsbConnected = 0;
        break;
    case base::IoStatus::OsError:
        TraceFrame(false, {});
        LogLine("Unknown error occured");
        break;
    }
}
