// The USB link: finds the interface among the HID devices, writes one output report per request and reads
// one input report per reply. The reports travel through the frame buffers it is lent, whose position 0 is the
// report ID. The device is the link's alone: it is open exactly while the link is connected.
#pragma once

#include "link/Link.h"
#include "platform/HidTransport.h"

#include <memory>
#include <vector>

namespace links {

class UsbLink final : public Link {
  public:
    UsbLink(LinkHost& host, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout);

    std::string_view Name() const override { return "USB"; }
    int FrameOffset() const override { return 1; }
    // The whole frame buffer but the report ID: byte 16 holds the tail of a longer report.
    int ReplyBytes() const override { return static_cast<int>(proto::ResponseBufferBytes) - 1; }
    bool Connected() const override { return device_ != nullptr; }
    void Release() override;
    // Searches first when the interface is lost and automatic renumeration is on; a request that still
    // cannot go out is logged.
    void SendRequest(LinkFrames frames) override;
    void ReadResponse(LinkFrames frames) override;
    std::optional<std::size_t> ReadFollowingReply(LinkFrames) override { return std::nullopt; }
    bool Renumerate() override;
    std::optional<std::chrono::milliseconds> ReplyWait() const override { return readTimeout_; }
    // A reply is one whole report: nothing of an earlier one can be taken for it.
    bool RepeatNeedsClearedResponse() const override { return false; }
    // The interface keeps the rest of a longer answer until each frame is asked for.
    FollowingReplies HowRepliesFollow() const override { return FollowingReplies::Fetched; }
    bool ReachesUsbController() const override { return true; }
    std::string DevicePath() const override { return devicePath_; }

    // Takes the first device with the interface's IDs that can serve as one; the devices listed after it
    // are not examined. Replaces the device of an earlier search. A stop (the host's StopRequested) ends the
    // search where it is. True when one was found.
    bool Search();
    // Report lengths of the open device (zeros while none is).
    const proto::ReportLengths& Lengths() const { return lengths_; }

  private:
    void WriteReport(std::span<const std::uint8_t> frame);
    void ReadReport(std::span<std::uint8_t> frame);

    LinkHost& host_;
    const std::chrono::milliseconds readTimeout_;
    const std::chrono::milliseconds writeTimeout_;
    // One open device serves reads and writes: a hidraw node carries both directions, and a second
    // connection to a virtual device would be a second device. Null while no interface is open.
    std::unique_ptr<platform::HidDevice> device_;
    proto::ReportLengths lengths_;
    std::vector<std::uint8_t> readBuffer_; //!< room for one whole input report, however long it is declared
    std::string devicePath_;               //!< of the device the last search found; empty when it found none
};

} // namespace links
