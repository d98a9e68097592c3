/*
 * Checks how one request and its reply pass between the application's frame buffers and the link.
 * A test fills the request, adds the checksum, clears the response, sends and reads, then inspects
 * the buffers and the scripted port's record of events. Time is virtual, so full read time-outs
 * can be measured without waiting. The link is RS232 unless a test selects USB, where frame
 * positions lie one byte further into the buffer.
 */
#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override { app.OpenSerialPort(); }

    // Takes at most 14 bytes and zeroes the rest up to position 13. Position 14 is left for
    // FillChecksum, which has to be called afterwards.
    void Fill(std::initializer_list<std::uint8_t> bytes0to13) {
        int k = 0;
        for (auto b : bytes0to13)
            app.Request(k++) = b;
        for (; k <= 13; ++k)
            app.Request(k) = 0;
    }

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
};

// The checksum is the low byte of the sum, less one when BadChecksum is 1. Thirteen times 0xFF is
// 0xCF3, which gives 0xF3, or 0xF2 when spoiled; a sum of zero wraps to 0xFF.
TEST_F(ExchangeTest, ChecksumCoversBytesOneToThirteen) {
    struct Case {
        std::uint8_t fill;
        std::uint8_t badChecksum;
        std::uint8_t expected;
    };
    for (auto c : {Case{0x00, 0, 0x00}, Case{0x00, 1, 0xFF}, Case{0xFF, 0, 0xF3}, Case{0xFF, 1, 0xF2}}) {
        app.BadChecksum = c.badChecksum;
        for (int k = 1; k <= 13; ++k)
            app.Request(k) = c.fill;
        app.FillChecksum();
        EXPECT_EQ(app.Request(14), c.expected) << int(c.fill) << " bad=" << int(c.badChecksum);
    }
}

TEST_F(ExchangeTest, WorkedExampleOnBothLinks) {
    // 0x02 + 0x05 + 0x68 + 0x6A + 0x01 + 0x01 = 0xDB; the leading 0xFF is not added.
    const Bytes frame = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xDB};
    Fill({0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01});
    app.FillChecksum();
    EXPECT_EQ(Bytes(app.Exchange().RequestBytes().begin(), app.Exchange().RequestBytes().begin() + 15), frame);

    app.BadChecksum = 1;
    app.FillChecksum();
    EXPECT_EQ(app.Request(14), 0xDA);

    // On USB the frame moves one position up behind the report ID; the checksum stays the same.
    app.BadChecksum = 0;
    app.SelectLink(links::LinkKind::Usb);
    // Filled again because Request(k) now refers to buffer byte k + 1.
    Fill({0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01});
    app.FillChecksum();
    EXPECT_EQ(Bytes(app.Exchange().RequestBytes().begin() + 1, app.Exchange().RequestBytes().end()), frame);
}

TEST_F(ExchangeTest, DestinationAddressIsNotInTheChecksum) {
    Fill({0x07, 0x83});
    app.FillChecksum();
    std::uint8_t first = app.Request(14);
    app.Request(0) = 0xFF;
    app.FillChecksum();
    EXPECT_EQ(app.Request(14), first);
}

TEST_F(ExchangeTest, ClearResponseLeavesPositionSixteen) {
    // A non-zero pattern, so that cleared bytes differ from the one left alone.
    app.Exchange().ResponseBytes().fill(0xAA);
    app.ClearResponse();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(app.Exchange().ResponseBytes()[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(app.Exchange().ResponseBytes()[16], 0xAA);
}

TEST_F(ExchangeTest, Rs232WritesFifteenBytesAndReadsFourteen) {
    serial.OnRequest = [](const Bytes&) {
        Bytes reply(16, 0x40); // more than one reply's worth: the read must stop at 14
        return reply;
    };
    Fill({0xFF, 0x83});
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    ASSERT_EQ(serial.Writes().size(), 1u);
    EXPECT_EQ(serial.Writes()[0].size(), 15u);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(app.Exchange().ResponseBytes()[static_cast<std::size_t>(i)], 0x40);
    // Still zero from ClearResponse. The two bytes not read stay pending in the port.
    EXPECT_EQ(app.Exchange().ResponseBytes()[14], 0);
    EXPECT_EQ(serial.Pending.size(), 2u);
}

TEST_F(ExchangeTest, BytesWaitingBeforeARequestAreNotTakenForItsReply) {
    serial.OnRequest = [](const Bytes&) { return Bytes{0x40, 0x83, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; };
    // Unless sending discards these, the reply would be read three bytes late: position 1 would
    // hold 0x82 and position 13 would hold 9.
    serial.Pending = {0x40, 0x82, 0x48}; // a late reply to an earlier request
    Fill({0xFF, 0x83});
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    EXPECT_EQ(app.Exchange().ResponseBytes()[1], 0x83);
    EXPECT_EQ(app.Exchange().ResponseBytes()[13], 12);
}

// No reply is scripted, so the first read times out with an all-zero response. That makes
// ReadResponse open the port again and read a second time; when this brings nothing either, both
// the request and the response end up zeroed.
TEST_F(ExchangeTest, ZeroReplyReopensThePortAndReadsOnceMore) {
    Fill({0xFF, 0x83});
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    // Counted after sending, so that only an opening made by ReadResponse itself can raise it.
    auto opensBefore = serial.CountOf(SerialEvent::Kind::Open);
    auto start = clock.Now();
    app.ReadResponse();
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Open), opensBefore + 1);
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Read), 2);
    // Two full read time-outs: 1000 + 40 x 14 each.
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(2 * 1560));
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(app.Exchange().RequestBytes()[i], 0);
        EXPECT_EQ(app.Exchange().ResponseBytes()[i], 0);
    }
}

TEST_F(ExchangeTest, ANonZeroByteAnywhereAvoidsTheReopen) {
    // The first and last of the 14 reply bytes: a check that missed either end would take the
    // reply for an empty one.
    for (int position : {0, 13}) {
        serial.OnRequest = [position](const Bytes&) {
            Bytes reply(14, 0);
            reply[static_cast<std::size_t>(position)] = 0x40;
            return reply;
        };
        app.ClearResponse();
        app.SendRequest();
        auto opensBefore = serial.CountOf(SerialEvent::Kind::Open);
        app.ReadResponse();
        EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Open), opensBefore) << position;
    }
}

TEST_F(ExchangeTest, UsbWithoutInterfaceLogsAndSendsNothing) {
    app.SelectLink(links::LinkKind::Usb);
    // With automatic renumeration on, sending would search for an interface first.
    app.AutomaticRenumeration = 0;
    app.Exchange().RequestBytes()[0] = 0x55;
    app.Exchange().ResponseBytes().fill(0x11);
    app.SendRequest();
    app.ReadResponse();
    // The request is cleared even though nothing was sent.
    EXPECT_EQ(app.Exchange().RequestBytes()[0], 0x00);
    EXPECT_EQ(app.DebugList.Lines(),
              (std::vector<std::string>{"Could Not Connect Thru", "   USB Interface"}));
    // Without an interface the request does not fall back to the serial port.
    EXPECT_TRUE(serial.Writes().empty());
    EXPECT_EQ(app.Exchange().ResponseBytes()[5], 0x11); // untouched
}

} // namespace
