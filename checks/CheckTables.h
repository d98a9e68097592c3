// What the checks send and what they accept, as data. Requests hold frame bytes 1 to 13: byte 0 (the
// destination) and byte 14 (the checksum) are filled at send time. Expected replies hold response bytes 0 to
// 12; bytes 13 and 14 of a reply are never judged.
#pragma once

#include "platform/SerialPort.h"
#include "proto/CheckBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace checks {

using RequestBytes = proto::CheckRequestBytes;

// A reply position that may hold anything.
inline constexpr std::int16_t AnyByte = -1;
using ReplyPattern = std::array<std::int16_t, proto::JudgedReplyBytes>;

// --- the protocol checks (their rows are proto::ProtocolCheckTable) ---

// A healthy reply as a pattern that accepts exactly it.
constexpr ReplyPattern Exactly(const proto::CheckReplyBytes& reply) {
    ReplyPattern pattern{};
    for (std::size_t k = 0; k < reply.size(); ++k)
        pattern[k] = reply[k];
    return pattern;
}

// The bus was busy: the interface asks for the request once more.
inline constexpr ReplyPattern BusyRetryReply{0x40, 0x80, AnyByte, 0x07, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};

// Where the rest of a long answer waits in the interface, it is fetched one request each.
inline constexpr std::array<RequestBytes, 2> CanNextFrameRequests{{{0xF1}, {0xF2}}};

// Read time-outs of a slow initialisation where the link has them (RS232): it needs a longer total than the
// normal 1000 ms.
inline constexpr platform::CommTimeouts SlowInitTimeouts{40, 40, 5000, 40, 40};

// One protocol check as RunCheck runs it: its row of the table, and what its kind of exchange asks beyond the
// plain one (fill, "Testing", clear, send, read, judge, drain where the link needs one).
struct ProtocolCheck {
    std::size_t Slot; //!< its row in proto::ProtocolCheckTable, and so its counters
    std::string_view Name;
    std::string_view SummaryLabel;
    int Label;
    RequestBytes Request;
    ReplyPattern Expected;
    // The link's read time-outs for this exchange (the normal ones come back with the drain); null: the
    // normal ones. A link without such a setting ignores them.
    const platform::CommTimeouts* ReadTimeouts = nullptr;
    // A reply that asks for the request once more; null: none. One repeat only: a second such reply is judged
    // like any other wrong reply (its record says the retry answered twice). The response buffer is cleared
    // before the repeat only where the link needs it: a short USB report then leaves bytes of the busy reply,
    // which differ from the healthy GM reply at byte 1, so no verdict can change by it.
    const ReplyPattern* RepeatReply = nullptr;
    // The answer is longer than the judged frame: after the verdict, the rest is taken off the line where the
    // interface pushes it, or fetched with CanNextFrameRequests where it waits in the interface.
    bool TakeRestOfAnswer = false;
};

constexpr ProtocolCheck CheckOfRow(std::size_t slot) {
    const proto::ProtocolCheckRow& row = proto::ProtocolCheckTable[slot];
    ProtocolCheck check{slot, row.Name, row.SummaryLabel, row.Label, row.Request, Exactly(row.Reply)};
    switch (row.Exchange) {
    case proto::CheckExchange::Plain:
        break;
    case proto::CheckExchange::RepeatWhenBusy:
        check.RepeatReply = &BusyRetryReply;
        break;
    case proto::CheckExchange::SlowInit:
        check.ReadTimeouts = &SlowInitTimeouts;
        break;
    case proto::CheckExchange::LongAnswer:
        check.TakeRestOfAnswer = true;
        break;
    }
    return check;
}

template <std::size_t... Slot>
constexpr std::array<ProtocolCheck, sizeof...(Slot)> ChecksOfRows(std::index_sequence<Slot...>) {
    return {CheckOfRow(Slot)...};
}

// Test All runs them in this order, the table's.
inline constexpr std::array<ProtocolCheck, proto::ProtocolCheckCount> ProtocolChecks =
    ChecksOfRows(std::make_index_sequence<proto::ProtocolCheckCount>{});

// --- Test All ---

inline constexpr RequestBytes PowerProbeRequest{0x83};

// Pauses around the checks of one run, in milliseconds.
inline constexpr int TestAllPauseMs = 100;

// --- protocol auto-detection ---

