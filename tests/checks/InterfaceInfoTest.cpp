/*
 * Runs the main window's interface information query against a scripted interface and compares the
 * lines it logs, the frames it writes and the number of drains. InfoReply answers RS232 requests
 * by their command byte, whereas USB replies are queued beforehand and come back in order,
 * whatever was asked. Requests 1 to 3 go out on both links, 4 and 5 over USB alone. Besides the
 * healthy interface, the tests cover odd or missing replies, lowered checksums and complete
 * silence.
 */
#include "checks/CheckBench.h"

#include <gtest/gtest.h>

using namespace checks_test;

namespace {

// An interface with legacy version 21, CAN version 35, USB version 12, address 3A and serial number 01 23.
const Bytes VersionReply = Frame({0x40, 0x02, 0x21, 0x00, 0x00, 0x00, 0x3A});
// The version sits in byte 2 here as in VersionReply and UsbReply, so a frame left over from an
// earlier request would pass for a version.
const Bytes CanReply = Frame({0x40, 0xA9, 0x35});
const Bytes UsbReply = Frame({0x40, 0xFE, 0x12});
// The serial number is in bytes 11 and 12, after nine zero bytes.
const Bytes SerialReply = Frame({0x40, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23});

// Any other command gets an empty reply, which the bench plays as silence.
Bytes InfoReply(const Bytes& request) {
    switch (request.at(1)) {
    case 0x00:
        return Frame({0x40, 0x00});
    case 0x02:
        return VersionReply;
    case 0xA9:
        return CanReply;
    default:
        return {};
    }
}

// Requests with destination address 3A set: 1, 3 and 5 still go to FF; 2, 4 and 5 carry the checksum lowered.
const Bytes Request1 = WithChecksum({0xFF, 0x00});
// Bytes 1 to 5 add up to DA; lowered by 1, the checksum is D9.
const Bytes Request2 = WithChecksum({0x3A, 0x02, 0x05, 0x68, 0x6A, 0x01}, 1);
const Bytes Request3 = WithChecksum({0xFF, 0xA9});
// FE plus eight times FF is 8F6; the low byte F6 lowered by 1 gives F5.
const Bytes Request4 = WithChecksum({0x3A, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1);
const Bytes Request5 = WithChecksum({0xFF, 0xF0}, 1);

TEST(InterfaceInfo, Rs232ReadsVersionsAndAddress) {
    CheckBench bench;
    bench.UseRs232();
    bench.app.DestinationAddress = 0x3A;
    bench.serial.OnRequest = InfoReply;
    bench.dlg.GetInterfaceInfo();
    EXPECT_EQ(bench.Log(), (Lines{"Inteface Information", "Legacy Version: 21", "CAN Version: 35",
                                  "Destination Address: 3A"}));
    // Comparing the whole list also shows that requests 4 and 5 are not sent on RS232.
    EXPECT_EQ(bench.SerialWrites(), (std::vector<Bytes>{Request1, Request2, Request3}));
    EXPECT_EQ(Request2[14], 0xD9) << "the fixture's arithmetic";
    EXPECT_EQ(bench.Drains(), 2) << "after request 2 and at the end";
}

TEST(InterfaceInfo, UsbAlsoReadsUsbVersionAndSerialNumber) {
    CheckBench bench;
    bench.UseUsb();
    bench.app.DestinationAddress = 0x3A;
    // The queue knows nothing of commands, so these replies must stand in the order of requests 1
    // to 5.
    for (const Bytes& reply : {Frame({0x40, 0x00}), VersionReply, CanReply, UsbReply, SerialReply})
        bench.QueueUsbReply(reply);
    bench.dlg.GetInterfaceInfo();
    EXPECT_EQ(bench.Log(), (Lines{"Inteface Information", "Legacy Version: 21", "CAN Version: 35",
                                  "Destination Address: 3A", "USB Version: 12", "Serial Number: 01 23"}));
    EXPECT_EQ(bench.UsbWrites(), (std::vector<Bytes>{Request1, Request2, Request3, Request4, Request5}));
    EXPECT_EQ(Request4[14], 0xF5);
    EXPECT_EQ(Request5[14], 0xEF);
    EXPECT_TRUE(bench.serial.Events.empty());
}

TEST(InterfaceInfo, BadChecksumLowersTheInfoChecksumsOnceMore) {
    CheckBench bench;
    bench.UseRs232();
    bench.app.BadChecksum = 1;
    bench.app.DestinationAddress = 0x3A;
    bench.serial.OnRequest = InfoReply;
    bench.dlg.GetInterfaceInfo();
    const auto writes = bench.SerialWrites();
    ASSERT_EQ(writes.size(), 3u);
    // Each checksum is one below its normal value: 00 wraps to FF, D9 becomes D8 and A9 becomes
    // A8.
    EXPECT_EQ(writes[0][14], 0xFF);
    EXPECT_EQ(writes[1][14], 0xD8);
    EXPECT_EQ(writes[2][14], 0xA8);
}

TEST(InterfaceInfo, NoCanWhenNothingAnswersOrTheLegacyByteComesBack) {
    struct Case {
        const char* Name;
        Bytes Reply3;
        const char* Line;
        int Drains;
    };
    // Version 00 still counts as CAN because byte 0 is 40, while a zero byte 0 rules CAN out even
    // with 35 in byte 2. Each "No CAN" outcome costs one more drain than the usual two.
    const Case cases[] = {
        {"a CAN version", CanReply, "CAN Version: 35", 2},
        {"no reply", {}, "No CAN Connected", 3},
        {"zero first byte", Frame({0x00, 0xA9, 0x35}), "No CAN Connected", 3},
        {"legacy byte echoed", Frame({0x40, 0xA9, 0x21}), "No CAN Connected", 3},
        {"CAN version 00", Frame({0x40, 0xA9, 0x00}), "CAN Version: 00", 2},
    };
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        bench.serial.OnRequest = [&c](const Bytes& request) {
            return request.at(1) == 0xA9 ? c.Reply3 : InfoReply(request);
        };
        bench.dlg.GetInterfaceInfo();
        ASSERT_EQ(bench.Log().size(), 4u) << c.Name;
        EXPECT_EQ(bench.Log()[2], c.Line) << c.Name;
        EXPECT_EQ(bench.Drains(), c.Drains) << c.Name;
    }
}

TEST(InterfaceInfo, FirstReplyIsDrainedUnlessItStartsWith40) {
    // Only byte 0 decides: 40 followed by zeros gives two drains, 7F gives a third.
    for (const Bytes& reply1 : {Frame({0x40}), Frame({0x7F, 0x00})}) {
        CheckBench bench;
        bench.UseRs232();
        bench.serial.OnRequest = [&reply1](const Bytes& request) {
            return request.at(1) == 0x00 ? reply1 : InfoReply(request);
        };
        bench.dlg.GetInterfaceInfo();
        EXPECT_EQ(bench.Drains(), reply1[0] == 0x40 ? 2 : 3);
    }
}

TEST(InterfaceInfo, NothingAttached) {
    CheckBench rs232;
    rs232.UseRs232();
    rs232.dlg.GetInterfaceInfo();
    // The bench sets the program's own address to FF, so the 00 shown here comes from the missing
    // reply and not from that setting.
    EXPECT_EQ(rs232.Log(), (Lines{"Inteface Information", "Legacy Version: 00", "No CAN Connected",
                                  "Destination Address: 00"}));

    // Over USB every read times out; the link reports each one itself.
    CheckBench usb;
    usb.UseUsb();
    usb.dlg.GetInterfaceInfo();
    const Lines& log = usb.Log();
    const Lines expected = {"Inteface Information",    "Legacy Version: 00", "No CAN Connected",
                            "Destination Address: 00", "USB Version: 00",    "Serial Number: 00 00"};
    Lines ours;
    // Dropping the link's own time-out lines leaves the six information lines, whose order is
    // still checked.
    std::copy_if(log.begin(), log.end(), std::back_inserter(ours),
                 [](const std::string& line) { return line != "Timeout occured"; });
    EXPECT_EQ(ours, expected);
}

// The CAN and USB versions share byte 2, so a frame not cleared before request 4 would show the
// CAN version 35 as the USB version.
TEST(InterfaceInfo, AMissingUsbReplyShowsZerosNotTheReplyBeforeIt) {
    CheckBench bench;
    bench.UseUsb();
    for (const Bytes& reply : {Frame({0x40, 0x00}), VersionReply, CanReply})
        bench.QueueUsbReply(reply);
    bench.dlg.GetInterfaceInfo(); // requests 4 and 5 time out
    const Lines& log = bench.Log();
    ASSERT_GE(log.size(), 6u);
    EXPECT_NE(std::find(log.begin(), log.end(), "USB Version: 00"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Serial Number: 00 00"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "USB Version: 35"), log.end());
}

} // namespace
