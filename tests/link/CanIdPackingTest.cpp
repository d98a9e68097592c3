/*
 * Checks how 29-bit and 11-bit CAN identifiers are packed into request bytes. The table-driven
 * test parses each identifier from typed text, passes it through Apply to one of six Put functions
 * and compares all 16 buffer bytes, once for each link offset. Two further tests cover what a
 * table of values cannot show: that no two identifier bits share a place, and that a write running
 * over the end of a short buffer is cut off.
 */
#include "link/CanIdPacking.h"

#include "app/TextConversions.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Addresses and masks start at frame byte 2. A filter comes right after the mask's bytes: at 6
// behind a four-byte EID mask, at 4 behind a two-byte SID mask.
enum class Put { EidAddress, EidMask, EidFilter, SidAddress, SidMask, SidFilter };

struct PackingCase {
    const char* name;
    Put put;
    std::string typed; //!< as the operator types it into an edit
    // Counted without the link offset, which the test adds itself.
    int firstByte;     //!< first frame byte written
    Bytes expected;
};

void Apply(Put put, std::span<std::uint8_t> request, int frameOffset, std::uint32_t value) {
    switch (put) {
    case Put::EidAddress:
        links::PutEidAddress(request, frameOffset, value);
        break;
    case Put::EidMask:
        links::PutEidMask(request, frameOffset, value);
        break;
    case Put::EidFilter:
        links::PutEidFilter(request, frameOffset, value);
        break;
    case Put::SidAddress:
        links::PutSidAddress(request, frameOffset, value);
        break;
    case Put::SidMask:
        links::PutSidMask(request, frameOffset, value);
        break;
    case Put::SidFilter:
        links::PutSidFilter(request, frameOffset, value);
        break;
    }
}

class CanIdPackingTest : public ::testing::TestWithParam<PackingCase> {};

// Each case writes into a buffer of a known pattern on both links: only the payload's positions change, at
// FrameOffset + k.
TEST_P(CanIdPackingTest, WritesPackedBytesAtFramePositions) {
    const PackingCase& c = GetParam();
    for (int frameOffset : {0, 1}) {
        std::array<std::uint8_t, 16> request;
        // 0x5A occurs in no expected payload, so a byte written as 0x00 can be told from one left
        // alone.
        request.fill(0x5A);
        Apply(c.put, request, frameOffset, static_cast<std::uint32_t>(ParseHexText(c.typed)));
        for (int position = 0; position < 16; ++position) {
            // With frameOffset 1 and firstByte 2, position 3 gives k = 0, the first expected byte.
            // A k below zero or past the payload must still read 0x5A.
            int k = position - frameOffset - c.firstByte;
            std::uint8_t want = (k >= 0 && k < static_cast<int>(c.expected.size()))
                                    ? c.expected[static_cast<std::size_t>(k)]
                                    : std::uint8_t{0x5A};
            EXPECT_EQ(request[static_cast<std::size_t>(position)], want)
                << c.name << " offset " << frameOffset << " position " << position;
        }
    }
}

// 18DB33F1 traced: its top 11 bits are 0x636, so the first byte is 0x636 >> 3 = 0xC6. The second
// joins their low three bits (0xC0), the extended-frame marker 0x08 and identifier bits 17 and 16
// (0x03) into 0xCB; the low 16 bits follow unchanged. Masks carry no marker, so an empty EID mask
// is all zeros while an empty EID address or filter is not.
INSTANTIATE_TEST_SUITE_P(
    Values, CanIdPackingTest,
    ::testing::Values(
        PackingCase{"FunctionalEidAddress", Put::EidAddress, "18DB33F1", 2, {0xC6, 0xCB, 0x33, 0xF1}},
        PackingCase{"LowerCaseEidAddress", Put::EidAddress, "18db33f1", 2, {0xC6, 0xCB, 0x33, 0xF1}},
        PackingCase{"FunctionalEidMask", Put::EidMask, "FFFFFF00", 2, {0xFF, 0xE3, 0xFF, 0x00}},
        PackingCase{"FunctionalEidFilter", Put::EidFilter, "18DAF100", 6, {0xC6, 0xCA, 0xF1, 0x00}},
        PackingCase{"TopBitsDroppedAddress", Put::EidAddress, "FFFFFFFF", 2, {0xFF, 0xEB, 0xFF, 0xFF}},
        PackingCase{"EmptyEidAddress", Put::EidAddress, "", 2, {0x00, 0x08, 0x00, 0x00}},
        PackingCase{"EmptyEidMask", Put::EidMask, "", 2, {0x00, 0x00, 0x00, 0x00}},
        PackingCase{"EmptyEidFilter", Put::EidFilter, "", 6, {0x00, 0x08, 0x00, 0x00}},
        PackingCase{"FunctionalSidAddress", Put::SidAddress, "7DF", 2, {0xFB, 0xE0}},
        PackingCase{"FunctionalSidMask", Put::SidMask, "7E0", 2, {0xFC, 0x00}},
        PackingCase{"FunctionalSidFilter", Put::SidFilter, "7E0", 4, {0xFC, 0x00}},
        PackingCase{"WidestSidAddress", Put::SidAddress, "7FF", 2, {0xFF, 0xE0}},
        PackingCase{"SidBit11Dropped", Put::SidAddress, "800", 2, {0x00, 0x00}},
        PackingCase{"EmptySidFilter", Put::SidFilter, "", 4, {0x00, 0x00}}),
    [](const ::testing::TestParamInfo<PackingCase>& info) { return std::string(info.param.name); });

// Every identifier bit lands in exactly one place: walk a single set bit through the 29-bit and 11-bit
// ranges.
TEST(CanIdPacking, EachIdentifierBitHasItsOwnPlace) {
    for (int bit = 0; bit < 32; ++bit) {
        auto eid = links::PackEid(std::uint32_t{1} << bit);
        int set = 0;
        for (std::uint8_t b : eid)
            set += std::popcount(b);
        EXPECT_EQ(set, bit < 29 ? 1 : 0) << "EID bit " << bit;
        // The marker is not part of PackEid's result, whatever the identifier; it belongs to
        // addresses and filters alone.
        EXPECT_EQ(eid[1] & links::ExtendedFrameBit, 0) << "EID bit " << bit;

        auto sid = links::PackSid(std::uint32_t{1} << bit);
        EXPECT_EQ(std::popcount(sid[0]) + std::popcount(sid[1]), bit < 11 ? 1 : 0) << "SID bit " << bit;
        // The three low identifier bits fill the top of the second byte, and the five bits below
        // them stay clear.
        EXPECT_EQ(sid[1] & 0x1F, 0) << "SID bit " << bit;
    }
}

TEST(CanIdPacking, NeverWritesPastTheBuffer) {
    std::array<std::uint8_t, 8> shortBuffer{};
    links::PutEidFilter(std::span<std::uint8_t>(shortBuffer), 1, 0xFFFFFFFFu); // bytes 7..10: only position 7 fits
    // The byte that fits is still written: a write over the end is cut short, not dropped whole.
    EXPECT_EQ(shortBuffer[7], 0xFF);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(shortBuffer[i], 0x00);
}

} // namespace
