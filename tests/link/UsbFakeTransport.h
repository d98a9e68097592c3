// An in-memory HID transport for the USB link's unit tests: devices are listed by the test, every open, write
// and read is recorded, and reads answer from a script.
#pragma once

#include "platform/HidTransport.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace testing_support {

using HidBytes = std::vector<std::uint8_t>;

struct FakeHidRead {
    base::IoStatus Status = base::IoStatus::Ok;
    HidBytes Report; //!< what the kernel would hand out (no ID byte for unnumbered reports)
};

// Lengths of a device without report IDs, as Windows gives them (ID byte included).
inline proto::ReportLengths UnnumberedLengths(std::uint16_t input = 17, std::uint16_t output = 16) {
    proto::ReportLengths lengths;
    lengths.InputReportByteLength = input;
    lengths.OutputReportByteLength = output;
    return lengths;
}

class FakeHidTransport final : public platform::HidTransport {
  public:
    struct Device {
        std::string Path;
        std::uint16_t VendorId = 0x1808;
        std::uint16_t ProductId = 0x5555;
        proto::ReportLengths Lengths = UnnumberedLengths();
        bool OpenFails = false;
        int OpenError = 13;     //!< errno of a failing open: EACCES unless a test says otherwise
        bool LockFails = false; //!< the open fails at the lock, with OpenError
        // What the device says once open, when it differs from the listing.
        std::uint16_t OpenedProductId = 0;
    };

    std::vector<Device> Devices;
    std::vector<std::string> Visited; //!< every device a search looked at, in order
    std::vector<std::string> Opened;  //!< every successful open, in order
    int Live = 0;                     //!< devices open now
    std::vector<HidBytes> Writes;
    std::vector<std::size_t> ReadRoom; //!< buffer size offered by each read
    std::deque<FakeHidRead> Reads;     //!< consumed one per read; empty means the read times out
    base::IoStatus WriteStatus = base::IoStatus::Ok;

    std::vector<platform::HidDeviceInfo> Enumerate() override {
        std::vector<platform::HidDeviceInfo> list;
        for (const auto& d : Devices)
            list.push_back({d.Path, d.VendorId, d.ProductId});
        return list;
    }

    void VisitDevices(const std::function<bool(const platform::HidDeviceInfo&)>& visit,
                      const platform::StopQuery& stopRequested) override {
        for (const auto& info : Enumerate()) {
            if (stopRequested && stopRequested())
                return;
            Visited.push_back(info.Path);
            if (!visit(info))
                return;
        }
    }

    platform::HidOpenResult Open(const std::string& path) override {
        for (const auto& d : Devices) {
            if (d.Path != path)
                continue;
            if (d.LockFails)
                return platform::HidOpenResult::NotLocked(d.OpenError);
            if (d.OpenFails)
                return platform::HidOpenResult::Failed(base::IoResult::Failed(d.OpenError));
            Opened.push_back(path);
            return platform::HidOpenResult::Opened(std::make_unique<OpenDevice>(*this, d));
        }
        return platform::HidOpenResult::Failed(base::IoResult::Failed(2));
    }

  private:
    class OpenDevice final : public platform::HidDevice {
      public:
        OpenDevice(FakeHidTransport& owner, const Device& d) : Owner(owner), Info(d) { ++Owner.Live; }
        ~OpenDevice() override { Close(); }
        std::uint16_t VendorId() const override { return Info.VendorId; }
        std::uint16_t ProductId() const override {
            return Info.OpenedProductId != 0 ? Info.OpenedProductId : Info.ProductId;
        }
        const proto::ReportLengths& Lengths() const override { return Info.Lengths; }
        base::IoResult WriteReport(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
            if (!Open)
                return {base::IoStatus::Disconnected, 0, 0};
            Owner.Writes.emplace_back(report.begin(), report.end());
            if (Owner.WriteStatus != base::IoStatus::Ok)
                return {Owner.WriteStatus, 0, 5};
            return {base::IoStatus::Ok, report.size(), 0};
        }
        base::IoResult ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override {
            if (!Open)
                return {base::IoStatus::Disconnected, 0, 0};
            Owner.ReadRoom.push_back(buffer.size());
            if (Owner.Reads.empty())
                return {base::IoStatus::Timeout, 0, 0};
            FakeHidRead next = std::move(Owner.Reads.front());
            Owner.Reads.pop_front();
            if (next.Status != base::IoStatus::Ok)
                return {next.Status, 0, next.Status == base::IoStatus::OsError ? 22 : 0};
            const std::size_t n = std::min(buffer.size(), next.Report.size());
            std::copy_n(next.Report.begin(), n, buffer.begin());
            return {base::IoStatus::Ok, n, 0};
        }
        void Close() override {
            if (Open) {
                Open = false;
                --Owner.Live;
            }
        }

      private:
        FakeHidTransport& Owner;
        Device Info;
        bool Open = true;
    };
};

} // namespace testing_support