struct DetectStep {
    std::string_view Line;
    std::string_view SecondLine; //!< empty: none
    RequestBytes Request;
    bool LogBeforeSend; //!< otherwise the lines go out between send and read
    int WaitMs;         //!< between logging and sending
    bool EidSetUp;      //!< the 29-bit set-up pair goes out before the request
    std::string_view FoundLine;
};

inline constexpr RequestBytes DetectCanRequest{0xA0, 0x08, 0x02, 0x01};

// The order is the order of the search: it stops at the first bus that answers.
inline constexpr std::array<DetectStep, 12> DetectSteps{{
    {"Checking for ISO", "", {0x01, 0x05, 0x68, 0x6A, 0xFF, 0x01}, false, 0, false, "ISO Protocol Detected"},
    {"Checking for VPW",
     "",
     {0x49, 0x05, 0x68, 0x6A, 0xF1, 0x01},
     false,
     0,
     false,
     "**VPW Protocol Detected**"},
    {"Checking for PWM",
     "",
     {0x80, 0x05, 0x61, 0x6A, 0xF1, 0x01},
     false,
     0,
     false,
     "**PWM Protocol Detected**"},
    {"Checking for CAN with SID", "", DetectCanRequest, false, 0, false, "**CAN Protocol Detected**"},
    {"Checking for KWP Fast Init",
     "",
     {0x87, 0x04, 0xC1, 0x33, 0xF1, 0x81},
     true,
     5000,
     false,
     "**KWP Fast Init Detected**"},
    {"Checking for CAN EID", "", DetectCanRequest, true, 0, true, "**CAN EID Detected**"},
    {"Checking for KWP 5 Baud Init",
     "",
     {0x85, 0x04, 0xC1, 0x33, 0xF1, 0x81},
     true,
     5000,
     false,
     "**KWP 5 Baud Init Detected**"},
    {"Checking for ISO 5 Baud Init",
     "",
     {0x85, 0x05, 0x68, 0x6A, 0xFF, 0x01},
     true,
     0,
     false,
     "**ISO 5 Baud Init Detected**"},
    {"Checking for ISO no Baud Init",
     "",
     {0x10, 0x05, 0x68, 0x6A, 0xF1, 0x01, 0x0C},
     true,
     0,
     false,
     "**ISO no Init Detected**"},
    {"Checking for KWP 5 Baud Init",
     "",
     {0x01, 0x04, 0xC1, 0x33, 0xF1, 0x81},
     true,
     0,
     false,
     "**KWP 5 Baud Init**"},
    {"Checking for CAN EID for", "  sleeping ECU", DetectCanRequest, true, 0, true, "**CAN EID Detected**"},
    {"Checking for CAN with SID for ", "  sleeping ECU", DetectCanRequest, false, 0, false,
     "**CAN Protocol Detected**"},
}};

inline constexpr std::string_view NoProtocolDetected = "**No Protocol Detected**";

// After every detection exchange, set-up frames included.
inline constexpr int DetectSettleMs = 250;

// The 29-bit functional set-up: OBD requests go to 18DB33F1, answers come from 18DAF1xx.
inline constexpr RequestBytes EidAddressRequest{0xA3}; //!< then the address in bytes 2 to 5
inline constexpr RequestBytes EidMaskFilterRequest{
    0xA7}; //!< then the mask in bytes 2 to 5, the filter in 6 to 9
inline constexpr std::uint32_t EidFunctionalAddress = 0x18DB33F1;
inline constexpr std::uint32_t EidResponseMask = 0xFFFFFF00;
inline constexpr std::uint32_t EidResponseFilter = 0x18DAF100;

// --- interface information ---

enum class InfoDestination {
    Broadcast, //!< FF, whatever address is set
    Interface, //!< the destination address
};

struct InfoRequest {
    InfoDestination Destination;
    RequestBytes Request;
    bool LowerChecksum; //!< the interface answers these only with the checksum one below the sum
};

// The last two only the interface's USB controller answers: they go out where the link reaches it.
inline constexpr std::array<InfoRequest, 5> InfoRequests{{
    {InfoDestination::Broadcast, {0x00}, false},
    {InfoDestination::Interface, {0x02, 0x05, 0x68, 0x6A, 0x01}, true},
    {InfoDestination::Broadcast, {0xA9}, false},
    {InfoDestination::Interface, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
    {InfoDestination::Broadcast, {0xF0}, true},
}};

} // namespace checks
