// The protocol checks as one table, read by every part that knows of them: the checks that run them, the
// dialog that routes their buttons and counts their verdicts, the host's words for them, the simulator that
// answers them, the fuzz targets and the benchmarks. It lives at the bottom of the tree because all of those
// may include it; it is plain data. Requests hold frame bytes 1 to 13 (byte 0, the destination, and byte 14,
// the checksum, are filled at send time); replies hold frame bytes 0 to 12 (bytes 13 and 14 are never
// judged).
#pragma once

#include "proto/Frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace proto {

using CheckRequestBytes = RequestBody;
using CheckReplyBytes = std::array<std::uint8_t, JudgedReplyBytes>;

// How a check's exchange differs from the plain one (fill, "Testing", clear, send, read, judge, drain); the
// checks know what each means.
enum class CheckExchange : std::uint8_t {
    Plain,
    RepeatWhenBusy, //!< a busy bus asks for the request once more
    SlowInit,       //!< the bus's initialisation needs longer read time-outs
    LongAnswer,     //!< the reply is the first frame of a longer answer, taken or fetched after the verdict
};

struct ProtocolCheckRow {
    std::string_view Name; //!< "GM", "Ford", ...: the name verdict records carry
    std::string_view
        SummaryLabel;       //!< Test All's summary line starts with it; trimmed, it names a check not run
    std::string_view Alias; //!< the host's word for the button
    int Button;             //!< control of the main window's template that runs it
    int Label;              //!< control that shows "Testing", "Pass" or "Fail"
    CheckRequestBytes Request;
    CheckReplyBytes Reply; //!< for a long answer, its first frame
    CheckExchange Exchange = CheckExchange::Plain;
};

// Test All runs the checks in this order; a check's place here is its counter slot.
inline constexpr std::array<ProtocolCheckRow, 4> ProtocolCheckTable{{
    {"GM",
     "GM      ",
     "gm",
     1001,
     1014,
     {0x02, 0x05, 0x68, 0x6A, 0x01, 0x01},
     {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
     CheckExchange::RepeatWhenBusy},
    {"Ford",
     "FORD ",
     "ford",
     1002,
     1013,
     {0x80, 0x05, 0x68, 0x6A, 0x01, 0x00},
     {0x40, 0x84, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
    {"ISO",
     "ISO     ",
     "iso",
     1003,
     1012,
     {0x01, 0x05, 0x68, 0x6A, 0x01, 0x00},
     {0x40, 0x81, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
     CheckExchange::SlowInit},
    {"CAN",
     "CAN    ",
     "can",
     1004,
     1011,
     {0xA0, 0x08, 0x02, 0x09, 0x02},
     {0x40, 0x88, 0x10, 0x14, 0x49, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00},
     CheckExchange::LongAnswer},
}};

inline constexpr std::size_t ProtocolCheckCount = ProtocolCheckTable.size();

// The place of the row named `name`; a name not in the table does not compile where it is used as a constant.
constexpr std::size_t CheckIndex(std::string_view name) {
    for (std::size_t k = 0; k < ProtocolCheckTable.size(); ++k)
        if (ProtocolCheckTable[k].Name == name)
            return k;
    throw "no protocol check of that name";
}

constexpr const ProtocolCheckRow& CheckBytes(std::string_view name) {
    return ProtocolCheckTable[CheckIndex(name)];
}

// The repetitions Test All takes; it refuses any other count.
inline constexpr std::int32_t MinRepetitions = 1;
inline constexpr std::int32_t MaxRepetitions = 100000;

// The verdicts of one check since Test All last cleared them.
struct CheckCounts {
    std::int32_t Passed = 0;
    std::int32_t Failed = 0;
};

// One slot per row of the table.
using CheckCounters = std::array<CheckCounts, ProtocolCheckCount>;

// Over every check: what passed, what failed.
constexpr CheckCounts Totals(const CheckCounters& counters) {
    CheckCounts sum;
    for (const CheckCounts& one : counters) {
        sum.Passed += one.Passed;
        sum.Failed += one.Failed;
    }
    return sum;
}

} // namespace proto
