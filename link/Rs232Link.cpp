#include "link/Rs232Link.h"

#include "platform/LineSettings.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace links {
namespace {

constexpr platform::CommTimeouts NormalTimeouts{40, 40, 1000, 40, 40};
constexpr platform::CommTimeouts DrainTimeouts{platform::MaxDword, 0, 0, 40, 40};
// Unbroken input for this long ends a drain: no reply is that long, so the interface is babbling.
constexpr platform::Milliseconds DrainLimit{1000};
constexpr const char* KeptSendingLine = "Interface kept sending for 1 s: receive buffer not cleared";

// The dialout group is the way in only where the node belongs to it and lets the group read and write.
bool DialoutOpensIt(const std::optional<platform::NodeAccess>& access) {
    return !access || (access->group == "dialout" && (access->mode & 0060u) == 0060u);
}

std::string PermissionHint(const platform::NodeAccess& access) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", access.mode);
    return "owner " + access.owner + ", group " + access.group + ", mode " + mode;
}

// One more line after "INVALID_HANDLE_VALUE" where the operator could not guess the cause.
std::string OpenFailureHint(const platform::SerialOpenResult& failure, const std::string& path) {
    switch (failure.Result.Error) {
    case EACCES:
    case EPERM:
        if (DialoutOpensIt(failure.Access))
            return "  No permission for " + path + ": add the user to the dialout group";
        return "  No permission for " + path + ": " + PermissionHint(*failure.Access);
    case EBUSY:
        return "  " + path + " is in use by another program";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "  No such device: " + path;
    case ENOTTY:
        return "  " + path + " is not a serial port";
    default:
        return {};
    }
}

} // namespace

Rs232Link::Rs232Link(LinkHost& host) : host_(host) {}

std::unique_ptr<Link> MakeRs232Link(LinkHost& host, const LinkTimeouts&) {
    return std::make_unique<Rs232Link>(host);
}

void Rs232Link::Open() {
    if (line_) {
        line_->Close(); // outcome ignored: the port is reopened below either way
        line_.reset();
    }
    answered_ = false;

    const SerialChoice chosen = host_.ChosenSerialPort();
    for (const std::string& path : chosen.PortPaths) {
        platform::SerialOpenResult opened = host_.System().serial->Open(path);
        line_ = std::move(opened.Line);
        if (!line_) {
            host_.LogLine("INVALID_HANDLE_VALUE");
            if (std::string hint = OpenFailureHint(opened, path); !hint.empty())
                host_.LogLine(hint);
        }
    }
    for (const std::string& configuration : chosen.LineConfigurations) {
        auto settings = platform::BuildLineSettings(configuration);
        if (!settings)
            host_.LogLine("BuildCommDCB Failed");
        if (!line_ || !settings || !line_->SetCommState(*settings).Ok())
            host_.LogLine("SetCommState Failed");
        if (!line_ || !line_->SetCommTimeouts(NormalTimeouts).Ok())
            host_.LogLine("SetCommTimeouts Failed");
    }

    std::fill_n(host_.RequestFrame().begin(), 16, std::uint8_t{0});
    std::fill_n(host_.ResponseFrame().begin(), 16, std::uint8_t{0});
}

void Rs232Link::Release() {
    if (!line_)
        return;
    if (!line_->Close().Ok())
        host_.LogLine("Close handle failed");
    line_.reset();
    answered_ = false;
}

bool Rs232Link::SetCommTimeouts(const platform::CommTimeouts& timeouts) {
    return line_ && line_->SetCommTimeouts(timeouts).Ok();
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

void Rs232Link::SendRequest() {
    if (!line_)
        return;
    // A reply that came after its read had ended must never be judged as the answer to this request.
    line_->DiscardInput();
    const std::span<const std::uint8_t> frame = std::span(host_.RequestFrame()).first(RequestFrameBytes);
    const base::IoResult written = line_->Write(frame);
    host_.TraceFrame(Name(), true, frame.first(std::min(written.Count, frame.size())), 0);
}

std::size_t Rs232Link::ReadReply() {
    if (!line_)
        return 0;
    const std::span<std::uint8_t> room = std::span(host_.ResponseFrame()).first(ReplyFrameBytes);
    const base::IoResult read = line_->Read(room);
    const std::size_t arrived = std::min(read.Count, room.size());
    host_.TraceFrame(Name(), false, room.first(arrived), 0);
    return arrived;
}

void Rs232Link::ReadResponse() {
    ReadReply();
    // Zero-reply rule: nothing but zeros means the port may have lost its state; reopen and read once more.
    const auto reply = std::span(host_.ResponseFrame()).first(ReplyFrameBytes);
    const auto isZero = [](std::uint8_t b) { return b == 0; };
    if (std::all_of(reply.begin(), reply.end(), isZero)) {
        Open();
        ReadReply();
    }
    answered_ = !std::all_of(reply.begin(), reply.end(), isZero);
}

std::optional<std::size_t> Rs232Link::ReadFollowingReply() {
    // Further replies follow on their own: read the next one as it comes, without clearing first.
    return ReadReply();
}

} // namespace links
