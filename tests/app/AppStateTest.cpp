/*
 * Drives a tester object over a scripted serial port and a virtual clock, and reads back what it
 * did from the recorded serial events and its log list. One frame is followed from its opened port
 * through checksum, write and reply to the connected flag. The other tests cover a USB link that
 * cannot be reached, the log list with and without stored lines, and the start-up call that runs
 * the main window.
 */
#include "app/PelkanTesterApp.h"
#include "link/UsbFakeTransport.h"
#include "platform/SerialPort.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace {

class AppStateTest : public ::testing::Test {
  protected:
    // Order matters: members are built top to bottom, and the serial port needs the clock while
    // the app needs both. Destruction runs in reverse, so the app goes first.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
};

// What a tester does before the operator has chosen anything, stated as the bytes and lines it produces.
TEST_F(AppStateTest, AFreshTesterTalksRs232OnCom1At19200WithPlainChecksums) {
    // Constructing touches nothing.
    EXPECT_TRUE(serial.Events.empty());
    EXPECT_EQ(app.DebugList.GetCount(), 0);
    EXPECT_FALSE(app.MainMenu.Loaded());
    EXPECT_FALSE(app.InterfaceConnected());

    app.OpenSerialPort();
    ASSERT_EQ(serial.Events.size(), 3u);
    EXPECT_EQ(serial.Events[0].kind, SerialEvent::Kind::Open);
    EXPECT_EQ(serial.Events[0].path, platform::DefaultComPortPath(1));
    EXPECT_EQ(serial.Events[1].settings.baud, 19200u);
    EXPECT_TRUE(app.DebugList.Lines().empty());

    // Frame byte 0 is the first byte on the wire, the checksum is the plain sum of bytes 1..13, and the
    // destination address is 00.
    serial.OnRequest = [](const Bytes&) { return Bytes{0x40, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; };
    app.Request(0) = app.DestinationAddress;
    app.Request(1) = 0x02;
    // 0x02 + 0xFF = 0x101, so the checksum sent last is the low byte 0x01: the sum wraps at 8
    // bits.
    app.Request(13) = 0xFF;
    app.FillChecksum();
    app.SendRequest();
    app.ReadResponse();
    ASSERT_EQ(serial.Writes().size(), 1u);
    EXPECT_EQ(serial.Writes()[0], (Bytes{0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01}));
    EXPECT_EQ(app.Response(0), 0x40);
    EXPECT_TRUE(app.InterfaceConnected());
}

TEST_F(AppStateTest, AFreshTesterDoesNotSearchForALostUsbInterfaceOnItsOwn) {
    testing_support::FakeHidTransport hid;
    platform::System system = ScriptedSystem(clock, serial);
    system.hid = &hid;
    CPelkanTesterApp fresh{system};
    // A device is listed so that there is something to find; an empty Opened list then shows that
    // no open was tried, not that none was possible.
    hid.Devices = {{"/dev/hidraw0"}};
    fresh.SelectLink(links::LinkKind::Usb);
    fresh.SendRequest();
    EXPECT_TRUE(hid.Opened.empty());
    EXPECT_EQ(fresh.DebugList.Lines(), (std::vector<std::string>{"Could Not Connect Thru", "   USB Interface"}));
}

TEST_F(AppStateTest, LogLineAppendsInOrderAndLeavesNothingSelected) {
    std::vector<platform::ListBoxEvent> events;
    app.DebugList.SetListener([&](const platform::ListBoxEvent& e) { events.push_back(e); });
    for (const char* line : {"zeta", "alpha", "mid"})
        app.LogLine(line);
    ASSERT_EQ(app.DebugList.GetCount(), 3);
    EXPECT_EQ(app.DebugList.Lines(), (std::vector<std::string>{"zeta", "alpha", "mid"})); // not sorted
    EXPECT_EQ(app.DebugList.GetCurSel(), -1);
    // Each line: inserted at the end, selected (so the list scrolls to it), then unselected.
    ASSERT_EQ(events.size(), 9u);
    // Three lines give 3 * 3 events, so events 6 to 8 belong to "mid", whose index is 2.
    EXPECT_EQ(events[6].kind, platform::ListBoxEvent::Kind::Inserted);
    EXPECT_EQ(events[6].index, 2);
    EXPECT_EQ(events[7].index, 2);
    EXPECT_EQ(events[8].index, -1);
}

TEST_F(AppStateTest, AListThatKeepsNoLinesStillCountsSelectsAndTells) {
    std::vector<std::string> heard;
    app.DebugList.SetListener([&](const platform::ListBoxEvent& e) {
        if (e.kind == platform::ListBoxEvent::Kind::Inserted)
            heard.push_back(e.text);
    });
    app.LogLine("kept");
    // The line already stored is dropped as well, yet it still counts: one before this call and
    // two after it make 3.
    app.DebugList.KeepNoLines();
    app.LogLine("told only");
    app.DebugList.InsertString(0, "first");
    EXPECT_TRUE(app.DebugList.Lines().empty());
    EXPECT_EQ(app.DebugList.GetCount(), 3);
    EXPECT_EQ(app.DebugList.SetCurSel(2), 2);
    // With a count of 3 the valid indexes are 0 to 2, so 3 is refused with -1.
    EXPECT_EQ(app.DebugList.SetCurSel(3), -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"kept", "told only", "first"}));
}

TEST_F(AppStateTest, InitInstanceRunsTheWindowAndReturnsFalse) {
    int runs = 0;
    // The runner takes the place of the main window and must be set before InitInstance, which
    // hands it this same app object.
    app.MainWindowRunner = [&](CPelkanTesterApp& a) {
        EXPECT_EQ(&a, &app);
        ++runs;
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(runs, 1);
}

} // namespace
