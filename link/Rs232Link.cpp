#include "link/Rs232Link.h"

#include "platform/LineSettings.h"
#include "platform/NoPermission.h"
#include "platform/SerialDevices.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace links {
namespace {

constexpr platform::CommTimeouts NormalTimeouts{40, 40, 1000, 40, 40};
constexpr platform::CommTimeouts DrainTimeouts{platform::MaxDword, 0, 0, 40, 40};
// Unbroken input for this long ends a drain: no reply is that long, so the interface is babbling.
constexpr platform::Milliseconds DrainLimit{1000};
constexpr const char* KeptSendingLine = "Interface kept sending for 1 s: receive buffer not cleared";

// A path too long for the system may be thousands of bytes: its start names it well enough.
std::string Shortened(const std::string& path) {
    constexpr std::size_t Shown = 80;
    if (path.size() <= Shown)
        return path;
    std::size_t cut = Shown;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0u) == 0x80u)
        --cut; // never in the middle of a UTF-8 sequence
    return path.substr(0, cut) + "...";
}

// One more line after "INVALID_HANDLE_VALUE" where the operator could not guess the cause.
std::string OpenFailureHint(const platform::SerialOpenResult& failure, const std::string& path) {
    switch (failure.Result.Error) {
    case EACCES:
    case EPERM:
        // The log line names the serial group where joining it opens the node, the node's owner, group and
        // mode otherwise.
        if (platform::WayInFor(failure.Access) == platform::WayIn::JoinSerialGroup)
            return "  No permission for " + path + ": add the user to the " +
                   std::string(platform::SerialGroup) + " group";
        return "  No permission for " + path + ": " + platform::NodeAccessText(*failure.Access);
    case EBUSY:
        return "  " + path + " is in use by another program";
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return "  No such device: " + path;
    case ENOTTY:
        return "  " + path + " is not a serial port";
    case ELOOP:
        return "  " + path + " is a loop of symbolic links: point the COM port at the device itself";
    case ENAMETOOLONG:
        return "  Path too long for the system (at most 4095 bytes, 255 in one name): " + Shortened(path);
    default:
        return {};
    }
}

// The line that says why a port is not opened at all: the kernel writes its console there.
std::string ConsoleHint(const std::string& path, const std::string& console) {
    return "  " + path + " is the system console (console=" + console +
           "): not opened; take console=" + console +
           " off the kernel command line, or choose another COM port";
}

// The longest a read of one reply waits under `timeouts`: the constant plus the multiplier for each byte.
std::chrono::milliseconds TotalWait(const platform::CommTimeouts& timeouts) {
    return std::chrono::milliseconds(timeouts.ReadTotalTimeoutConstant +
                                     std::uint64_t{timeouts.ReadTotalTimeoutMultiplier} * Rs232Link::ReplyFrameBytes);
}

} // namespace

Rs232Link::Rs232Link(LinkHost& host) : host_(host), timeouts_(NormalTimeouts) {}

std::unique_ptr<Link> MakeRs232Link(LinkHost& host, const LinkTimeouts&) {
    return std::make_unique<Rs232Link>(host);
}

void Rs232Link::Open() {
    const SerialChoice chosen = host_.ChosenSerialPort();
    const auto isChosen = [&chosen](const std::string& path) {
        return std::find(chosen.PortPaths.begin(), chosen.PortPaths.end(), path) != chosen.PortPaths.end();
    };
    if (line_) {
        // The same port again (the zero-reply rule, the baud rate): its final close must put back what it was
        // before the tester first set it, not the tester's own settings. Another port: this one is let go.
        if (isChosen(linePath_)) {
            if (auto prior = line_->CloseKeepingSettings()) {
                carried_ = std::move(prior);
                carriedPath_ = linePath_;
            }
        } else {
            line_->Close(); // outcome ignored: the port is reopened below either way
        }
        line_.reset();
    }
    if (carried_ && !isChosen(carriedPath_)) {
        carried_.reset();
        carriedPath_.clear();
    }
    answered_ = false;

    platform::System& system = host_.System();
    for (const std::string& path : chosen.PortPaths) {
        std::optional<std::string> console;
        if (system.serialDevices)
            console = system.serialDevices->ActiveConsole(path);
        platform::SerialOpenResult opened;
        if (!console) {
            opened = carried_ && path == carriedPath_ ? system.serial->Reopen(path, carried_)
                                                      : system.serial->Open(path);
        }
        line_ = std::move(opened.Line);
        if (line_) {
            linePath_ = path;
            notOpen_.clear();
            if (path == carriedPath_) {
                carried_.reset();
                carriedPath_.clear();
            }
            continue;
        }
        host_.LogLine("INVALID_HANDLE_VALUE");
        std::string hint = console                  ? ConsoleHint(path, *console)
                           : !opened.Reason.empty() ? "  " + path + ": " + opened.Reason
                                                    : OpenFailureHint(opened, path);
        if (!hint.empty()) {
            host_.LogLine(hint);
            notOpen_ = hint.substr(hint.find_first_not_of(' '));
        } else {
            notOpen_ = "cannot open " + path + ": " + std::strerror(opened.Result.Error);
        }
    }
    for (const std::string& configuration : chosen.LineConfigurations) {
        auto settings = platform::BuildLineSettings(configuration);
        if (!settings)
            host_.LogLine("BuildCommDCB Failed");
        if (!line_ || !settings || !line_->SetCommState(*settings).Ok())
            host_.LogLine("SetCommState Failed");
        if (!line_ || !SetCommTimeouts(NormalTimeouts))
            host_.LogLine("SetCommTimeouts Failed");
    }
}

