#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "link/UsbFakeTransport.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/CustomMsgDlg.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

platform::System WithHid(platform::System system, platform::HidTransport& hid) {
    system.hid = &hid;
    return system;
}

// The reply a well-behaved interface gives: 14 bytes whose first is never 00.
Bytes SerialReply(std::uint8_t tag) {
    return {0x41, tag, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
}

// The edit of frame byte k in a row, as the operator finds them in the pane: row 2 steps over 1037, the first
// row's button.
int RowEdit(int row, int k) {
    switch (row) {
    case 1:
        return 1016 + k;
    case 2:
        return k < 5 ? 1032 + k : 1033 + k;
    default:
        return 1049 + k;
    }
}

class CustomMsgTest : public testing::Test {
  protected:
    CustomMsgTest() {
        app.MainMenu.Load(
            {{0,
              "View",
              false,
              {{ui::CmdCustomMessages, "Custom Messages", false, {}},
               {ui::CmdEidSidMessages, "EID/SID Messages", false, {}}}},
             {0,
              "Extra Features",
              false,
              {{ui::CmdDisableChecksum1, "Disable Checksum Generation for Message 1", false, {}},
               {ui::CmdDisableChecksum2, "Disable CheckSum Generation for Message 2", false, {}},
               {ui::CmdDisableChecksum3, "Disable CheckSum Generation for Message 3", false, {}}}}});
        app.DestinationAddress = 0xFF;
        app.AutomaticRenumeration = 1;
        app.OpenSerialPort();
        hid.Devices = {{"/dev/hidraw0"}};
        pane().OnInitDialog();
    }

    CustomMsgDlg& pane() { return dlg.CustomMsgPane; }

    void TypeRow(int row, const std::vector<std::string>& texts) {
        for (std::size_t k = 0; k < texts.size(); ++k)
            pane().Texts.TypeText(RowEdit(row, static_cast<int>(k)), texts[k]);
    }
    std::string Edit(int row, int k) const { return dlg.CustomMsgPane.Texts.GetWindowText(RowEdit(row, k)); }
    void Click(int control) { ASSERT_TRUE(pane().OnCommand(control)) << control; }
    const Lines& Received() const { return dlg.CustomMsgPane.ReceivedList.Lines(); }

    void UseUsb() {
        app.SelectLink(links::LinkKind::Usb);
    }

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    FakeHidTransport hid;
    CPelkanTesterApp app{WithHid(ScriptedSystem(clock, serial), hid)};
    CPelkanTesterDlg dlg{app};
};

TEST_F(CustomMsgTest, StartsWithTheDelayFieldAndRoutesItsButtons) {
    EXPECT_EQ(pane().Texts.GetWindowText(ui::IdCustomDelay), "100");
    EXPECT_EQ(pane().ResponseIndex, -1);
    for (int control : {1006, 1031, 1016, 1032, 1065})
        EXPECT_FALSE(pane().OnCommand(control)) << control;
    EXPECT_TRUE(Received().empty());
}

// Each row reads its own fifteen edits (row 2 steps over 1037), sends them with the checksum written back,
// and lists the request and the reply; only row 1 starts the "Next Response" count.
TEST_F(CustomMsgTest, EachRowSendsItsOwnBytes) {
    struct Case {
        int Row;
        int Button;
        std::int32_t ResponseIndexAfter;
    };
    const Case cases[] = {{2, 1048, -1}, {3, 1064, -1}, {1, 1037, 1}};
    serial.OnRequest = [](const Bytes& request) { return SerialReply(request[1]); };
    for (const Case& c : cases) {
        const std::uint8_t tag = static_cast<std::uint8_t>(0x10 * c.Row);
        TypeRow(c.Row, {"21", std::to_string(c.Row * 10), "05", "68", "6a", "", "", "", "", "", "", "", "",
                        "0", "zz"});
        const std::size_t writesBefore = serial.Writes().size();
        const std::size_t linesBefore = Received().size();
        Click(c.Button);

        const Bytes expected{0x21, tag, 0x05, 0x68, 0x6A,
                             0,    0,   0,    0,    0,
                             0,    0,   0,    0,    static_cast<std::uint8_t>(tag + 0x05 + 0x68 + 0x6A)};
        ASSERT_EQ(serial.Writes().size(), writesBefore + 1) << "row " << c.Row;
        EXPECT_EQ(serial.Writes().back(), expected) << "row " << c.Row;
        EXPECT_EQ(Edit(c.Row, 14), FormatHexByte(expected[14])) << "row " << c.Row;
        EXPECT_EQ(Edit(c.Row, 13), "0") << "only the fifteenth edit is rewritten";
        const Lines tail(Received().begin() + static_cast<long>(linesBefore), Received().end());
        const std::string tagText = FormatHexByte(tag);
        EXPECT_EQ(
            tail,
            (Lines{"Request Message",
                   " 21 " + tagText + " 05 68 6A 00 00 00 00 00 00 00 00 00 " + FormatHexByte(expected[14]),
                   "Received Message", " 41 " + tagText + " 02 03 04 05 06 07 08 09 0A 0B 0C 0D"}))
            << "row " << c.Row;
        EXPECT_EQ(pane().ResponseIndex, c.ResponseIndexAfter) << "row " << c.Row;
    }
    EXPECT_TRUE(app.DebugList.Lines().empty());
}

// A message whose byte 14 ends up 00 never goes out: an all-empty row, or bytes 1 to 13 summing to 256 (byte
// 0 is not in the sum).
TEST_F(CustomMsgTest, MessageWithChecksumZeroIsNotSent) {
    struct Case {
        const char* Name;
        std::vector<std::string> Typed;
    };
    const Case cases[] = {
        {"all empty", {}},
        {"80 80 after a non-zero byte 0", {"12", "80", "80"}},
    };
    for (const Case& c : cases) {
        CustomMsgDlg fresh{app};
        fresh.OnInitDialog();
        for (std::size_t k = 0; k < c.Typed.size(); ++k)
            fresh.Texts.TypeText(RowEdit(1, static_cast<int>(k)), c.Typed[k]);
        const auto sleptBefore = clock.TotalSlept();
        fresh.SendCustomMessage(1);
        EXPECT_EQ(fresh.Texts.GetWindowText(1030), "00") << c.Name;
        EXPECT_EQ(fresh.ReceivedList.Lines(), Lines{"No Message Sent"}) << c.Name;
        EXPECT_EQ(fresh.ResponseIndex, 1) << c.Name << ": row 1 counts even when nothing goes out";
        EXPECT_EQ(clock.TotalSlept(), sleptBefore) << c.Name << ": no pause for a message not sent";
    }
    EXPECT_TRUE(serial.Writes().empty());
}

// Typed bytes keep their low eight bits, whatever the case of the letters.
TEST_F(CustomMsgTest, TypedBytesKeepTheirLowEightBits) {
    TypeRow(1, {"1FF", "a5", "A5", "100", "ff", "", "", "", "", "", "", "", "", "", ""});
    Click(ui::IdSendMessage1);
    ASSERT_EQ(serial.Writes().size(), 1u);
    const Bytes sent = serial.Writes()[0];
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), (Bytes{0xFF, 0xA5, 0xA5, 0x00, 0xFF}));
    EXPECT_EQ(sent[14], 0x49); // A5 + A5 + FF
    EXPECT_EQ(Received()[1], " FF A5 A5 00 FF 00 00 00 00 00 00 00 00 00 49");
}

