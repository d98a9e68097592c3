#include "app/TextConversions.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* text;
    std::int32_t expected;
};

class ParseHexTextTest : public ::testing::TestWithParam<NumberCase> {};
TEST_P(ParseHexTextTest, Converts) {
    EXPECT_EQ(ParseHexText(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ParseHexTextTest,
                         ::testing::Values(NumberCase{"1F", 31}, NumberCase{"1f", 31}, NumberCase{"", 0},
                                           NumberCase{"0x10", 16656}, NumberCase{"100000000", 0},
                                           NumberCase{"FFFFFFFF", -1}, NumberCase{" 1", -255},
                                           NumberCase{"G", 16}, NumberCase{"x", 65},
                                           NumberCase{"18DB33F1", 0x18DB33F1}));

class ParseDecimalTextTest : public ::testing::TestWithParam<NumberCase> {};
TEST_P(ParseDecimalTextTest, Converts) {
    EXPECT_EQ(ParseDecimalText(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalTextTest,
                         ::testing::Values(NumberCase{"250", 250}, NumberCase{"", 0}, NumberCase{" 5", -155},
                                           NumberCase{"-5", -25}, NumberCase{"12a", 169},
                                           NumberCase{"100000", 100000},
                                           // 4294967297 mod 2^32 = 1; 2147483648 wraps to INT32_MIN
                                           NumberCase{"4294967297", 1}, NumberCase{"2147483648", INT32_MIN}));

TEST(ParseHexByteTest, KeepsTheLowEightBits) {
    struct Case {
        const char* text;
        std::uint8_t expected;
    };
    for (auto c : {Case{"1FF", 0xFF}, Case{"100", 0x00}, Case{"ff", 0xFF}, Case{"a5", 0xA5}, Case{"A5", 0xA5},
                   Case{"", 0x00}, Case{"7", 0x07}})
        EXPECT_EQ(ParseHexByte(c.text), c.expected) << c.text;
}

TEST(FormatHexByteTest, TwoUpperCaseDigits) {
    EXPECT_EQ(FormatHexByte(10), "0A");
    EXPECT_EQ(FormatHexByte(255), "FF");
    EXPECT_EQ(FormatHexByte(256), "00");
    EXPECT_EQ(FormatHexByte(-1), "FF");
}

TEST(CodeUnitsTest, NonAsciiTextCountsInSixteenBitUnits) {
    // U+00E9 is one code unit 0xE9: as a hex digit it is 0xE9 - 0x37 = 178.
    EXPECT_EQ(ParseHexText("\xC3\xA9"), 0xE9 - 0x37);
    // U+1F600 is a surrogate pair: two code units, so two positions.
    EXPECT_EQ(ToCodeUnits("\xF0\x9F\x98\x80").size(), 2u);
    // An undecodable byte becomes one replacement unit instead of being dropped.
    EXPECT_EQ(ToCodeUnits("\xFF"
                          "1"),
              (std::vector<std::uint16_t>{0xFFFD, '1'}));
}

// A text of a million digits is read whole and wraps like a short one: only the digits whose weight still
// fits in 32 bits count (the last 8 in hex, the last 32 in decimal). How fast it is read is a matter for a
// benchmark, not for this test.
TEST(ConversionsTest, AMillionDigitsWrapLikeAShortText) {
    const std::string ones(1'000'000, '1');
    EXPECT_EQ(ParseHexText(ones), 0x11111111);
    EXPECT_EQ(ParseHexText(ones + "ABCDEF01"), static_cast<std::int32_t>(0xABCDEF01));
    EXPECT_EQ(ParseHexByte(std::string(1'000'000, '0') + "7"), 0x07);
    // 1 + 10 + ... + 10^31 modulo 2^32; every higher power of ten is a multiple of 2^32.
    EXPECT_EQ(ParseDecimalText(ones), static_cast<std::int32_t>(0xC71C71C7));
}

} // namespace
