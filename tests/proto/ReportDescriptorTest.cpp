/*
 * Checks the parser that walks the items of a HID report descriptor and gives the longest input,
 * output and feature report in bytes. A table of descriptors drives one parameterised test, and
 * two further tests try a deep run of Push items and every cut of a good descriptor. Each length
 * counts one byte for the report ID even where no IDs are used, so 16 data bytes give 17, and a
 * type with no report stays 0. A fault is reported beside the lengths, which still hold what could
 * be parsed.
 */
#include "proto/ReportDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using proto::DescriptorFault;
using Bytes = std::vector<std::uint8_t>;

// Short items by name keep the fixtures readable.
constexpr std::uint8_t UsagePage2 = 0x06, Usage1 = 0x09, Collection = 0xA1, EndCollection = 0xC0;
// The low two bits of a short item's prefix give its data size, with 3 meaning four bytes.
// ReportCount (0x95) therefore takes one byte and ReportCount2 (0x96) two, and a fixture must
// supply exactly that many.
constexpr std::uint8_t ReportSize = 0x75, ReportCount = 0x95, ReportCount2 = 0x96, ReportId = 0x85;
// Push and Pop carry no data bytes, so the next byte is already another item.
constexpr std::uint8_t Input = 0x81, Output = 0x91, Feature = 0xB1, Push = 0xA4, Pop = 0xB4;

// Vendor-defined, no report IDs: 16-byte input and 15-byte output reports, as the interface declares them.
const Bytes InterfaceDescriptor = {
    UsagePage2, 0x00,  0xFF, Usage1,      0x01, Collection, 0x01, ReportSize, 8,    ReportCount,  16, Usage1,
    0x02,       Input, 0x02, ReportCount, 15,   Usage1,     0x03, Output,     0x02, EndCollection};

// Joins byte lists, so a fixture can keep a long item apart from the items after it.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Case {
    std::string Name;
    Bytes Descriptor;
    // Expected lengths in bytes, report ID byte included; 0 where the descriptor declares no
    // report of that type.
    std::uint16_t Input, Output, Feature;
    bool UsesReportIds;
    DescriptorFault Fault;
};

class ReportDescriptorTest : public testing::TestWithParam<Case> {};

TEST_P(ReportDescriptorTest, GivesWindowsLengths) {
    const Case& c = GetParam();
    const auto lengths = proto::ParseReportDescriptor(c.Descriptor);
    EXPECT_EQ(lengths.InputReportByteLength, c.Input);
    EXPECT_EQ(lengths.OutputReportByteLength, c.Output);
    EXPECT_EQ(lengths.FeatureReportByteLength, c.Feature);
    EXPECT_EQ(lengths.UsesReportIds, c.UsesReportIds);
    EXPECT_EQ(lengths.Fault, c.Fault);
}