// The checksum menu items: a disabled row sends its fifteenth edit as typed and leaves the text alone; an
// empty one sends nothing. The bad-checksum option lowers a generated checksum only.
TEST_F(CustomMsgTest, ChecksumFromTheEditWhenGenerationIsDisabled) {
    struct Case {
        const char* Name;
        int DisabledRow; //!< 0: none
        std::uint8_t BadChecksum;
        std::string Typed14;
        bool Sent;
        std::uint8_t Byte14;
        std::string Edit14After;
    };
    const Case cases[] = {
        {"generated", 0, 0, "5a", true, 0x07, "07"},
        {"generated, bad checksum on", 0, 1, "5a", true, 0x06, "06"},
        {"disabled row 2", 2, 0, "5a", true, 0x5A, "5a"},
        {"disabled row 2, bad checksum on", 2, 1, "5a", true, 0x5A, "5a"},
        {"disabled row 2, empty", 2, 0, "", false, 0, ""},
        {"another row disabled", 3, 0, "5a", true, 0x07, "07"},
    };
    for (const Case& c : cases) {
        platform::VirtualClock caseClock;
        ScriptedSerial caseSerial{caseClock};
        caseSerial.OnRequest = [](const Bytes&) { return SerialReply(0x01); };
        FakeHidTransport caseHid;
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(caseClock, caseSerial), caseHid)};
        caseApp.MainMenu.Load(app.MainMenu.Items());
        caseApp.OpenSerialPort();
        caseApp.BadChecksum = c.BadChecksum;
        CPelkanTesterDlg caseDlg{caseApp};
        CustomMsgDlg& casePane = caseDlg.CustomMsgPane;
        if (c.DisabledRow != 0)
            caseDlg.ToggleDisableChecksum(c.DisabledRow);
        casePane.Texts.TypeText(RowEdit(2, 0), "33");
        casePane.Texts.TypeText(RowEdit(2, 1), "03");
        casePane.Texts.TypeText(RowEdit(2, 2), "04");
        casePane.Texts.TypeText(RowEdit(2, 14), c.Typed14);

        ASSERT_TRUE(casePane.OnCommand(ui::IdSendMessage2));
        EXPECT_EQ(casePane.Texts.GetWindowText(RowEdit(2, 14)), c.Edit14After) << c.Name;
        if (c.Sent) {
            ASSERT_EQ(caseSerial.Writes().size(), 1u) << c.Name;
            EXPECT_EQ(caseSerial.Writes()[0],
                      (Bytes{0x33, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.Byte14}))
                << c.Name;
        } else {
            EXPECT_TRUE(caseSerial.Writes().empty()) << c.Name;
            EXPECT_EQ(casePane.ReceivedList.Lines(), Lines{"No Message Sent"}) << c.Name;
        }
    }
}

