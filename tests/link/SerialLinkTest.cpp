/*
 * Drives the tester application's serial side through its menu commands and its open, drain and
 * time-out calls, against a scripted port and a virtual clock. The scripted port records what the
 * application did as a list of events, and the tests compare that list, the lines in DebugList and
 * the selection flags with written-out expectations. A successful open leaves three events, with
 * the path in the first and the time-outs in the last, which is why some checks look at the event
 * third from the end.
 */
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "link/UsbLink.h"
#include "app/SerialMenu.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>

using namespace testing_support;

namespace {

// The command numbers of the "Baud Rate" and "COM Port" items, written out: a wrong number in the menu table
// must fail here. COM1..COM4 ascend from 32799; COM5..COM30 descend from 32855, skipping 32838.
constexpr int Baud9600Command = 32795;
constexpr int Baud19200Command = 32796;
constexpr int Baud38400Command = 32797;
// Index i holds the command of COM i + 1, so COM22 is at index 21 with 32837 and COM30 ends the
// table with 32829. The tests rely on this position when they turn a loop index into a port
// number.
constexpr std::array<int, 30> ComCommands = {
    32799, 32800, 32801, 32802, 32855, 32854, 32853, 32852, 32851, 32850, 32849, 32848, 32847, 32846, 32845,
    32844, 32843, 32842, 32841, 32840, 32839, 32837, 32836, 32835, 32834, 32833, 32832, 32831, 32830, 32829,
};

// The devices COM1, COM5 and COM22 lead to when nothing names them: the backend's own names.
const std::string Com1 = platform::DefaultComPortPath(1);
const std::string Com5 = platform::DefaultComPortPath(5);
const std::string Com22 = platform::DefaultComPortPath(22);

std::vector<platform::MenuItem> SerialMenu() {
    std::vector<platform::MenuItem> items{{Baud9600Command, "9600 baud", false, {}},
                                          {Baud19200Command, "19200 baud", true, {}},
                                          {Baud38400Command, "38400 baud", false, {}}};
    for (std::size_t i = 0; i < ComCommands.size(); ++i)
        items.push_back({ComCommands[i], "COM" + std::to_string(i + 1), i == 0, {}});
    return items;
}

class SerialLinkTest : public ::testing::Test {
  protected:
    SerialLinkTest() { app.MainMenu.Load(SerialMenu()); }

    // The sum tells how many flags are on as long as each is 0 or 1. The test also checks the
    // chosen flag for 1, so a sum of 1 means the others are 0.
    int BaudFlagsOn() const { return app.Baud9600 + app.Baud19200 + app.Baud38400; }
    int ComFlagsOn() const { return std::accumulate(app.ComPortFlags.begin(), app.ComPortFlags.end(), 0); }

    // Declaration order matters: the port is built on the clock and the application on both.
    // Destruction runs in reverse, so the application goes first and its two helpers outlive it.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial, {{"PELKAN_COM3", "/dev/ttyUSB0"}})};
};

TEST_F(SerialLinkTest, ComPortNamesMapToDevices) {
    EXPECT_EQ(app.ComPortPath(1), Com1);
    EXPECT_EQ(app.ComPortPath(22), Com22);
    EXPECT_EQ(app.ComPortPath(3), "/dev/ttyUSB0");
}

TEST_F(SerialLinkTest, OpenAppliesLengthsTimeoutsAndClearsBuffers) {
    // The non-zero fill makes the later comparison with 0 prove that opening the port cleared both
    // buffers.
    app.Exchange().RequestBytes().fill(0x33);
    app.Exchange().ResponseBytes().fill(0x44);
    app.OpenSerialPort();
    ASSERT_EQ(serial.Events.size(), 3u);
    EXPECT_EQ(serial.Events[0].path, Com1);
    EXPECT_EQ(serial.Events[2].timeouts, (platform::CommTimeouts{40, 40, 1000, 40, 40}));
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(app.Exchange().RequestBytes()[i], 0);
        EXPECT_EQ(app.Exchange().ResponseBytes()[i], 0);
    }
    EXPECT_TRUE(app.DebugList.Lines().empty());
}

