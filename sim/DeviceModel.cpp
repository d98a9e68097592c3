/*
 * Turns one request frame into the timed replies of a simulated interface, faults included. Handle
 * is the way in: it classifies the request, compares its checksum byte with the expected one, and
 * either refuses it or lets Reply build the answer; timing faults are added last. Classify and
 * ExpectedChecksum look a request up in the same order, first the protocol check table and then
 * KnownRequests, so kind and checksum belong to the same entry. The model remembers the address
 * and mask set-up, the stored replies, the detection attempts and the busy-check count between
 * requests, so the answer to a detection or fetch request depends on what came before it.
 */
#include "sim/DeviceModel.h"

#include "proto/CheckBytes.h"
#include "proto/Frame.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace sim {
namespace {

using Payload = std::array<std::uint8_t, 12>; // frame bytes 2..13

// A request matches a row by its command range and, for exact rows, by its payload. Bytes 0 and 14
// take no part in the match, so a wrong checksum does not change the kind.
struct KnownRequest {
    RequestKind kind;
    std::uint8_t firstCommand;
    std::uint8_t lastCommand;
    bool exactPayload; //!< commands that collide are told apart by bytes 2..13
    Payload payload;
    bool lowered; //!< the interface expects the checksum lowered by one
};

// In exact rows these zeros are compared, so CanNext1 and CanNext2 need an all-zero payload; in
// command-only rows they just fill the field and are never read.
constexpr Payload Zeros{};

// Bytes 2 to 13 of a check's request, as the table gives bytes 1 to 13.
constexpr Payload PayloadOf(const proto::CheckRequestBytes& request) {
    Payload payload{};
    // The table's index 0 is the command, frame byte 1. Payload byte 0 is frame byte 2, hence
    // index k + 1.
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = request[k + 1];
    return payload;
}

constexpr std::uint8_t CanCommand = 0xA0; //!< the interface passes the request on to the CAN bus
constexpr Payload FfPayload{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

// The protocol checks' requests (proto::ProtocolCheckTable) are sought first, byte for byte; then these.
// Exact entries come before the command-only entries of the same command: the first match wins.
constexpr KnownRequest KnownRequests[] = {
    {RequestKind::Info2, 0x02, 0x02, true, {0x05, 0x68, 0x6A, 0x01, 0x00}, true},
    {RequestKind::DetectPwm, 0x80, 0x80, true, {0x05, 0x61, 0x6A, 0xF1, 0x01}, false},
    {RequestKind::DetectIso, 0x01, 0x01, true, {0x05, 0x68, 0x6A, 0xFF, 0x01}, false},
    {RequestKind::DetectKwp5BaudDefault, 0x01, 0x01, true, {0x04, 0xC1, 0x33, 0xF1, 0x81}, false},
    {RequestKind::DetectCan, 0xA0, 0xA0, true, {0x08, 0x02, 0x01, 0x00}, false},
    {RequestKind::CanNext1, 0xF1, 0xF1, true, Zeros, false},
    {RequestKind::CanNext2, 0xF2, 0xF2, true, Zeros, false},
    {RequestKind::NextStored, 0xF2, 0xF8, true, FfPayload, false},
    {RequestKind::DetectVpw, 0x49, 0x49, true, {0x05, 0x68, 0x6A, 0xF1, 0x01}, false},
    {RequestKind::DetectKwpFast, 0x87, 0x87, true, {0x04, 0xC1, 0x33, 0xF1, 0x81}, false},
    {RequestKind::DetectKwp5Baud, 0x85, 0x85, true, {0x04, 0xC1, 0x33, 0xF1, 0x81}, false},
    {RequestKind::DetectIso5Baud, 0x85, 0x85, true, {0x05, 0x68, 0x6A, 0xFF, 0x01}, false},
    {RequestKind::DetectIsoNoInit, 0x10, 0x10, true, {0x05, 0x68, 0x6A, 0xF1, 0x01, 0x0C}, false},
    {RequestKind::Probe, 0x83, 0x83, false, Zeros, false},
    {RequestKind::Info1, 0x00, 0x00, false, Zeros, false},
    {RequestKind::Info3, 0xA9, 0xA9, false, Zeros, false},
    {RequestKind::Info4, 0xFE, 0xFE, false, Zeros, true},
    {RequestKind::Info5, 0xF0, 0xF0, false, Zeros, true},
    {RequestKind::SidAddress, 0xA2, 0xA2, false, Zeros, false},
    {RequestKind::EidAddress, 0xA3, 0xA3, false, Zeros, false},
    {RequestKind::SidMaskFilter, 0xA6, 0xA6, false, Zeros, false},
    {RequestKind::EidMaskFilter, 0xA7, 0xA7, false, Zeros, false},
    {RequestKind::MultiReply, MultiReplyCommand, MultiReplyCommand, false, Zeros, false},
};

// The row of the check table whose request this is; null when it is none of them.
const proto::ProtocolCheckRow* CheckRowOf(std::span<const std::uint8_t> request) {
    if (request.size() < proto::RequestFrameBytes)
        return nullptr;
    for (const proto::ProtocolCheckRow& row : proto::ProtocolCheckTable) {
        const Payload payload = PayloadOf(row.Request);
        if (request[1] == row.Request[0] && std::equal(payload.begin(), payload.end(), request.begin() + 2))
            return &row;
    }
    return nullptr;
}

// Gives the first matching row, or null. Command 0xF2 shows why the payload counts: with zeros it
// is CanNext2, with eight 0xFF and four zeros it is NextStored, and with anything else it matches
// no row.
const KnownRequest* Find(std::span<const std::uint8_t> request) {
    if (request.size() < proto::RequestFrameBytes)
        return nullptr;
    const std::uint8_t command = request[1];
    for (const KnownRequest& known : KnownRequests) {
        if (command < known.firstCommand || command > known.lastCommand)
            continue;
        // An exact row that differs does not end the search, because a later row may have the same
        // command: 0x01 and 0x85 each have two. Payload bytes a row leaves out are zero and must
        // be zero in the request too.
        if (!known.exactPayload ||
            std::equal(known.payload.begin(), known.payload.end(), request.begin() + 2))
            return &known;
    }
    return nullptr;
}

using Reply13 = std::array<std::uint8_t, 13>; // reply frame bytes 0..12

// The two consecutive frames that follow the first frame of the CAN check's answer (the table's reply, which
// announces 20 bytes).
struct CheckReply {
    RequestKind kind;
    Reply13 bytes;
};

// Each row has seven data bytes after its sequence byte 0x21 or 0x22. With the six data bytes of
// an ISO-TP first frame that makes 6 + 7 + 7 = 20, the announced length.
constexpr CheckReply CheckReplies[] = {
    {RequestKind::CanNext1, {0x40, 0x88, 0x21, 'S', 'I', 'M', 'P', 'E', 'L', 'K', 0x00, 0x00, 0x00}},
    {RequestKind::CanNext2, {0x40, 0x88, 0x22, 'A', 'N', '0', '0', '0', '4', '2', 0x00, 0x00, 0x00}},
};

// Answers from the vehicle side during auto-detection; `eid` says which CAN addressing the ECU answers on.
struct DetectAnswer {
    Bus bus;
    RequestKind kind;
    bool eid;
    Reply13 bytes;
};

// Bus::None has no row, so it never answers. Can and CanEid share the DetectCan request and differ
// in the addressing they need; Kwp5Baud has two rows because it answers two different requests.
// Bytes a row leaves out are sent as zero.
constexpr DetectAnswer DetectAnswers[] = {
    {Bus::Iso,
     RequestKind::DetectIso,
     false,
     {0x40, 0x81, 0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
    {Bus::Vpw,
     RequestKind::DetectVpw,
     false,
     {0x40, 0x82, 0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
    {Bus::Pwm,
     RequestKind::DetectPwm,
     false,
     {0x40, 0x84, 0x41, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
    {Bus::Can, RequestKind::DetectCan, false, {0x40, 0x88, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
    {Bus::KwpFast, RequestKind::DetectKwpFast, false, {0x40, 0x87, 0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F}},
    {Bus::CanEid, RequestKind::DetectCan, true, {0x40, 0x89, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
    {Bus::Kwp5Baud, RequestKind::DetectKwp5Baud, false, {0x40, 0x85, 0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F}},
    {Bus::Kwp5Baud,
     RequestKind::DetectKwp5BaudDefault,
     false,
     {0x40, 0x81, 0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F}},
    {Bus::Iso5Baud,
     RequestKind::DetectIso5Baud,
     false,
     {0x40, 0x85, 0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x3F}},
    {Bus::IsoNoInit,
     RequestKind::DetectIsoNoInit,
     false,
     {0x40, 0x90, 0x48, 0x6B, 0x10, 0x41, 0x0C, 0x1A, 0xF8}},
};

// Reply byte 13 carries the same additive sum over bytes 1..12 as requests do, so a capture can be checked.
std::vector<std::uint8_t> MakeFrame(std::span<const std::uint8_t> head, std::size_t length) {
    std::vector<std::uint8_t> frame(length, 0);
    // At most 13 bytes are copied, which keeps byte 13 free for the sum. Whatever the head does
    // not fill stays zero, as do bytes 14 and 15 of a USB reply.
    std::copy_n(head.begin(), std::min(head.size(), std::min<std::size_t>(13, length)), frame.begin());
    if (length > 13) {
        std::uint8_t sum = 0;
        // Byte 0 is left out and the sum wraps at 8 bits. The Info3 reply 40 A9 35 gives A9 + 35 =
        // DE in byte 13.
        for (std::size_t k = 1; k < 13; ++k)
            sum = static_cast<std::uint8_t>(sum + frame[k]);
        frame[13] = sum;
    }
    return frame;
}

// Lets callers write the head as a braced list. The span only borrows the list's storage, which
// lasts through the call, and the bytes are copied into the frame there.
std::vector<std::uint8_t> MakeFrame(std::initializer_list<std::uint8_t> head, std::size_t length) {
    return MakeFrame(std::span<const std::uint8_t>(head.begin(), head.size()), length);
}

const Reply13* CheckReplyFor(RequestKind kind) {
    for (const CheckReply& reply : CheckReplies)
        if (reply.kind == kind)
            return &reply.bytes;
    return nullptr;
}

} // namespace

RequestKind Classify(std::span<const std::uint8_t> request) {
    if (CheckRowOf(request))
        return RequestKind::ProtocolCheck;
    const KnownRequest* known = Find(request);
    return known ? known->kind : RequestKind::Unknown;
}

std::uint8_t ExpectedChecksum(std::span<const std::uint8_t> request) {
    // A request found in the check table takes the plain sum, even if a KnownRequests row would
    // match it as well; this is the precedence Classify uses.
    const KnownRequest* known = CheckRowOf(request) ? nullptr : Find(request);
    const std::uint8_t sum = proto::Checksum(request);
    // The cast keeps the result a byte: a sum of 0x00 lowered by one is 0xFF.
    return known && known->lowered ? static_cast<std::uint8_t>(sum - 1) : sum;
}

const std::array<std::uint8_t, 13>* DeviceModel::BusAnswer(RequestKind kind) {
    // Address and mask must agree. After only one of the two was set to 29-bit, both flags here
    // are false and DetectCan gets no answer on either kind of CAN bus.
    const bool eid = EidAddressSet && EidMaskSet;
    const bool sid = !EidAddressSet && !EidMaskSet;
    for (const DetectAnswer& answer : DetectAnswers) {
        // Rows of other buses are passed over before the attempt is counted, so requests for a bus
        // the ECU is not on do not wake it.
        if (answer.bus != Options.bus || answer.kind != kind)
            continue;
        if (kind == RequestKind::DetectCan && !(answer.eid ? eid : sid))
            continue;
        // A sleeping ECU wakes on the first attempt of a run and answers from the second on.
        if (Options.sleeping && ++Attempts < 2)
            return nullptr;
        return &answer.bytes;
    }
    return nullptr;
}

std::vector<std::uint8_t> DeviceModel::AnswerCheck(const proto::ProtocolCheckRow& check, std::size_t length,
                                                   Link link, std::vector<ReplyAction>& extra) {
    if (check.Exchange == proto::CheckExchange::RepeatWhenBusy) {
        ++BusyRequests;
        // The count runs over all checks of this exchange type and is not reset between them. With
        // gmRetry, requests 1, 3 and 5 get the retry and 2, 4 and 6 the real answer; with
        // gmRetryTwice the real answer never comes.
        if (Options.gmRetryTwice || (Options.gmRetry && BusyRequests % 2 == 1)) {
            std::vector<std::uint8_t> retry(length, 0);
            retry[0] = 0x40;
            retry[1] = 0x80;
            retry[2] = 0x6B;
            retry[3] = 0x07;
            retry[4] = 0x7F;
            // Leaves before the steps below, so a retry reply neither ends a 29-bit set-up nor
            // gets the wrong byte.
            return retry;
        }
    }
    std::vector<std::uint8_t> frame = MakeFrame(check.Reply, length);
    // Like any CAN request, it ends a 29-bit set-up.
    if (check.Request[0] == CanCommand)
        EidAddressSet = EidMaskSet = false;
    if (check.Exchange == proto::CheckExchange::LongAnswer) {
        // Over RS232 the rest of the answer follows on its own; over USB the tester fetches it with F1
        // and F2.
        if (link == Link::Rs232) {
            // Dereferenced without a test, so CheckReplies must keep a row for both kinds.
            extra.push_back({MakeFrame(*CheckReplyFor(RequestKind::CanNext1), length)});
            extra.push_back({MakeFrame(*CheckReplyFor(RequestKind::CanNext2), length)});
        }
    }
    // Done after MakeFrame has summed the frame, so byte 13 still belongs to the unspoiled bytes.
    // Only the lowest bit flips, 0x13 becoming 0x12 for instance, and follow-up frames are left
    // alone.
    if (Options.wrong && Options.wrongByte < frame.size())
        frame[Options.wrongByte] ^= 0x01;
    return frame;
}

// Builds the first reply and puts frames that follow unasked into `extra`. Handle has already
// checked the length and the checksum, so request[1] exists and only accepted requests change the
// state here.
std::vector<std::uint8_t> DeviceModel::Reply(std::span<const std::uint8_t> request, RequestKind kind,
                                             Link link, std::vector<ReplyAction>& extra) {
    const std::size_t length = link == Link::Rs232 ? Rs232ReplyBytes : UsbReplyBytes;
    const std::uint8_t command = request[1];

    // Stored replies can be fetched only straight after the multi-reply command; any other
    // accepted request drops them.
    if (kind != RequestKind::NextStored && kind != RequestKind::MultiReply)
        StoredPending = 0;

    switch (kind) {
    case RequestKind::ProtocolCheck:
        // The row is there: Classify gives this kind only when CheckRowOf found one for the same
        // request.
        return AnswerCheck(*CheckRowOf(request), length, link, extra);
    case RequestKind::DetectCan:
        break;
    case RequestKind::Probe:
        return MakeFrame({0x40, 0x83}, length);
    case RequestKind::Info1:
        return MakeFrame({0x40, 0x00}, length);
    case RequestKind::Info2:
        return MakeFrame({0x40, 0x02, Options.legacyVersion, 0, 0, 0, Options.destinationAddress}, length);
    case RequestKind::Info3:
        return MakeFrame({0x40, 0xA9, Options.canVersion}, length);
    case RequestKind::Info4:
        return MakeFrame({0x40, 0xFE, Options.usbVersion}, length);
    case RequestKind::Info5:
        return MakeFrame(
            {0x40, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Options.serialNumber[0], Options.serialNumber[1]},
            length);
    case RequestKind::SidAddress:
    case RequestKind::EidAddress:
        EidAddressSet = kind == RequestKind::EidAddress;
        return MakeFrame({0x40, command}, length);
    case RequestKind::SidMaskFilter:
    case RequestKind::EidMaskFilter:
        EidMaskSet = kind == RequestKind::EidMaskFilter;
        return MakeFrame({0x40, command}, length);
    case RequestKind::MultiReply: {
        const int count = std::max(0, Options.storedReplies);
        if (link == Link::Rs232) {
            for (int k = 1; k <= count; ++k)
                extra.push_back({MakeFrame({0x40, MultiReplyCommand, static_cast<std::uint8_t>(k),
                                            static_cast<std::uint8_t>(count)},
                                           length),
                                 Options.storedSpacing});
            StoredPending = 0;
        } else {
            // Over USB nothing is sent unasked; the count is kept for the NextStored requests that
            // follow.
            StoredPending = count;
        }
        return MakeFrame({0x40, MultiReplyCommand, 0x00, static_cast<std::uint8_t>(count)}, length);
    }
    case RequestKind::NextStored: {
        const int index = command - 0xF1; // F2 fetches the first stored reply
        // With three stored replies, F2 to F4 give indexes 1 to 3 and are answered, while F5 gives
        // 4 and gets an all-zero frame. The count is not lowered by a fetch, so a reply can be
        // fetched again or out of order.
        if (index > StoredPending)
            return std::vector<std::uint8_t>(length, 0);
        return MakeFrame({0x40, MultiReplyCommand, static_cast<std::uint8_t>(index),
                          static_cast<std::uint8_t>(StoredPending)},
                         length);
    }
    case RequestKind::DetectIso:
        // Must come before BusAnswer below, which counts this request as an attempt of the new
        // run.
        Attempts = 0; // the first step of every detection run
        break;
    default:
        break;
    }

    if (const Reply13* next = CheckReplyFor(kind))
        return MakeFrame(*next, length);

    const bool detectStep = std::any_of(std::begin(DetectAnswers), std::end(DetectAnswers),
                                        [kind](const DetectAnswer& answer) { return answer.kind == kind; });
    if (detectStep) {
        // Asked before the set-up is cleared, since BusAnswer reads those flags. They are cleared
        // even when no answer came, so a tester trying a sleeping 29-bit ECU again must first
        // repeat both set-up requests.
        const Reply13* answer = BusAnswer(kind);
        // A 29-bit set-up holds for one CAN request; afterwards the interface is back on 11-bit identifiers.
        if (kind == RequestKind::DetectCan)
            EidAddressSet = EidMaskSet = false;
        if (answer)
            return MakeFrame(*answer, length);
    }
    // Reached by detection steps that nothing on the bus answered and by requests of unknown kind.
    return MakeFrame({proto::NoBusReply0, proto::NoBusReply1}, length);
}

std::vector<ReplyAction> DeviceModel::Handle(std::span<const std::uint8_t> request, Link link) {
    std::vector<ReplyAction> actions;
    if (request.size() < proto::RequestFrameBytes || Options.silent ||
        (Options.noAnswer && link == Link::Usb))
        return actions;

    const std::size_t length = link == Link::Rs232 ? Rs232ReplyBytes : UsbReplyBytes;
    const RequestKind kind = Classify(request);
    // The two adjustments add up: with badChecksumExpected, a request whose row is lowered must
    // carry the plain sum minus two.
    std::uint8_t expected = ExpectedChecksum(request);
    if (Options.badChecksumExpected)
        --expected;

    // Comes before the checksum test, so even a request with a bad checksum gets zeros, and the
    // model's state stays as it was.
    if (Options.zeros) {
        actions.push_back({std::vector<std::uint8_t>(length, 0)});
    } else if (request[proto::ChecksumIndex] != expected) {
        // Refused: 7F and the command, so the tester sees neither a pass nor "nothing on the bus".
        StoredPending = 0;
        actions.push_back({MakeFrame({0x7F, request[1]}, length)});
    } else {
        std::vector<ReplyAction> extra;
        actions.push_back({Reply(request, kind, link, extra)});
        actions.insert(actions.end(), extra.begin(), extra.end());
    }

    // Every branch above added a first action. Delaying it moves the later ones too, because their
    // delays count from the end of the action before.
    if (Options.late)
        actions.front().delay += Options.lateBy;
    if (link == Link::Rs232) {
        for (ReplyAction& action : actions) {
            // The gap must fall inside the frame: 7 splits a 14-byte reply into 7 + 7, while 0 or
            // 14 and more leave it whole.
            if (Options.slow && Options.gapAfter > 0 && Options.gapAfter < action.bytes.size()) {
                action.gapAfter = Options.gapAfter;
                action.gap = Options.gap;
            }
            action.paced = Options.pace;
        }
        // Added after the loop, so these bytes are neither paced nor split. They follow refusals
        // and all-zero replies as well.
        if (Options.babble)
            actions.push_back({{0xA5, 0x5A, 0xC3}, Options.babbleDelay});
    }
    return actions;
}

} // namespace sim