// Three items, one per row: each flips its own check mark and flag, from the check mark's state.
TEST_F(CustomMsgTest, DisableChecksumItemsFlipTheirOwnRow) {
    const int commands[] = {ui::CmdDisableChecksum1, ui::CmdDisableChecksum2, ui::CmdDisableChecksum3};
    for (int row = 1; row <= 3; ++row) {
        dlg.ToggleDisableChecksum(row);
        for (int other = 1; other <= 3; ++other) {
            const bool on = other <= row;
            EXPECT_EQ(app.MainMenu.IsChecked(commands[other - 1]), on) << "after row " << row;
            EXPECT_EQ(app.DisableChecksum[static_cast<std::size_t>(other - 1)], on ? 1 : 0)
                << "after row " << row;
        }
    }
    dlg.ToggleDisableChecksum(2);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdDisableChecksum2));
    EXPECT_EQ(app.DisableChecksum, (std::array<std::uint8_t, 3>{1, 0, 1}));

    // The flag follows the mark: a mark set elsewhere is cleared, and the flag with it.
    app.MainMenu.CheckMenuItem(ui::CmdDisableChecksum2, platform::MenuChecked);
    dlg.ToggleDisableChecksum(2);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdDisableChecksum2));
    EXPECT_EQ(app.DisableChecksum[1], 0);

    dlg.ToggleDisableChecksum(0);
    dlg.ToggleDisableChecksum(4);
    EXPECT_EQ(app.DisableChecksum, (std::array<std::uint8_t, 3>{1, 0, 1}));
}