TEST_F(SerialLinkTest, ChoosingEveryItemKeepsExactlyOneFlagPerGroup) {
    struct BaudCase {
        int Command;
        std::uint8_t CPelkanTesterApp::*Flag;
        std::uint32_t Baud; //!< what the port is set to
        const char* Line;
    };
    // In this order each step changes the rate and so logs its line; a rate chosen twice in a row
    // logs nothing the second time, as the next test shows with 38400.
    const BaudCase bauds[] = {
        {Baud9600Command, &CPelkanTesterApp::Baud9600, 9600, "Baud rate set at: 9600"},
        {Baud38400Command, &CPelkanTesterApp::Baud38400, 38400, "Baud rate set at: 38400"},
        {Baud19200Command, &CPelkanTesterApp::Baud19200, 19200, "Baud rate set at: 19200"},
    };
    for (const BaudCase& c : bauds) {
        app.DebugList = platform::ListBox{};
        EXPECT_TRUE(app.ChooseSerialMenuItem(c.Command)) << c.Baud;
        EXPECT_EQ(BaudFlagsOn(), 1) << c.Baud;
        EXPECT_EQ(app.*c.Flag, 1) << c.Baud;
        EXPECT_TRUE(app.MainMenu.IsChecked(c.Command)) << c.Baud;
        EXPECT_EQ(app.DebugList.Lines(), std::vector<std::string>{c.Line});
        // A reopening ends with a time-outs event, so the last event is not the one holding the
        // baud rate. Searching backwards finds the newest SetState before those of earlier cases.
        const auto state = std::find_if(serial.Events.rbegin(), serial.Events.rend(),
                                        [](const SerialEvent& e) { return e.kind == SerialEvent::Kind::SetState; });
        ASSERT_NE(state, serial.Events.rend()) << c.Baud;
        EXPECT_EQ(state->settings.baud, c.Baud);
    }
    for (std::size_t i = 0; i < ComCommands.size(); ++i) {
        const int port = static_cast<int>(i) + 1;
        app.DebugList = platform::ListBox{};
        EXPECT_TRUE(app.ChooseSerialMenuItem(ComCommands[i])) << port;
        EXPECT_EQ(ComFlagsOn(), 1) << port;
        EXPECT_EQ(app.ComPortFlags[i], 1) << port;
        EXPECT_EQ(app.SelectedComPort(), port);
        // COM1 is chosen at start, so choosing it again logs nothing.
        const std::vector<std::string> logged =
            port == 1 ? std::vector<std::string>{} : std::vector<std::string>{"COM Port set: COM" + std::to_string(port)};
        EXPECT_EQ(app.DebugList.Lines(), logged);
    }
    for (int command : ComCommands)
        EXPECT_EQ(app.MainMenu.IsChecked(command), command == 32829);
    EXPECT_EQ(serial.Events[serial.Events.size() - 3].path, platform::DefaultComPortPath(30));
}

// Four opens come from one direct call and three choices, while only two lines are logged: the
// second 38400 reopens the port without a new line.
TEST_F(SerialLinkTest, NewChoiceLogsAndSameChoiceOnlyReopens) {
    app.OpenSerialPort();
    app.ChooseSerialMenuItem(32797); // 38400
    app.ChooseSerialMenuItem(32797); // again
    app.ChooseSerialMenuItem(32837); // COM22
    EXPECT_EQ(app.DebugList.Lines(),
              (std::vector<std::string>{"Baud rate set at: 38400", "COM Port set: COM22"}));
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Open), 4); // the start plus one per choice
    EXPECT_EQ(serial.Events.back().kind, SerialEvent::Kind::SetTimeouts);
    EXPECT_EQ(serial.Events[serial.Events.size() - 3].path, Com22);
    // 32838 lies in the gap between COM21 at 32839 and COM22 at 32837, so a lookup by range
    // instead of by item would wrongly accept it.
    EXPECT_FALSE(app.ChooseSerialMenuItem(32838)); // belongs to no item
}

TEST_F(SerialLinkTest, MissingPortLogsTheFailureLinesInOrder) {
    // Errors are keyed by device path, so only COM5's device fails. The choice itself is still
    // logged first, and the state and time-out steps then report their own failures instead of
    // being skipped.
    serial.OpenErrors[Com5] = ENOENT;
    app.ChooseSerialMenuItem(32855); // COM5
    EXPECT_EQ(
        app.DebugList.Lines(),
        (std::vector<std::string>{"COM Port set: COM5", "INVALID_HANDLE_VALUE", "  No such device: " + Com5,
                                  "SetCommState Failed", "SetCommTimeouts Failed"}));
    EXPECT_FALSE(app.Exchange().Serial().IsOpen());
}

