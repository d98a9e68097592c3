/*
 * Drives the dialog's connection handlers against a scripted serial port, a fake HID transport and
 * a virtual clock, so no hardware is needed. A test calls a handler, then compares what the
 * operator would see (menu marks and log lines) with what happened underneath: the active link,
 * the open handles and the bytes written. The fixture starts on RS232 with its port open and one
 * HID device present. Tests that need another starting point build their own app and dialog from
 * the same parts.
 */
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "link/UsbLink.h"
#include "link/UsbFakeTransport.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

// The items these handlers mark, with their marks at start.
std::vector<platform::MenuItem> ConnectionMenus() {
    return {
        {0, "Connection", false, {{ui::CmdRs232, "RS232", true, {}}, {ui::CmdUsb, "USB", false, {}}}},
        {0, "Extra Features", false, {{ui::CmdAutomaticRenumeration, "Automatic Renumeration", true, {}}}}};
}

// Changes its own copy of the system and hands that back. Only the transport's address is stored,
// so the transport must outlive whatever uses the result.
platform::System WithHid(platform::System system, platform::HidTransport& hid) {
    system.hid = &hid;
    return system;
}

class ConnectionTest : public testing::Test {
  protected:
    ConnectionTest() {
        app.MainMenu.Load(ConnectionMenus());
        // Agrees with the mark just loaded for this item; the toggle test relies on flag and mark
        // starting in step.
        app.AutomaticRenumeration = 1;
        app.DestinationAddress = 0xFF;
        app.OpenSerialPort();
        hid.Devices = {{"/dev/hidraw0"}};
    }

    bool Checked(int command) const { return app.MainMenu.IsChecked(command); }
    const Lines& Log() const { return app.DebugList.Lines(); }

    // Declaration order matters: the app is built on the clock, the serial script and the
    // transport, and the dialog on the app. Destruction runs the other way, so nothing is left
    // referring to a dead member.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    FakeHidTransport hid;
    CPelkanTesterApp app{WithHid(ScriptedSystem(clock, serial), hid)};
    CPelkanTesterDlg dlg{app};
};

TEST_F(ConnectionTest, SwitchToRs232ProbesTheInterface) {
    struct Case {
        const char* Name;
        Bytes Reply;
        const char* Line;
        bool Connected;
    };
    // An empty reply stands for an interface that says nothing. The link and the menu marks still
    // move to RS232 then; only the log line and the connected state differ.
    const Case cases[] = {
        {"answers", {0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Switched to RS232", true},
        {"silent", {}, "No RS232 Device Detected", false},
    };
    for (const auto& c : cases) {
        FakeHidTransport caseHid;
        caseHid.Devices = {{"/dev/hidraw0"}};
        ScriptedSerial caseSerial{clock};
        caseSerial.OnRequest = [&c](const Bytes&) { return c.Reply; };
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, caseSerial), caseHid)};
        caseApp.MainMenu.Load(ConnectionMenus());
        caseApp.DestinationAddress = 0x21;
        CPelkanTesterDlg caseDlg{caseApp};
        caseDlg.SwitchToUsb(); // from USB with the interface open
        // Without an interface open here, the count of 0 at the end would prove nothing about its
        // release.
        ASSERT_EQ(caseHid.Live, 1);
        // Drops the line logged by the switch to USB, so that the comparison below sees only what
        // the switch back adds.
        caseApp.DebugList = platform::ListBox{};

        caseDlg.SwitchToRs232();
        EXPECT_EQ(caseApp.ActiveLink(), links::LinkKind::Rs232) << c.Name;
        EXPECT_TRUE(caseApp.MainMenu.IsChecked(ui::CmdRs232)) << c.Name;
        EXPECT_FALSE(caseApp.MainMenu.IsChecked(ui::CmdUsb)) << c.Name;
        EXPECT_EQ(caseApp.DebugList.Lines(), Lines{c.Line}) << c.Name;
        EXPECT_EQ(caseApp.InterfaceConnected(), c.Connected) << c.Name;
        ASSERT_FALSE(caseSerial.Writes().empty()) << c.Name;
        // The last byte is the sum of bytes 1 to 13, here 0x83 plus zeros. The address 0x21 in
        // byte 0 is left out; with it the sum would be 0xA4.
        EXPECT_EQ(caseSerial.Writes()[0], (Bytes{0x21, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83}))
            << c.Name;
        EXPECT_EQ(caseHid.Live, 0) << c.Name << ": the USB interface is released on RS232";
    }
}

