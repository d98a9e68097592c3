// The exchange with the interface: the one owner of the request and response frames, of what was last sent
// and read, and of the links (one of each kind, one of them active). Everything above fills a request and
// judges a reply through here, by frame byte number; where frame byte 0 sits in a buffer is the active link's
// business alone. The links take the frames per call and keep nothing of them. Core's thread only.
#pragma once

#include "link/Link.h"
#include "proto/Frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {
struct CommTimeouts;
}

namespace links {

class Rs232Link;
class UsbLink;

class Exchange final : private LinkHost {
  public:
    // `host` serves the links (log, clock, stop, menu choices); the exchange hears every frame on the way.
    Exchange(LinkHost& host, const LinkTimeouts& timeouts);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // --- the links ---
    // Makes the link named `name` ("RS232", "USB") the one the exchanges go through; every other link lets
    // go of its device first. False (and nothing changes) for a name no link has.
    bool SelectLink(std::string_view name);
    void SelectLink(LinkKind kind) { Select(static_cast<std::size_t>(kind)); }
    // The kind of the active link, where it is one of the built-in kinds.
    LinkKind ActiveKind() const { return static_cast<LinkKind>(active_); }
    Link& Active() const { return *links_[active_]; }
    // Adds a link of a kind beyond link/LinkKinds.h (a test's own), made for the exchange as its host;
    // SelectLink(name) chooses it.
    void AddLink(const std::function<std::unique_ptr<Link>(LinkHost&)>& make);
    // The serial link and the USB link, whichever is active: the menus open the port and search the bus.
    Rs232Link& Serial() const;
    UsbLink& Usb() const;
    // (Re)opens the chosen COM port with the chosen line settings and clears the frames.
    void OpenSerialPort();
    // Searches the bus for the interface; true when it was found and opened.
    bool FindUsbInterface();

    // --- the frames, by frame byte number on the active link ---
    std::uint8_t& Request(int k);
    std::uint8_t& Response(int k);
    // Frame byte 0 onwards: the whole request frame, the response as far as the buffer holds it.
    std::span<std::uint8_t> RequestFrame();
    std::span<std::uint8_t> ResponseFrame();
    // The whole buffers, the report ID position of USB included (what crossed the link, for tests).
    RequestBuffer& RequestBytes() { return request_; }
    ResponseBuffer& ResponseBytes() { return response_; }

    // Frame byte 0 is `destination`, bytes 1 to 13 the given ones.
    void Fill(std::uint8_t destination, std::span<const std::uint8_t, proto::RequestBodyBytes> bytes);
    // Byte 14 becomes the sum of bytes 1 to 13, less `lowerBy` (a bad checksum on purpose).
    void FillChecksum(int lowerBy = 0);
    // Writes packed set-up values: `put` is one of the Put operations of link/CanIdPacking.h.
    void Put(void (*put)(std::span<std::uint8_t>, int, std::uint32_t), std::uint32_t value);
    // Zeros the response; the last position is left alone: it holds the tail of the last USB report, which
    // the custom messages pane shows.
    void ClearResponse();
    // Zeros both frames (the same last response position aside): a new link or port starts clean.
    void ClearFrames();

    // --- through the active link ---
    void SendRequest() { Active().SendRequest(Frames()); }
    void ReadResponse() { Active().ReadResponse(Frames()); }
    std::optional<std::size_t> ReadFollowingReply() { return Active().ReadFollowingReply(Frames()); }

    // --- what was last sent and read (frame bytes, USB without the report ID position) ---
    const std::vector<std::uint8_t>& LastRequestSent() const { return lastRequest_; }
    const std::vector<std::uint8_t>& LastReplyRead() const { return lastReply_; }
    // Forgets both, before the exchanges a verdict is to show.
    void ForgetLast();

  private:
    LinkFrames Frames() { return {request_, response_}; }
    void Select(std::size_t index);

    // LinkHost, for the links: all but the trace goes to the owner's host.
    platform::System& System() override { return host_.System(); }
    void LogLine(const std::string& text) override { host_.LogLine(text); }
    void TraceFrame(std::string_view link, bool isRequest, std::span<const std::uint8_t> bytes,
                    std::size_t frameStart) override;
    bool StopRequested() const override { return host_.StopRequested(); }
    void Sleep(int milliseconds) override { host_.Sleep(milliseconds); }
    bool AutomaticRenumeration() const override { return host_.AutomaticRenumeration(); }
    SerialChoice ChosenSerialPort() const override { return host_.ChosenSerialPort(); }

    LinkHost& host_;
    RequestBuffer request_{};
    ResponseBuffer response_{};
    std::vector<std::uint8_t> lastRequest_;
    std::vector<std::uint8_t> lastReply_;
    std::vector<std::unique_ptr<Link>> links_; //!< the built-in kinds in their order, then added ones
    std::size_t active_ = 0;
};

} // namespace links