// The pause comes after the request is listed and before it goes out, on the app's clock.
TEST_F(CustomMsgTest, DelayBeforeTheSend) {
    struct Case {
        const char* Typed;
        long long PauseMs;
        bool CappedLine;
    };
    const Case cases[] = {
        {"0", 0, false},        {"", 0, false},           {"100", 100, false},
        {"2500", 2500, false},  {"-5", 0, false},         {"60000", 60000, false},
        {"60001", 60000, true}, {"4000000000", 0, false}, {"2000000000", 60000, true},
    };
    for (const Case& c : cases) {
        platform::VirtualClock caseClock;
        ScriptedSerial caseSerial{caseClock};
        std::vector<platform::TimePoint> writesAt;
        caseSerial.OnRequest = [&](const Bytes&) {
            writesAt.push_back(caseClock.Now());
            return SerialReply(0x02);
        };
        FakeHidTransport caseHid;
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(caseClock, caseSerial), caseHid)};
        caseApp.OpenSerialPort();
        CustomMsgDlg casePane{caseApp};
        casePane.OnInitDialog();
        casePane.Texts.TypeText(ui::IdCustomDelay, c.Typed);
        casePane.Texts.TypeText(RowEdit(3, 1), "02");
        std::vector<platform::TimePoint> listedAt;
        casePane.ReceivedList.SetListener([&](const platform::ListBoxEvent& e) {
            if (e.kind == platform::ListBoxEvent::Kind::Inserted && e.text == "Request Message")
                listedAt.push_back(caseClock.Now());
        });

        casePane.SendCustomMessage(3);
        ASSERT_EQ(listedAt.size(), 1u) << c.Typed;
        ASSERT_EQ(writesAt.size(), 1u) << c.Typed;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(writesAt[0] - listedAt[0]).count(),
                  c.PauseMs)
            << c.Typed;
        const Lines capped{"Delay capped at 60000 ms"};
        EXPECT_EQ(caseApp.DebugList.Lines(), c.CappedLine ? capped : Lines{}) << c.Typed;
    }
}

TEST_F(CustomMsgTest, AStopDuringTheDelayLeavesTheMessageUnsent) {
    pane().Texts.TypeText(ui::IdCustomDelay, "60000");
    TypeRow(1, {"", "02"});
    // The operator presses Stop as the pause begins.
    pane().ReceivedList.SetListener([this](const platform::ListBoxEvent& e) {
        if (e.kind == platform::ListBoxEvent::Kind::Inserted && e.text == "Request Message")
            app.StopRequested = true;
    });
    EXPECT_TRUE(CustomMsgDlg::IsStoppable(ui::IdSendMessage1));
    EXPECT_FALSE(CustomMsgDlg::IsStoppable(ui::IdNextResponse));
    const auto writesBefore = serial.Writes().size();

    Click(ui::IdSendMessage1);
    EXPECT_EQ(serial.Writes().size(), writesBefore);
    EXPECT_EQ(clock.TotalSlept(), std::chrono::milliseconds(0));
    EXPECT_EQ(Received(),
              (Lines{"Request Message", " 00 02 00 00 00 00 00 00 00 00 00 00 00 00 02", "No Message Sent"}));
    EXPECT_EQ(app.DebugList.Lines(), Lines{"Stopped by operator"});
    EXPECT_TRUE(app.CommandStopped);
}

TEST_F(CustomMsgTest, HexLineHasALeadingBlankAndTwoUpperCaseDigitsPerByte) {
    const std::array<std::uint8_t, 5> buffer{0x02, 0xA3, 0xC6, 0x0f, 0x80};
    struct Case {
        links::LinkKind Link;
        int Count;
        const char* Line;
    };
    const Case cases[] = {
        {links::LinkKind::Rs232, 3, " 02 A3 C6"},
        {links::LinkKind::Usb, 3, " A3 C6 0F"},    // frame byte 0 sits after the report ID
        {links::LinkKind::Usb, 9, " A3 C6 0F 80"}, // never past the buffer
        {links::LinkKind::Rs232, 0, ""},
    };
    for (const Case& c : cases) {
        app.SelectLink(c.Link);
        // The pane is handed the frame from frame byte 0, as the exchange lends it.
        pane().AddHexLine(std::span(buffer).subspan(static_cast<std::size_t>(app.Link().FrameOffset())), c.Count);
        EXPECT_EQ(Received().back(), c.Line);
    }
    EXPECT_EQ(pane().ReceivedList.GetCurSel(), -1);
}

