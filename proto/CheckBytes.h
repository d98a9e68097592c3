// What the four protocol checks send and what a healthy interface answers, the one table the tester's checks
// and the simulator both read: request frame bytes 1 to 13 (byte 0, the destination, and byte 14, the
// checksum, are filled at send time) and reply frame bytes 0 to 12 (bytes 13 and 14 are never judged).
#pragma once

#include "proto/Frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace proto {

using CheckRequestBytes = RequestBody;
using CheckReplyBytes = std::array<std::uint8_t, JudgedReplyBytes>;

struct ProtocolCheckBytes {
    std::string_view Name; //!< "GM", "Ford", ...: the name verdict records carry
    CheckRequestBytes Request;
    CheckReplyBytes Reply; //!< for CAN, the first frame of the answer
};

// Test All runs the checks in this order.
inline constexpr std::array<ProtocolCheckBytes, 4> ProtocolCheckTable{{
    {"GM",
     {0x02, 0x05, 0x68, 0x6A, 0x01, 0x01},
     {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
    {"Ford",
     {0x80, 0x05, 0x68, 0x6A, 0x01, 0x00},
     {0x40, 0x84, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
    {"ISO",
     {0x01, 0x05, 0x68, 0x6A, 0x01, 0x00},
     {0x40, 0x81, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
    {"CAN",
     {0xA0, 0x08, 0x02, 0x09, 0x02},
     {0x40, 0x88, 0x10, 0x14, 0x49, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
}};

// The row named `name`; a name not in the table does not compile where it is used as a constant.
constexpr const ProtocolCheckBytes& CheckBytes(std::string_view name) {
    for (const ProtocolCheckBytes& row : ProtocolCheckTable)
        if (row.Name == name)
            return row;
    throw "no protocol check of that name";
}

} // namespace proto