std::string Rs232Link::WhyUnreachable() const {
    if (line_)
        return {};
    return notOpen_.empty() ? "port not open" : "port not open: " + notOpen_;
}

void Rs232Link::Release() {
    carried_.reset();
    carriedPath_.clear();
    notOpen_.clear();
    if (!line_)
        return;
    if (!line_->Close().Ok())
        host_.LogLine("Close handle failed");
    line_.reset();
    answered_ = false;
}

bool Rs232Link::SetCommTimeouts(const platform::CommTimeouts& timeouts) {
    if (!line_ || !line_->SetCommTimeouts(timeouts).Ok())
        return false;
    timeouts_ = timeouts;
    return true;
}

void Rs232Link::DrainInput() {
    if (!SetCommTimeouts(DrainTimeouts))
        host_.LogLine("SetCommTimeouts Failed in ClearRecvBuf");
    // Drain one byte at a time until a read finds nothing; a failed read ends the loop like an empty one. An
    // interface that never stops sending would keep the drain going for ever: a stop ends it, and so does
    // DrainLimit of unbroken input, with one line to say so.
    platform::Clock& clock = *host_.System().clock;
    const platform::TimePoint giveUpAt = clock.Now() + DrainLimit;
    for (;;) {
        std::uint8_t scratch = 0;
        bool delivered = false;
        if (line_) {
            base::IoResult result = line_->Read({&scratch, 1});
            delivered = result.Count == 1;
        }
        host_.Sleep(1);
        if (!delivered || host_.StopRequested())
            break;
        if (clock.Now() >= giveUpAt) {
            host_.LogLine(KeptSendingLine);
            break;
        }
    }
    SetCommTimeouts(NormalTimeouts);
}

void Rs232Link::SendRequest(LinkFrames frames) {
    if (!line_)
        return;
    // A reply that came after its read had ended must never be judged as the answer to this request.
    line_->DiscardInput();
    const std::span<const std::uint8_t> frame = frames.Request.first(proto::RequestFrameBytes);
    const base::IoResult written = line_->Write(frame);
    host_.TraceFrame(Name(), true, frame.first(std::min(written.Count, frame.size())), 0);
}

std::size_t Rs232Link::ReadReply(std::span<std::uint8_t> response) {
    if (!line_)
        return 0;
    const std::span<std::uint8_t> room = response.first(ReplyFrameBytes);
    const base::IoResult read = line_->Read(room);
    const std::size_t arrived = std::min(read.Count, room.size());
    host_.TraceFrame(Name(), false, room.first(arrived), 0);
    return arrived;
}

void Rs232Link::ReadResponse(LinkFrames frames) {
    lastWait_ = TotalWait(timeouts_);
    ReadReply(frames.Response);
    // Zero-reply rule: nothing but zeros means the port may have lost its state; reopen and read once more.
    const auto reply = frames.Response.first(ReplyFrameBytes);
    const auto isZero = [](std::uint8_t b) { return b == 0; };
    if (std::all_of(reply.begin(), reply.end(), isZero)) {
        Open();
        ClearFrames(frames);
        lastWait_ += TotalWait(timeouts_);
        ReadReply(frames.Response);
    }
    answered_ = !std::all_of(reply.begin(), reply.end(), isZero);
}

std::optional<std::size_t> Rs232Link::ReadFollowingReply(LinkFrames frames) {
    // Further replies follow on their own: read the next one as it comes, without clearing first.
    return ReadReply(frames.Response);
}

} // namespace links