// On RS232 further replies are read from the port as they come, without a request.
TEST_F(CustomMsgTest, NextResponseOnRs232ReadsTheFollowingReplies) {
    pane().NextResponse();
    EXPECT_EQ(Received(), Lines{"No Next Message Available"});

    serial.OnRequest = [](const Bytes&) { return SerialReply(0x01); };
    TypeRow(2, {"", "01"});
    Click(ui::IdSendMessage2);
    Click(ui::IdNextResponse);
    EXPECT_EQ(Received().back(), "No Next Message Available") << "row 2 does not start the count";

    // Row 1's message brings three replies and the start of a fourth.
    serial.OnRequest = [](const Bytes&) {
        Bytes replies = SerialReply(0x01);
        for (std::uint8_t tag : {0x02, 0x03}) {
            Bytes next = SerialReply(tag);
            replies.insert(replies.end(), next.begin(), next.end());
        }
        replies.insert(replies.end(), {0x41, 0x04, 0x05}); // a cut-off fourth reply
        return replies;
    };
    TypeRow(1, {"", "01"});
    Click(ui::IdSendMessage1); // takes the first reply
    const std::size_t linesBefore = Received().size();
    std::vector<std::pair<std::string, Bytes>> traced;
    app.FrameTracer = [&traced](const CPelkanTesterApp::FrameTraceEvent& e) {
        traced.emplace_back(std::string(e.Link) + (e.IsRequest ? " request" : " reply"),
                            Bytes(e.Bytes.begin(), e.Bytes.end()));
    };
    for (int press = 0; press < 3; ++press)
        Click(ui::IdNextResponse);
    // Each further reply is traced like any other, the cut-off one as far as it came.
    EXPECT_EQ(traced, (std::vector<std::pair<std::string, Bytes>>{
                          {"RS232 reply", {0x41, 0x02, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                           0x0C, 0x0D}},
                          {"RS232 reply", {0x41, 0x03, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                           0x0C, 0x0D}},
                          {"RS232 reply", {0x41, 0x04, 0x05}}}));
    EXPECT_EQ(app.LastReplyRead(), (Bytes{0x41, 0x04, 0x05}));
    const Lines tail(Received().begin() + static_cast<long>(linesBefore), Received().end());
    EXPECT_EQ(tail, (Lines{" 41 02 02 03 04 05 06 07 08 09 0A 0B 0C 0D",
                           " 41 03 02 03 04 05 06 07 08 09 0A 0B 0C 0D", "No Remaining Messages"}));
    EXPECT_EQ(serial.Writes().size(), 2u) << "nothing is sent for a further reply on RS232";
    EXPECT_EQ(pane().ResponseIndex, 4);
    ASSERT_EQ(serial.Events.back().kind, SerialEvent::Kind::Read);
    EXPECT_EQ(serial.Events.back().requested, 14u);
}

class CustomMsgUsbTest : public CustomMsgTest {
  protected:
    CustomMsgUsbTest() { UseUsb(); }

    // The interface's input report: 16 frame bytes, no report ID.
    static FakeHidRead Report(std::uint8_t first, std::uint8_t last) {
        HidBytes report(16, 0x00);
        report[0] = first;
        report[1] = 0x11;
        report[15] = last;
        return {base::IoStatus::Ok, report};
    }
};

// On USB the request goes out as a report and the reply line carries 16 frame bytes; the interface is
// searched for before every message, open or not.
TEST_F(CustomMsgUsbTest, SendsAReportAndShowsSixteenReplyBytes) {
    hid.Reads = {Report(0x41, 0x7E), Report(0x41, 0x7F)};
    TypeRow(1, {"fe", "02", "05"});
    Click(ui::IdSendMessage1);
    Click(ui::IdSendMessage1);

    EXPECT_EQ(hid.Opened.size(), 2u);
    EXPECT_EQ(hid.Live, 1);
    ASSERT_EQ(hid.Writes.size(), 2u);
    EXPECT_EQ(hid.Writes[0], (HidBytes{0x00, 0xFE, 0x02, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07}));
    EXPECT_EQ(Received(), (Lines{"Request Message", " FE 02 05 00 00 00 00 00 00 00 00 00 00 00 07",
                                 "Received Message", " 41 11 00 00 00 00 00 00 00 00 00 00 00 00 00 7E",
                                 "Request Message", " FE 02 05 00 00 00 00 00 00 00 00 00 00 00 07",
                                 "Received Message", " 41 11 00 00 00 00 00 00 00 00 00 00 00 00 00 7F"}));
}