// LongestIdWinsPerType has inputs of 4 and 10 bytes under IDs 1 and 2, so 10 + 1 = 11.
// BitsRoundUpToBytes adds 3 + 5 + 1 = 9 bits, which take 2 bytes, plus 1 makes 3. In
// PopRestoresSizeCountAndId, ID 2 gets 16 x 8 bits = 16 bytes, and after the Pop ID 1 gets 4 bytes
// twice, so the longest is 17. LongItemSkipped has a long item whose three data bytes look like
// short items; reading them as such would upset the size and count that follow.
const Case Cases[] = {
    {"Empty", {}, 0, 0, 0, false, DescriptorFault::None},
    {"InterfaceNoReportIds", InterfaceDescriptor, 17, 16, 0, false, DescriptorFault::None},
    {"LongestIdWinsPerType",
     {Collection,  0x01, ReportSize,  8,    ReportId, 1,    ReportCount,  4,  Input, 0x02,
      ReportCount, 2,    Output,      0x02, ReportId, 2,    ReportCount,  10, Input, 0x02,
      ReportId,    3,    ReportCount, 6,    Feature,  0x02, EndCollection},
     11,
     3,
     7,
     true,
     DescriptorFault::None},
    {"BitsRoundUpToBytes",
     {ReportSize, 1, ReportCount, 3, Input, 0x02, ReportSize, 5, ReportCount, 1, Input, 0x01, ReportSize, 1,
      ReportCount, 1, Input, 0x02},
     3,
     0,
     0,
     false,
     DescriptorFault::None},
    {"NestedCollectionsAddUp",
     {Collection, 0x01, ReportSize, 8, Collection, 0x02, ReportCount, 4, Input, 0x02, EndCollection,
      Collection, 0x02, ReportCount, 5, Input, 0x02, EndCollection, EndCollection},
     10,
     0,
     0,
     false,
     DescriptorFault::None},
    {"PopRestoresSizeCountAndId",
     {ReportSize, 8,        ReportCount, 4,     ReportId, 1,   Push,  ReportSize, 16,    ReportCount,
      8,          ReportId, 2,           Input, 0x02,     Pop, Input, 0x02,       Input, 0x02},
     17,
     0,
     0,
     true,
     DescriptorFault::None},
    {"LongItemSkipped",
     Cat({{0xFE, 3, 0x10, ReportSize, 8, ReportCount}, {ReportSize, 8, ReportCount, 2, Input, 0x02}}), 3, 0,
     0, false, DescriptorFault::None},
    {"TruncatedShortItemKeepsEarlierItems",
     {ReportSize, 8, ReportCount, 2, Input, 0x02, ReportCount2, 0x01},
     3,
     0,
     0,
     false,
     DescriptorFault::Truncated},
    {"TruncatedLongItem",
     {ReportSize, 8, ReportCount, 2, Input, 0x02, 0xFE, 200, 0x10, 1, 2},
     3,
     0,
     0,
     false,
     DescriptorFault::Truncated},
    {"LongItemHeaderCut", {0xFE, 1}, 0, 0, 0, false, DescriptorFault::Truncated},
    {"PopWithoutPush",
     {Pop, ReportSize, 8, ReportCount, 1, Input, 0x02},
     2,
     0,
     0,
     false,
     DescriptorFault::PopUnderflow},
    {"ReportIdZeroIgnored",
     {ReportId, 0, ReportSize, 8, ReportCount, 3, Output, 0x02},
     0,
     4,
     0,
     false,
     DescriptorFault::BadReportId},
    {"EndWithoutCollection",
     {EndCollection, ReportSize, 8, ReportCount, 1, Feature, 0x02},
     0,
     0,
     2,
     false,
     DescriptorFault::UnbalancedCollection},
    {"CollectionLeftOpen",
     {Collection, 0x01, ReportSize, 8, ReportCount, 1, Input, 0x02},
     2,
     0,
     0,
     false,
     DescriptorFault::UnbalancedCollection},
    // 32-bit size and count: the product must neither wrap nor exceed what the 16-bit lengths can hold.
    {"HugeReportSaturates",
     {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, Input, 0x02, Input, 0x02},
     0xFFFF,
     0,
     0,
     false,
     DescriptorFault::None},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Descriptors, ReportDescriptorTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST(ReportDescriptorLimits, PushBeyondStackIsRefusedNotOverrun) {
    Bytes d = {ReportSize, 8, ReportCount, 2};
    // More pushes than the parser's stack takes. Each one saves the same state, size 8 and count
    // 2.
    d.insert(d.end(), 40, Push);
    // Items after the refused pushes still count: 9 bytes of input plus the ID byte give 10.
    d.insert(d.end(), {ReportCount, 9, Input, 0x02});
    // Pops that find nothing left to restore must leave the state alone: the output then has count
    // 2 again, so 2 + 1 = 3, and the fault stays PushOverflow.
    d.insert(d.end(), 40, Pop);
    d.insert(d.end(), {Output, 0x02});
    const auto lengths = proto::ParseReportDescriptor(d);
    EXPECT_EQ(lengths.Fault, DescriptorFault::PushOverflow);
    EXPECT_EQ(lengths.InputReportByteLength, 10);
    // The outermost Pop brings back the state of the first Push.
    EXPECT_EQ(lengths.OutputReportByteLength, 3);
}

TEST(ReportDescriptorLimits, EveryPrefixOfAValidDescriptorParses) {
    // Runs from the empty prefix to the whole descriptor, so a cut falls after each item and also
    // between an item and its data.
    for (std::size_t n = 0; n <= InterfaceDescriptor.size(); ++n) {
        const auto lengths = proto::ParseReportDescriptor(std::span(InterfaceDescriptor).first(n));
        // Upper bounds only, because a prefix may end before the Input or Output item. The fault
        // is not compared, since a cut can rightly leave an item truncated or the collection open.
        EXPECT_LE(lengths.InputReportByteLength, 17) << n;
        EXPECT_LE(lengths.OutputReportByteLength, 16) << n;
    }
}

} // namespace
