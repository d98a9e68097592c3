/*
 * Checks the conversions between the tester's byte formats and the virtual HID device's.
 * Descriptors go through the real parser, so builder and parser must agree, while the other tests
 * compare bytes directly. Outgoing frames lose a leading report ID and incoming reports are fitted
 * to a declared length. No device is opened.
 */
#include "sim/VirtualHid.h"

#include "proto/Frame.h"
#include "proto/ReportDescriptor.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

TEST(VirtualHid, DescriptorGivesTheLengthsTheTesterExpects) {
    struct Case {
        std::size_t input;
        std::uint16_t inputLength; //!< as the tester computes it: report plus the ID byte
    };
    // The output length stays 16 for each input size: 15 frame bytes plus the ID byte.
    for (const Case& c : {Case{16, 17}, Case{64, 65}, Case{300, 301}}) {
        const proto::ReportLengths lengths =
            proto::ParseReportDescriptor(BuildReportDescriptor(c.input, proto::RequestFrameBytes));
        EXPECT_EQ(lengths.Fault, proto::DescriptorFault::None);
        EXPECT_FALSE(lengths.UsesReportIds);
        EXPECT_EQ(lengths.InputReportByteLength, c.inputLength);
        EXPECT_EQ(lengths.OutputReportByteLength, 16);
    }
}

TEST(VirtualHid, HelloStartsWithLittleEndianIds) {
    const std::vector<std::uint8_t> descriptor{0x06, 0x00, 0xFF};
    const std::vector<std::uint8_t> hello = BuildHello(0x1808, 0x5555, descriptor);
    EXPECT_EQ(hello, (std::vector<std::uint8_t>{0x08, 0x18, 0x55, 0x55, 0x06, 0x00, 0xFF}));
}

// Byte k holds k, so a frame starting with 1 and ending with 15 shows that exactly the first byte
// was dropped.
TEST(VirtualHid, OnlyReportIdZeroWithAWholeFrameIsARequest) {
    std::vector<std::uint8_t> message(16);
    for (std::size_t k = 1; k < message.size(); ++k)
        message[k] = static_cast<std::uint8_t>(k);
    const auto frame = FrameFromOutputReport(message);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 1);
    EXPECT_EQ((*frame)[14], 15);

    EXPECT_FALSE(FrameFromOutputReport(std::span(message.data(), 15)));
    // The length is valid again here, so the non-zero ID alone causes the refusal.
    message[0] = 0x01;
    EXPECT_FALSE(FrameFromOutputReport(message));
}

TEST(VirtualHid, InputReportsArePaddedToTheDeclaredLength) {
    const std::vector<std::uint8_t> reply(16, 0x40);
    const std::vector<std::uint8_t> report = InputReport(reply, 64);
    ASSERT_EQ(report.size(), 64u);
    EXPECT_EQ(report[15], 0x40);
    EXPECT_EQ(report[16], 0x00);
    // A declared length below the reply's cuts it: 16 bytes become 8.
    EXPECT_EQ(InputReport(reply, 8).size(), 8u);
}

} // namespace