// Without automatic renumeration nothing searches: the link logs that it could not send, and the reply shows
// as cleared, its sixteenth byte being what the last report left there.
TEST_F(CustomMsgUsbTest, WithoutTheInterfaceTheReplyShowsAsCleared) {
    app.Exchange().ResponseBytes()[16] = 0x5C;
    app.AutomaticRenumeration = 0;
    TypeRow(3, {"", "02"});
    Click(ui::IdSendMessage3);
    EXPECT_TRUE(hid.Opened.empty());
    EXPECT_EQ(app.DebugList.Lines(), (Lines{"Could Not Connect Thru", "   USB Interface"}));
    EXPECT_EQ(Received().back(), " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5C");
}

// After a row-1 message, seven presses ask for stored replies F2 to F8; the eighth does nothing.
TEST_F(CustomMsgUsbTest, NextResponseAsksForStoredRepliesUpToTheEighth) {
    app.DestinationAddress = 0x07;
    hid.Reads.push_back(Report(0x41, 0x00));
    TypeRow(1, {"07", "02"});
    Click(ui::IdSendMessage1);
    for (std::uint8_t n = 2; n <= 8; ++n)
        hid.Reads.push_back(n == 5 ? Report(0x00, 0x00) : Report(static_cast<std::uint8_t>(0x40 + n), 0x00));

    const std::size_t linesBefore = Received().size();
    for (int press = 0; press < 8; ++press)
        Click(ui::IdNextResponse);

    ASSERT_EQ(hid.Writes.size(), 8u);
    for (std::uint8_t n = 2; n <= 8; ++n) {
        const std::uint8_t command = static_cast<std::uint8_t>(0xF0 + n);
        const HidBytes expected{
            0x00, 0x07, command, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF,    0,    0,    0,    0,    static_cast<std::uint8_t>(command + 8 * 0xFF)};
        EXPECT_EQ(hid.Writes[n - 1], expected) << "press " << (n - 1);
    }
    const Lines tail(Received().begin() + static_cast<long>(linesBefore), Received().end());
    EXPECT_EQ(
        tail,
        (Lines{" 42 11 00 00 00 00 00 00 00 00 00 00 00 00", " 43 11 00 00 00 00 00 00 00 00 00 00 00 00",
               " 44 11 00 00 00 00 00 00 00 00 00 00 00 00", "No Remaining Messages",
               " 46 11 00 00 00 00 00 00 00 00 00 00 00 00", " 47 11 00 00 00 00 00 00 00 00 00 00 00 00",
               " 48 11 00 00 00 00 00 00 00 00 00 00 00 00"}));
    EXPECT_EQ(pane().ResponseIndex, 8);

    // A new row-1 message starts the count again.
    hid.Reads = {Report(0x41, 0x00), Report(0x49, 0x00)};
    Click(ui::IdSendMessage1);
    Click(ui::IdNextResponse);
    EXPECT_EQ(hid.Writes.back()[2], 0xF2);
}

// The check mark and the shown flag flip each from its own state; the EID/SID item is independent.
TEST_F(CustomMsgTest, ViewItemShowsAndHidesThePane) {
    std::vector<bool> heard;
    pane().SetShownListener([&](bool shown) { heard.push_back(shown); });

    dlg.ToggleCustomMessagesPane();
    EXPECT_TRUE(pane().Shown());
    EXPECT_EQ(dlg.CustomPaneShown, 1);
    EXPECT_TRUE(app.MainMenu.IsChecked(ui::CmdCustomMessages));
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdEidSidMessages));
    EXPECT_FALSE(dlg.EidSidPane.Shown());

    dlg.ToggleCustomMessagesPane();
    EXPECT_FALSE(pane().Shown());
    EXPECT_EQ(dlg.CustomPaneShown, 0);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdCustomMessages));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // A mark out of step stays out of step: the pane follows its own flag.
    app.MainMenu.CheckMenuItem(ui::CmdCustomMessages, platform::MenuChecked);
    dlg.ToggleCustomMessagesPane();
    EXPECT_TRUE(pane().Shown());
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdCustomMessages));
}

} // namespace
