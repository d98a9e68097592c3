// The seam between the tester's procedures and the wire to the interface. Each kind of link is one file that
// implements `Link` and one line in link/LinkKinds.h; the exchange (link/Exchange.h) owns one of each and
// sends every frame through the one the operator chose. A link owns its own state (handles, whether the
// interface answers) and is lent the frames for each call; what differs between links is asked of the link
// (its capabilities below), never decided by its kind elsewhere. Everything here runs on the core's thread.
#pragma once

#include "link/LinkKinds.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "proto/Frame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct System;
}

namespace links {

// The frame buffers the procedures fill and judge. A link places frame byte k at FrameOffset() + k: the USB
// link keeps position 0 for the report ID.
using RequestBuffer = std::array<std::uint8_t, proto::RequestBufferBytes>;
using ResponseBuffer = std::array<std::uint8_t, proto::ResponseBufferBytes>;

// The frame buffers, lent to a link for one call.
struct LinkFrames {
    std::span<std::uint8_t> Request;
    std::span<std::uint8_t> Response;
};

// One frame as it crossed a link, for the frame trace.
struct FrameTraceEvent {
    bool IsRequest;                      //!< written to the interface; otherwise read from it
    std::string_view Link;               //!< the link's name: "RS232", "USB"
    platform::TimePoint At;              //!< the injected clock's monotonic time
    std::span<const std::uint8_t> Bytes; //!< exactly as on the link (USB: report ID position first)
};

// A cleared response stops short of its last position: it keeps the tail of a longer USB report, which the
// custom messages pane shows.
inline constexpr std::size_t ClearedResponseBytes = proto::ResponseBufferBytes - 1;
// Zeros the request and the response (its last position aside): a new link or port starts clean.
void ClearFrames(LinkFrames frames);

// The serial ports and line settings the menus have chosen, in the order an open tries them.
struct SerialChoice {
    std::vector<std::string> PortPaths;
    std::vector<std::string> LineConfigurations; //!< configuration strings, "baud=19200 parity=N ..."
};

// What a link takes from the application that owns it.
class LinkHost {
  public:
    virtual platform::System& System() = 0;
    virtual void LogLine(const std::string& text) = 0;
    // `frameStart` bytes of `bytes` come before frame byte 0 (the USB report ID position).
    virtual void TraceFrame(std::string_view link, bool isRequest, std::span<const std::uint8_t> bytes,
                            std::size_t frameStart) = 0;
    virtual bool StopRequested() const = 0;
    virtual void Sleep(int milliseconds) = 0;
    // The "Automatic Renumeration" option: a send on a lost USB interface searches for it first.
    virtual bool AutomaticRenumeration() const = 0;
    virtual SerialChoice ChosenSerialPort() const = 0;

  protected:
    ~LinkHost() = default;
};

// Time-outs of the links' own waits; tests give short ones so that a time-out costs milliseconds.
struct LinkTimeouts {
    std::chrono::milliseconds UsbRead{6000};
    // A report write the device does not take within this time counts as failed, never as a hang.
    std::chrono::milliseconds UsbWrite{6000};
};

class Link {
  public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    virtual ~Link() = default;

    virtual std::string_view Name() const = 0;
    // Position of frame byte 0 in the frame buffers.
    virtual int FrameOffset() const = 0;
    // Frame bytes of a reply worth showing (the custom messages pane shows them all).
    virtual int ReplyBytes() const = 0;
    // Whether the interface can be reached now, as far as this link knows.
    virtual bool Connected() const = 0;
    // Why the interface cannot be reached, where this link knows a cause the replies cannot show (RS232: the
    // port is not open, and why not); empty otherwise. Verdict reports give it as a failed check's reason.
    virtual std::string WhyUnreachable() const { return {}; }
    // Lets go of the device: another link has been chosen.
    virtual void Release() = 0;
    // Writes the request frame (a request that cannot go out is logged or dropped as the link does it).
    virtual void SendRequest(LinkFrames frames) = 0;
    // Reads one reply into the response frame.
    virtual void ReadResponse(LinkFrames frames) = 0;
    // Reads the next of several replies to one request without asking again, traced like any reply; the
    // bytes that came, or none where the interface must be asked for each reply (the caller then sends a
    // request for it).
    virtual std::optional<std::size_t> ReadFollowingReply(LinkFrames frames) = 0;

    // --- capabilities: what a link can do or needs, each with the answer of a link that has nothing special ---
    // Looks for the interface again; false where the link has nothing to search.
    virtual bool Renumerate() { return false; }
    // Throws away what the interface sent that nobody asked for; nothing to do where replies come whole.
    virtual void DrainInput() {}
    // Applies read time-outs to the exchanges that follow (a slow bus initialisation needs longer); true where
    // the link has no such setting, false when it refuses them.
    virtual bool SetReadTimeouts(const platform::CommTimeouts&) { return true; }
    // How long a read may wait in all before it counts as no reply, the link's own retries included; none
    // where the link cannot say.
    virtual std::optional<std::chrono::milliseconds> ReplyWait() const { return std::nullopt; }
    // Whether a repeated request must go out over a cleared response (a link whose read judges what it read
    // by the whole buffer); a cleared buffer is never wrong, so that is the default.
    virtual bool RepeatNeedsClearedResponse() const { return true; }
    // How the rest of a longer answer reaches the tester: the interface pushes it unasked, and it is read off
    // the link; or it waits in the interface until each frame is fetched with a request of its own.
    enum class FollowingReplies { Pushed, Fetched };
    virtual FollowingReplies HowRepliesFollow() const { return FollowingReplies::Pushed; }
    // Whether requests only the interface's USB controller answers (its version, its serial number) reach it.
    virtual bool ReachesUsbController() const { return false; }
    // The device the link last opened (kept after it is lost, so a record can say what was used); empty where
    // the link opened none or names its device otherwise.
    virtual std::string DevicePath() const { return {}; }
};

// Every kind of link, in the order of link/LinkKinds.h.
#define PELKAN_LINK_KIND_ENUMERATOR(Id) Id,
enum class LinkKind { PELKAN_LINK_KINDS(PELKAN_LINK_KIND_ENUMERATOR) };
#undef PELKAN_LINK_KIND_ENUMERATOR

#define PELKAN_LINK_KIND_ONE(Id) +1
inline constexpr std::size_t LinkKindCount = 0 PELKAN_LINK_KINDS(PELKAN_LINK_KIND_ONE);
#undef PELKAN_LINK_KIND_ONE

// A new link of that kind, owned by the caller; it opens nothing until it is used.
std::unique_ptr<Link> MakeLink(LinkKind kind, LinkHost& host, const LinkTimeouts& timeouts);

} // namespace links