TEST_F(SerialLinkTest, OpenFailureHintsName) {
    using Access = std::optional<platform::NodeAccess>;
    struct Case {
        int error;
        Access access;    //!< what the node's entry says, with a refused permission
        std::string hint; // empty: no extra line
    };
    // The dialout advice appears when nothing is known of the node, or when its group is dialout
    // and may read and write, as in 0660. With 0600 the group has no rights, and tty is another
    // group, so those cases are answered with owner, group and mode. EIO gets no hint line.
    const Case cases[] = {
        {EACCES, std::nullopt, "  No permission for " + Com1 + ": add the user to the dialout group"},
        {EACCES, platform::NodeAccess{"root", "dialout", 0660},
         "  No permission for " + Com1 + ": add the user to the dialout group"},
        // The group is not the way in: name who may open the node instead.
        {EACCES, platform::NodeAccess{"root", "root", 0600},
         "  No permission for " + Com1 + ": owner root, group root, mode 0600"},
        {EACCES, platform::NodeAccess{"root", "dialout", 0600},
         "  No permission for " + Com1 + ": owner root, group dialout, mode 0600"},
        {EPERM, platform::NodeAccess{"bench", "tty", 0620},
         "  No permission for " + Com1 + ": owner bench, group tty, mode 0620"},
        {EBUSY, std::nullopt, "  " + Com1 + " is in use by another program"},
        {ENOTTY, std::nullopt, "  " + Com1 + " is not a serial port"},
        {EIO, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        CPelkanTesterApp fresh{ScriptedSystem(clock, serial)};
        serial.OpenErrors[Com1] = c.error;
        // Without this the EBUSY case, which has no node entry, would still see bench, tty and
        // 0620 from the case before it.
        serial.OpenAccess.erase(Com1);
        if (c.access)
            serial.OpenAccess[Com1] = *c.access;
        fresh.OpenSerialPort();
        std::vector<std::string> expected{"INVALID_HANDLE_VALUE"};
        if (!c.hint.empty())
            expected.push_back(c.hint);
        expected.insert(expected.end(), {"SetCommState Failed", "SetCommTimeouts Failed"});
        EXPECT_EQ(fresh.DebugList.Lines(), expected) << c.hint;
    }
}

TEST_F(SerialLinkTest, BaudChoiceOnUsbReopensTheSerialPortAndStaysOnUsb) {
    app.SelectLink(links::LinkKind::Usb);
    app.ChooseSerialMenuItem(32795);
    EXPECT_EQ(app.ActiveLink(), links::LinkKind::Usb);
    EXPECT_TRUE(app.Exchange().Serial().IsOpen());
}

TEST_F(SerialLinkTest, DrainReadsUntilNothingIsLeftThenRestoresTheNormalRecord) {
    app.OpenSerialPort();
    serial.Pending = {1, 2, 3};
    auto readsBefore = serial.CountOf(SerialEvent::Kind::Read);
    auto start = clock.Now();
    app.ClearRecvBuf();
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Read) - readsBefore, 4); // three bytes, then one empty read
    EXPECT_TRUE(serial.Pending.empty());
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(4)); // 1 ms after every read
    // The last event must be the normal record again, or the next exchange would read with the
    // drain's own time-outs.
    EXPECT_EQ(serial.Events.back().timeouts, (platform::CommTimeouts{40, 40, 1000, 40, 40}));
}

// No port was opened, so setting the drain's time-outs fails and is logged. The loop still makes
// one read with its 1 ms pause and ends because nothing came.
TEST_F(SerialLinkTest, DrainWithoutPortLogsAndReturnsAfterOneRead) {
    auto start = clock.Now();
    app.ClearRecvBuf();
    EXPECT_EQ(app.DebugList.Lines(), (std::vector<std::string>{"SetCommTimeouts Failed in ClearRecvBuf"}));
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(1));
}

TEST_F(SerialLinkTest, DrainOfAnInterfaceThatKeepsSendingEnds) {
    // More than the drain may take in a second at one byte per millisecond: the interface never falls silent.
    struct Case {
        const char* name;
        bool stopped;                   //!< the operator pressed Stop before the drain
        std::size_t reads;              //!< reads the drain makes
        std::vector<std::string> lines; //!< what it logs
    };
    // At 1 ms per byte the limit of one second is 1000 reads, leaving 4000 of the 5000 bytes. With
    // Stop already set the drain still makes one read, leaving 4999, and logs nothing.
    const Case cases[] = {
        {"unbroken input", false, 1000, {"Interface kept sending for 1 s: receive buffer not cleared"}},
        {"stop", true, 1, {}},
    };
    for (const Case& c : cases) {
        CPelkanTesterApp fresh{ScriptedSystem(clock, serial)};
        fresh.OpenSerialPort();
        serial.Pending.assign(5000, 0x55);
        fresh.StopRequested = c.stopped;
        const auto readsBefore = serial.CountOf(SerialEvent::Kind::Read);
        fresh.ClearRecvBuf();
        EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Read) - readsBefore, static_cast<int>(c.reads)) << c.name;
        EXPECT_EQ(serial.Pending.size(), 5000 - c.reads) << c.name;
        EXPECT_EQ(fresh.DebugList.Lines(), c.lines) << c.name;
        // Leaving early, by the time limit or by Stop, must also put the normal time-outs back.
        EXPECT_EQ(serial.Events.back().timeouts, (platform::CommTimeouts{40, 40, 1000, 40, 40})) << c.name;
    }
}

TEST_F(SerialLinkTest, OwnTimeoutsForOneExchange) {
    EXPECT_FALSE(app.SetCommTimeouts({40, 40, 5000, 40, 40})); // no port yet
    app.OpenSerialPort();
    EXPECT_TRUE(app.SetCommTimeouts({40, 40, 5000, 40, 40}));
    EXPECT_EQ(serial.Events.back().timeouts.ReadTotalTimeoutConstant, 5000u);
}

} // namespace
