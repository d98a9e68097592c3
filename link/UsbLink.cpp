#include "link/UsbLink.h"

#include "platform/System.h"
#include "proto/Frame.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace links {
namespace {

std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Why a device with the interface's IDs cannot serve as one, from the report lengths it declares (each
// counts the report ID position); empty when it can. A reply needs room for the whole response frame: the
// judges and the information lines read up to its last bytes, which a shorter report would leave at 00.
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
        return "its output report holds " + Bytes(lengths.OutputReportByteLength - 1u) +
               ", a request needs " + std::to_string(proto::RequestFrameBytes);
    if (lengths.InputReportByteLength < 1 + proto::ResponseFrameBytes)
        return "its input report holds " + Bytes(lengths.InputReportByteLength - 1u) + ", a reply needs " +
               std::to_string(proto::ResponseFrameBytes);
    return {};
}

} // namespace

UsbLink::UsbLink(LinkHost& host, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
    : host_(host), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

std::unique_ptr<Link> MakeUsbLink(LinkHost& host, const LinkTimeouts& timeouts) {
    return std::make_unique<UsbLink>(host, timeouts.UsbRead, timeouts.UsbWrite);
}

void UsbLink::Release() {
    device_.reset();
}

bool UsbLink::Renumerate() {
    Search();
    return true;
}

bool UsbLink::Search() {
    // A search replaces the interface an earlier one opened instead of leaking it.
    device_.reset();
    devicePath_.clear();
    platform::HidTransport* transport = host_.System().hid;
    if (transport == nullptr)
        return false;

    // The first device that can serve as the interface is taken; the search ends there, or at a stop.
    const auto visit = [this, transport](const platform::HidDeviceInfo& info) {
        if (info.VendorId != proto::InterfaceVendorId || info.ProductId != proto::InterfaceProductId)
            return true;
        platform::HidOpenResult opened = transport->Open(info.Path);
        if (!opened.Device && opened.Result.Error == EBUSY) {
            host_.LogLine("  " + info.Path + " is in use by another program");
            return true;
        }
        // Never used unlocked: a second tester could not be kept out, and the two would take each other's
        // replies without a word.
        if (!opened.Device && opened.LockFailed) {
            host_.LogLine("  " + info.Path + " passed over: it cannot be locked against a second tester (" +
                          std::strerror(opened.Result.Error) + ")");
            return true;
        }
        // The open device speaks for itself: a device swapped since the listing must not be taken.
        if (!opened.Device || opened.Device->VendorId() != proto::InterfaceVendorId ||
            opened.Device->ProductId() != proto::InterfaceProductId)
            return true;
        // Judged once here, so that no exchange fails for a reason the device declared from the start.
        if (const std::string why = UnusableBecause(opened.Device->Lengths()); !why.empty()) {
            host_.LogLine("  " + info.Path + " passed over: " + why);
            return true;
        }
        device_ = std::move(opened.Device);
        devicePath_ = info.Path;
        lengths_ = device_->Lengths();
        // Room for a whole input report, however long the device declares it, so that a long report is
        // never cut at the kernel.
        readBuffer_.assign(std::max<std::size_t>(lengths_.InputReportByteLength, 1), 0);
        return false;
    };
    transport->VisitDevices(visit, [this] { return host_.StopRequested(); });
    if (!device_ && host_.StopRequested())
        host_.LogLine("  USB search stopped by operator");
    return device_ != nullptr;
}

void UsbLink::SendRequest(LinkFrames frames) {
    frames.Request[0] = 0x00; // report ID
    if (!device_ && host_.AutomaticRenumeration())
        Search();
    if (device_) {
        WriteReport(frames.Request);
    } else {
        host_.LogLine("Could Not Connect Thru");
        host_.LogLine("   USB Interface");
    }
}

void UsbLink::ReadResponse(LinkFrames frames) {
    if (device_)
        ReadReport(frames.Response);
}

void UsbLink::WriteReport(std::span<const std::uint8_t> frame) {
    const std::size_t length = lengths_.OutputReportByteLength;
    base::IoResult result = base::IoResult::Failed(0);
    if (length <= frame.size()) {
        result = device_->WriteReport(std::span(frame).first(length), writeTimeout_);
    } else {
        // The device wants more than the frame holds: send the frame padded with zeros.
        std::vector<std::uint8_t> padded(length, 0);
        std::copy(frame.begin(), frame.end(), padded.begin());
        result = device_->WriteReport(padded, writeTimeout_);
    }
    if (result.Ok()) {
        const std::size_t shown = std::min<std::size_t>(result.Count, frame.size());
        host_.TraceFrame(Name(), true, std::span<const std::uint8_t>(frame.data(), shown), 1);
    }
    if (!result.Ok() || result.Count != length)
        Release();
}

void UsbLink::ReadReport(std::span<std::uint8_t> frame) {
    // Unnumbered reports come without their ID byte: 0 takes its place, so the frame starts at position 1 as
    // on every other report.
    const std::size_t idBytes = lengths_.UsesReportIds ? 0 : 1;
    readBuffer_[0] = 0;
    const std::span<std::uint8_t> room = std::span(readBuffer_).subspan(std::min(idBytes, readBuffer_.size()));
    base::IoResult result = base::IoResult::Failed(0);
    if (!room.empty())
        result = device_->ReadReport(room, readTimeout_);

    switch (result.Status) {
    case base::IoStatus::Ok: {
        const std::size_t bytesRead = std::min(idBytes + result.Count, readBuffer_.size());
        const std::size_t fits = std::min(bytesRead, frame.size());
        std::copy_n(readBuffer_.begin(), fits, frame.begin());
        host_.TraceFrame(Name(), false, std::span<const std::uint8_t>(readBuffer_.data(), bytesRead), 1);
        break;
    }
    case base::IoStatus::Timeout:
        host_.TraceFrame(Name(), false, {}, 1);
        // The read ends with its wait: nothing is left pending to land in the response frame later.
        Release();
        host_.LogLine("Timeout occured");
        break;
    case base::IoStatus::Disconnected:
        // Unplugged while waiting: lost like a failed write, so the next send may search again.
        host_.TraceFrame(Name(), false, {}, 1);
        Release();
        break;
    case base::IoStatus::OsError:
        host_.TraceFrame(Name(), false, {}, 1);
        host_.LogLine("Unknown error occured");
        break;
    }
}

} // namespace links