TEST_F(ConnectionTest, SwitchToUsbClosesThePortClearsBuffersAndSearches) {
    // A non-zero fill makes the clearing visible; buffers that were zero already would pass
    // without it.
    app.Exchange().RequestBytes().fill(0xAA);
    app.Exchange().ResponseBytes().fill(0xAA);
    dlg.SwitchToUsb();
    EXPECT_EQ(app.ActiveLink(), links::LinkKind::Usb);
    EXPECT_FALSE(app.Exchange().Serial().IsOpen());
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Close), 1);
    EXPECT_TRUE(Checked(ui::CmdUsb));
    EXPECT_FALSE(Checked(ui::CmdRs232));
    EXPECT_TRUE(std::all_of(app.Exchange().RequestBytes().begin(), app.Exchange().RequestBytes().end(), [](auto b) { return b == 0; }));
    // Only response bytes 0 to 15 are checked, as the buffer goes on past them.
    EXPECT_TRUE(std::all_of(app.Exchange().ResponseBytes().begin(), app.Exchange().ResponseBytes().begin() + 16,
                            [](auto b) { return b == 0; }));
    EXPECT_TRUE(app.InterfaceConnected());
    EXPECT_EQ(Log(), Lines{"Switched to USB"});

    // Again: no port left to close, a new search, the same line.
    dlg.SwitchToUsb();
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Close), 1);
    // Two opens but one live handle: the second search released the interface that the first had
    // opened.
    EXPECT_EQ(hid.Opened.size(), 2u);
    EXPECT_EQ(hid.Live, 1);
    EXPECT_EQ(Log(), (Lines{"Switched to USB", "Switched to USB"}));
}

// A port on which only closing fails; the other calls return default results, so a test reaches
// the close without an earlier error.
class RefusingClose final : public platform::SerialLine {
  public:
    base::IoResult SetCommState(const platform::LineSettings&) override { return {}; }
    base::IoResult SetCommTimeouts(const platform::CommTimeouts&) override { return {}; }
    base::IoResult Read(std::span<std::uint8_t>) override { return {}; }
    base::IoResult Write(std::span<const std::uint8_t>) override { return {}; }
    void DiscardInput() override {}
    base::IoResult Close() override { return base::IoResult::Failed(5); }
};

class RefusingCloseOpener final : public platform::SerialOpener {
  public:
    platform::SerialOpenResult Open(const std::string&) override {
        return {std::make_unique<RefusingClose>(), {}, {}};
    }
};

TEST_F(ConnectionTest, SwitchToUsbGoesOnWhenThePortWillNotClose) {
    RefusingCloseOpener opener;
    platform::System system = WithHid(ScriptedSystem(clock, serial), hid);
    // Replaces the scripted opener before the app is built from this system. The opener is
    // declared ahead of the app and so outlives it.
    system.serial = &opener;
    CPelkanTesterApp caseApp{system};
    caseApp.MainMenu.Load(ConnectionMenus());
    CPelkanTesterDlg caseDlg{caseApp};
    caseApp.OpenSerialPort();
    // Shows that opening logged nothing, so both lines expected below come from the switch.
    ASSERT_TRUE(caseApp.DebugList.Lines().empty());

    caseDlg.SwitchToUsb();
    EXPECT_EQ(caseApp.DebugList.Lines(), (Lines{"Close handle failed", "Switched to USB"}));
    // The port counts as closed even though the close reported an error, so a refusal can't hold
    // the app on RS232.
    EXPECT_FALSE(caseApp.Exchange().Serial().IsOpen());
    EXPECT_EQ(caseApp.ActiveLink(), links::LinkKind::Usb);
}

