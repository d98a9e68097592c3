/*
 * Passes requests and replies between the callers and the active link, with the buffers shared by
 * all links. Callers address frame bytes, and the active link's FrameOffset turns these into
 * buffer positions. The links report back through TraceFrame, which keeps the latest frame of each
 * direction before the host hears of it.
 */
#include "link/Exchange.h"

#include "link/Rs232Link.h"
#include "link/UsbLink.h"

#include <algorithm>

namespace links {

void ClearFrames(LinkFrames frames) {
    std::fill(frames.Request.begin(), frames.Request.end(), std::uint8_t{0});
    std::fill_n(frames.Response.begin(), std::min(ClearedResponseBytes, frames.Response.size()), std::uint8_t{0});
}

Exchange::Exchange(LinkHost& host, const LinkTimeouts& timeouts) : host_(host) {
    // The built-in links go in by kind, so a LinkKind value is also an index into links_; Select,
    // Serial and Usb rely on this order.
    for (std::size_t kind = 0; kind < LinkKindCount; ++kind)
        links_.push_back(MakeLink(static_cast<LinkKind>(kind), *this, timeouts));
}

void Exchange::AddLink(const std::function<std::unique_ptr<Link>(LinkHost&)>& make) {
    links_.push_back(make(*this));
}

Exchange::~Exchange() = default;

bool Exchange::SelectLink(std::string_view name) {
    for (std::size_t index = 0; index < links_.size(); ++index) {
        if (links_[index]->Name() == name) {
            Select(index);
            return true;
        }
    }
    return false;
}

void Exchange::Select(std::size_t index) {
    // The other links let go before active_ changes; choosing the active link again does not
    // release it.
    for (std::size_t other = 0; other < links_.size(); ++other)
        if (other != index)
            links_[other]->Release();
    active_ = index;
}

Rs232Link& Exchange::Serial() const {
    return static_cast<Rs232Link&>(*links_[static_cast<std::size_t>(LinkKind::Rs232)]);
}

UsbLink& Exchange::Usb() const {
    return static_cast<UsbLink&>(*links_[static_cast<std::size_t>(LinkKind::Usb)]);
}

void Exchange::OpenSerialPort() {
    Serial().Open();
    ClearFrames();
}

bool Exchange::FindUsbInterface() {
    return Usb().Search();
}

std::uint8_t& Exchange::Request(int k) {
    // at() throws for a position outside the buffer, a negative one included, as the cast makes it
    // huge.
    return request_.at(static_cast<std::size_t>(Active().FrameOffset() + k));
}

std::uint8_t& Exchange::Response(int k) {
    return response_.at(static_cast<std::size_t>(Active().FrameOffset() + k));
}

std::span<std::uint8_t> Exchange::RequestFrame() {
    // The span starts at the offset of the link active now, so take a new one after a change of
    // link.
    return std::span(request_).subspan(static_cast<std::size_t>(Active().FrameOffset()));
}

std::span<std::uint8_t> Exchange::ResponseFrame() {
    return std::span(response_).subspan(static_cast<std::size_t>(Active().FrameOffset()));
}

void Exchange::Fill(std::uint8_t destination, std::span<const std::uint8_t, proto::RequestBodyBytes> bytes) {
    const std::span<std::uint8_t> frame = RequestFrame();
    // The checksum byte is not touched, so FillChecksum has to come after this.
    frame[0] = destination;
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 1);
}

void Exchange::FillChecksum(int lowerBy) {
    // The cast wraps: a sum of 0x00 lowered by 1 is sent as 0xFF.
    Request(static_cast<int>(proto::ChecksumIndex)) =
        static_cast<std::uint8_t>(proto::Checksum(RequestFrame()) - lowerBy);
}

void Exchange::Put(void (*put)(std::span<std::uint8_t>, int, std::uint32_t), std::uint32_t value) {
    // Gets the whole buffer, not RequestFrame(), because the Put operations add the offset
    // themselves.
    put(request_, Active().FrameOffset(), value);
}

void Exchange::ClearResponse() {
    std::fill_n(response_.begin(), ClearedResponseBytes, std::uint8_t{0});
}

void Exchange::ClearFrames() {
    // Qualified, as the member's name hides the free function.
    links::ClearFrames(Frames());
}

void Exchange::ForgetLast() {
    lastRequest_.clear();
    lastReply_.clear();
}

void Exchange::TraceFrame(std::string_view link, bool isRequest, std::span<const std::uint8_t> bytes,
                          std::size_t frameStart) {
    // Bytes shorter than frameStart leave an empty frame instead of an iterator past the end.
    const std::size_t skipped = std::min(frameStart, bytes.size());
    auto& last = isRequest ? lastRequest_ : lastReply_;
    last.assign(bytes.begin() + static_cast<std::ptrdiff_t>(skipped), bytes.end());
    host_.TraceFrame(link, isRequest, bytes, frameStart);
}

} // namespace links