TEST_F(ConnectionTest, UsbWithoutInterfaceThenSend) {
    // Each pass gets its own transport with no devices, leaving the fixture's transport, which has
    // one, out of the search.
    for (std::uint8_t automatic : {1, 0}) {
        FakeHidTransport empty;
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), empty)};
        caseApp.MainMenu.Load(ConnectionMenus());
        caseApp.AutomaticRenumeration = automatic;
        CPelkanTesterDlg caseDlg{caseApp};

        caseDlg.SwitchToUsb();
        EXPECT_TRUE(caseApp.MainMenu.IsChecked(ui::CmdUsb));
        EXPECT_EQ(caseApp.ActiveLink(), links::LinkKind::Usb);
        EXPECT_FALSE(caseApp.InterfaceConnected());
        EXPECT_EQ(caseApp.DebugList.Lines(), Lines{"No USB Interface Detected"});

        // The interface turns up; only automatic renumeration finds it on its own.
        empty.Devices = {{"/dev/hidraw0"}};
        // Parentheses matter here: sixteen bytes of 0x40. Braces would make a list of two bytes,
        // 16 and 0x40.
        empty.Reads.push_back({base::IoStatus::Ok, HidBytes(16, 0x40)});
        caseApp.SendRequest();
        caseApp.ReadResponse();
        if (automatic) {
            EXPECT_TRUE(caseApp.InterfaceConnected());
            EXPECT_EQ(empty.Writes.size(), 1u);
            EXPECT_EQ(caseApp.Response(0), 0x40);
            // The log still holds only the line from the failed switch: finding the interface
            // during the send adds none.
            EXPECT_EQ(caseApp.DebugList.Lines(), Lines{"No USB Interface Detected"});
        } else {
            // With the flag at 0 the send doesn't even try to open the device that is now present;
            // it logs two lines instead.
            EXPECT_TRUE(empty.Opened.empty());
            EXPECT_EQ(caseApp.DebugList.Lines(),
                      (Lines{"No USB Interface Detected", "Could Not Connect Thru", "   USB Interface"}));
        }
    }
}

TEST_F(ConnectionTest, ManualRenumerateOnRs232OnlyExplains) {
    // This is a copy taken beforehand, so the comparison at the end shows that the handler left
    // the request bytes alone.
    const auto request = app.Exchange().RequestBytes();
    dlg.ManualRenumerate();
    EXPECT_EQ(Log(), (Lines{"Only supported with", "USB connections"}));
    EXPECT_TRUE(hid.Opened.empty());
    EXPECT_EQ(app.ActiveLink(), links::LinkKind::Rs232);
    EXPECT_EQ(app.Exchange().RequestBytes(), request);
}

TEST_F(ConnectionTest, ManualRenumerateOnUsbLogsOneLineFoundOrNot) {
    dlg.SwitchToUsb();
    // Absent comes first, while the interface from the switch is still open. The live count must
    // drop from 1 to 0 even though the search finds nothing, then return to 1 once the device is
    // back.
    for (bool present : {false, true}) {
        hid.Devices = present ? std::vector<FakeHidTransport::Device>{{"/dev/hidraw0"}}
                              : std::vector<FakeHidTransport::Device>{};
        app.DebugList = platform::ListBox{};
        dlg.ManualRenumerate();
        // The line is the same in both cases, so only the connected state and the live count tell
        // whether the search succeeded.
        EXPECT_EQ(Log(), Lines{"Manually Renumerating"}) << present;
        EXPECT_EQ(app.InterfaceConnected(), present);
        EXPECT_EQ(hid.Live, present ? 1 : 0);
    }
}

// Two toggles take the flag from 1 to 0 and back, with the mark following each time and nothing
// logged.
TEST_F(ConnectionTest, AutomaticRenumerationTogglesWithItsMark) {
    ASSERT_TRUE(Checked(ui::CmdAutomaticRenumeration));
    dlg.ToggleAutomaticRenumeration();
    EXPECT_EQ(app.AutomaticRenumeration, 0);
    EXPECT_FALSE(Checked(ui::CmdAutomaticRenumeration));
    dlg.ToggleAutomaticRenumeration();
    EXPECT_EQ(app.AutomaticRenumeration, 1);
    EXPECT_TRUE(Checked(ui::CmdAutomaticRenumeration));
    EXPECT_TRUE(Log().empty());
}

} // namespace
