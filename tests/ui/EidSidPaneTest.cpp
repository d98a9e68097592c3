/*
 * Drives the EID/SID pane of the tester dialog and compares the requests it sends, byte for byte,
 * with expected 15-byte frames. The fixture builds the whole app on a scripted serial port and a
 * fake HID transport, so a button press runs through the pane and the app's link down to a
 * recorded write. Tests press buttons through OnCommand or call ToggleFunctional, then read
 * captions, writes and menu marks. The write log grows until a test clears it, so tests that press
 * several times clear it between rounds. The last test checks the dialog templates against the
 * control numbers in use.
 */
#include "app/PelkanTesterApp.h"
#include "link/UsbFakeTransport.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/CustomEIDSIDMsgDlg.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Frame bytes 0 to 13 as the tables give them, with the checksum computed here as the interface checks it.
Bytes Frame(std::vector<std::uint8_t> bytes, int lowered = 0) {
    // Short lists are padded with zeros up to byte 13, so a test writes only the leading bytes
    // that matter.
    bytes.resize(14, 0x00);
    std::uint8_t sum = 0;
    // The sum starts at byte 1, so the destination in byte 0 does not count and the same request
    // to FF or 07 ends in the same checksum. For A3 C6 CB 33 F1 the sum is 358 hex, of which 58 is
    // kept.
    for (std::size_t k = 1; k < 14; ++k)
        sum = static_cast<std::uint8_t>(sum + bytes[k]);
    // A lowered of 1 gives the checksum expected under the bad-checksum option, 57 instead of 58.
    bytes.push_back(static_cast<std::uint8_t>(sum - lowered));
    return bytes;
}

// Takes the system by value and returns the changed copy. Only a pointer to the transport is
// stored, so the transport has to outlive the app built from it.
platform::System WithHid(platform::System system, platform::HidTransport& hid) {
    system.hid = &hid;
    return system;
}

class EidSidTest : public testing::Test {
  protected:
    EidSidTest() {
        app.MainMenu.Load({{0,
                            "View",
                            false,
                            {{ui::CmdCustomMessages, "Custom Messages", false, {}},
                             {ui::CmdEidSidMessages, "EID/SID Messages", false, {}}}}});
        app.DestinationAddress = 0xFF;
        app.AutomaticRenumeration = 1;
        app.OpenSerialPort();
        // Runs for each request as it is written, so it catches the caption at the moment of
        // sending, which a check after the press could not tell apart from a later change. It then
        // answers with a 14-byte reply.
        serial.OnRequest = [this](const Bytes&) {
            captionsAtSend.push_back(pane().Texts.GetWindowText(ui::IdFunctional));
            return Bytes{0x40, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        };
        pane().OnInitDialog();
    }

    CustomEIDSIDMsgDlg& pane() { return dlg.EidSidPane; }
    std::vector<Bytes> Sent() const { return serial.Writes(); }

    // Members are built in this order and destroyed in reverse. The app takes the clock, the port
    // and the transport, and the dialog takes the app, so each must stay below what it uses.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    FakeHidTransport hid;
    CPelkanTesterApp app{WithHid(ScriptedSystem(clock, serial), hid)};
    CPelkanTesterDlg dlg{app};
    std::vector<std::string> captionsAtSend;
};

TEST_F(EidSidTest, StartsWithTheTemplateCaptions) {
    EXPECT_EQ(pane().Texts.GetWindowText(1032), "Enable Functional EID 18DB33F1");
    EXPECT_EQ(pane().Texts.GetWindowText(1036), "Enable Custom EID Address");
    EXPECT_EQ(pane().Texts.GetWindowText(1037), "Enable Custom Mask and Filter");
    EXPECT_EQ(pane().Texts.GetWindowText(1038), "Enable Custom SID Address");
    EXPECT_EQ(pane().Texts.GetWindowText(1039), "Enable Custom Mask and Filter");
    // OnCommand returns false for a number that is not one of the pane's buttons, edit boxes such
    // as 1006 and 1011 included.
    for (int control : {1006, 1011, 1031, 1040})
        EXPECT_FALSE(pane().OnCommand(control)) << control;
    // Also shows that opening the port and initialising the pane in the fixture send nothing by
    // themselves.
    EXPECT_TRUE(Sent().empty());
}

// The caption names the pair the press sends and flips before anything goes out. The mask-and-filter request
// of the 29-bit pair goes to every interface (FF), whatever the destination address.
TEST_F(EidSidTest, FunctionalButtonAlternatesThePairs) {
    for (std::uint8_t destination : {std::uint8_t{0xFF}, std::uint8_t{0x07}}) {
        // Both logs are emptied for each destination, so the comparisons below see only the four
        // requests of this round.
        serial.Events.clear();
        captionsAtSend.clear();
        app.DestinationAddress = destination;
        pane().OnInitDialog();

        ASSERT_TRUE(pane().OnCommand(ui::IdFunctional));
        EXPECT_EQ(pane().Texts.GetWindowText(1032), "Enable Functional SID 7DF");
        ASSERT_TRUE(pane().OnCommand(ui::IdFunctional));
        EXPECT_EQ(pane().Texts.GetWindowText(1032), "Enable Functional EID 18DB33F1");

        // Each press sends an address request and then a mask-and-filter request: A3 and A7 for 29
        // bits, A2 and A6 for 11 bits. Addresses are packed from the top bit: 7DF gives FB (7DF
        // shifted right by 3) and E0 (the low three bits, 111, moved to the top of the next byte).
        const std::vector<Bytes> expected{
            Frame({destination, 0xA3, 0xC6, 0xCB, 0x33, 0xF1}),
            Frame({0xFF, 0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00}),
            Frame({destination, 0xA2, 0xFB, 0xE0}),
            Frame({destination, 0xA6, 0xFC, 0x00, 0xFC, 0x00}),
        };
        EXPECT_EQ(Sent(), expected) << "destination " << int{destination};
        // One entry per request, two per press. The first entry already reads SID although the
        // 29-bit pair is going out, which proves the flip comes before the first send.
        EXPECT_EQ(captionsAtSend, (std::vector<std::string>{
                                      "Enable Functional SID 7DF", "Enable Functional SID 7DF",
                                      "Enable Functional EID 18DB33F1", "Enable Functional EID 18DB33F1"}));
    }
    // The checksums an interface expects for these four requests.
    const std::vector<Bytes> sent = Sent();
    // Holds only the round with destination 07, as the log was cleared at its start. The checksums
    // would be the same for FF because byte 0 is not summed.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0][14], 0x58);
    EXPECT_EQ(sent[1][14], 0x09);
    EXPECT_EQ(sent[2][14], 0x7D);
    EXPECT_EQ(sent[3][14], 0x9E);
    EXPECT_TRUE(app.DebugList.Lines().empty()) << "the pane shows nothing";
}

// Any caption but the 29-bit one (case counts) sends the 11-bit pair.
TEST_F(EidSidTest, AnyOtherCaptionSendsTheElevenBitPair) {
    // The caption itself is the state that picks the pair. Changing its text is enough to change
    // what the next press sends, so captions cannot be reworded on their own.
    pane().Texts.SetWindowText(ui::IdFunctional, "enable functional eid 18db33f1");
    pane().ToggleFunctional();
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0][1], 0xA2);
    EXPECT_EQ(Sent()[1][1], 0xA6);
    EXPECT_EQ(pane().Texts.GetWindowText(1032), "Enable Functional EID 18DB33F1");
}

TEST_F(EidSidTest, CustomButtonsSendTheTypedValues) {
    struct Case {
        const char* Name;
        int Button;
        std::vector<std::pair<int, std::string>> Typed;
        Bytes Expected;
    };
    // A 29-bit value is split 8, 3, 2, 8 and 8 bits. 18DB33F1 starts with C6, then CB, made of C0
    // for the next three bits, 03 for the next two and a fixed 08, then 33 F1. Filters carry the
    // 08 too but masks do not, so FFFFFF00 gives FF E3 FF 00 and an empty filter 00 08 00 00. Bits
    // above the width are dropped: 800 needs twelve bits and becomes 00 00.
    const Case cases[] = {
        {"EID address as the functional one, lower case",
         1036,
         {{1006, "18db33f1"}},
         Frame({0x21, 0xA3, 0xC6, 0xCB, 0x33, 0xF1})},
        {"EID address beyond 29 bits",
         1036,
         {{1006, "FFFFFFFF"}},
         Frame({0x21, 0xA3, 0xFF, 0xEB, 0xFF, 0xFF})},
        {"EID address empty", 1036, {}, Frame({0x21, 0xA3, 0x00, 0x08, 0x00, 0x00})},
        {"EID mask and filter as the functional ones",
         1037,
         {{1007, "FFFFFF00"}, {1008, "18DAF100"}},
         Frame({0x21, 0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00})},
        {"EID mask and filter empty", 1037, {}, Frame({0x21, 0xA7, 0, 0, 0, 0, 0x00, 0x08, 0x00, 0x00})},
        {"SID address widest", 1038, {{1009, "7FF"}}, Frame({0x21, 0xA2, 0xFF, 0xE0})},
        {"SID address beyond 11 bits", 1038, {{1009, "800"}}, Frame({0x21, 0xA2, 0x00, 0x00})},
        {"SID mask and filter as the functional ones",
         1039,
         {{1010, "7E0"}, {1011, "7e0"}},
         Frame({0x21, 0xA6, 0xFC, 0x00, 0xFC, 0x00})},
        {"SID mask and filter differ",
         1039,
         {{1010, "7FF"}, {1011, "001"}},
         Frame({0x21, 0xA6, 0xFF, 0xE0, 0x00, 0x20})},
    };
    // The custom requests all go to this address, the 29-bit mask and filter included, unlike the
    // functional button, which sends its A7 request to FF.
    app.DestinationAddress = 0x21;
    for (const Case& c : cases) {
        // A new pane for each case keeps typed text from leaking into the next one; the cases with
        // empty boxes depend on it. It shares the app, so its requests land in the same write log.
        CustomEIDSIDMsgDlg fresh{app};
        fresh.OnInitDialog();
        for (const auto& [control, text] : c.Typed)
            fresh.Texts.TypeText(control, text);
        serial.Events.clear();
        ASSERT_TRUE(fresh.OnCommand(c.Button)) << c.Name;
        EXPECT_EQ(Sent(), std::vector<Bytes>{c.Expected}) << c.Name;
        // Custom sends must leave this caption alone, since it decides which pair the functional
        // button sends next.
        EXPECT_EQ(fresh.Texts.GetWindowText(ui::IdFunctional), "Enable Functional EID 18DB33F1") << c.Name;
    }
}

// The bad-checksum option applies here too; the reply is read but the buffer is not cleared before the send.
TEST_F(EidSidTest, BadChecksumAppliesAndTheResponseIsNotCleared) {
    app.BadChecksum = 1;
    serial.OnRequest = nullptr; // a silent interface
    // A recognisable fill: if the send cleared the buffer, or the silent port wrote into it, the
    // 77 bytes checked below would be gone.
    app.Exchange().ResponseBytes().fill(0x77);
    pane().ToggleFunctional();
    // The second request goes out although the first got no answer.
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0], Frame({0xFF, 0xA3, 0xC6, 0xCB, 0x33, 0xF1}, 1));
    EXPECT_EQ(Sent()[0][14], 0x57);
    EXPECT_EQ(Sent()[1][14], 0x08);
    EXPECT_EQ(app.Exchange().ResponseBytes()[0], 0x77);
    EXPECT_EQ(app.Exchange().ResponseBytes()[13], 0x77);
    // One read per request, even when nothing comes back.
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Read), 2);
}

TEST_F(EidSidTest, OnUsbTheRequestsGoOutAsReports) {
    app.SelectLink(links::LinkKind::Usb);
    hid.Devices = {{"/dev/hidraw0"}};
    // One scripted report for each of the two requests, so both reads find an answer.
    hid.Reads = {{base::IoStatus::Ok, HidBytes(16, 0x41)}, {base::IoStatus::Ok, HidBytes(16, 0x41)}};
    app.DestinationAddress = 0x07;
    pane().OnCommand(ui::IdFunctional);
    ASSERT_EQ(hid.Writes.size(), 2u);
    Bytes first = Frame({0x07, 0xA3, 0xC6, 0xCB, 0x33, 0xF1});
    Bytes second = Frame({0xFF, 0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00});
    // A hidraw write starts with the report number, 0 where reports are not numbered. The 15-byte
    // frame follows unchanged, which makes 16 bytes.
    first.insert(first.begin(), 0x00);
    second.insert(second.begin(), 0x00);
    EXPECT_EQ(hid.Writes[0], first);
    EXPECT_EQ(hid.Writes[1], second);
}

TEST_F(EidSidTest, ViewItemShowsAndHidesThePaneIndependently) {
    std::vector<bool> heard;
    // Listens to this pane only, so the toggle of the other pane further down must not add an
    // entry.
    pane().SetShownListener([&](bool shown) { heard.push_back(shown); });

    dlg.ToggleEidSidPane();
    EXPECT_TRUE(pane().Shown());
    EXPECT_EQ(dlg.EidSidPaneShown, 1);
    EXPECT_TRUE(app.MainMenu.IsChecked(ui::CmdEidSidMessages));
    EXPECT_FALSE(dlg.CustomMsgPane.Shown());
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdCustomMessages));

    // The other pane is opened before this one is closed, so the checks below can show that hiding
    // one leaves the other and its check mark as they were.
    dlg.ToggleCustomMessagesPane();
    dlg.ToggleEidSidPane();
    EXPECT_FALSE(pane().Shown());
    EXPECT_EQ(dlg.EidSidPaneShown, 0);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdEidSidMessages));
    EXPECT_TRUE(dlg.CustomMsgPane.Shown());
    EXPECT_TRUE(app.MainMenu.IsChecked(ui::CmdCustomMessages));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// Every numbered control the handlers read or press is in the template, once, with the kind it is used as.
TEST(PaneTemplates, HoldTheControlsTheHandlersUse) {
    // Holds a reference to its template, so the templates bound below must live as long as the
    // list of cases.
    struct Case {
        const ui::DialogTemplate& Template;
        int Id;
        ui::ControlKind Kind;
        const char* Text;
    };
    const auto& custom = ui::CustomMsgTemplate();
    const auto& eid = ui::EidSidTemplate();
    // Numbers are unique only within a template: 1037 is a Send Message button in one and a
    // mask-and-filter button in the other. Each case therefore names its template as well as the
    // number.
    std::vector<Case> cases = {
        {custom, 1031, ui::ControlKind::ListBox, ""},
        {custom, 1006, ui::ControlKind::EditBox, ""},
        {custom, 1037, ui::ControlKind::PushButton, "Send Message"},
        {custom, 1048, ui::ControlKind::PushButton, "Send Message"},
        {custom, 1064, ui::ControlKind::PushButton, "Send Message"},
        {custom, 1067, ui::ControlKind::PushButton, "Next Response"},
        {eid, 1032, ui::ControlKind::PushButton, "Enable Functional EID 18DB33F1"},
        {eid, 1036, ui::ControlKind::PushButton, "Enable Custom EID Address"},
        {eid, 1037, ui::ControlKind::PushButton, "Enable Custom Mask and Filter"},
        {eid, 1038, ui::ControlKind::PushButton, "Enable Custom SID Address"},
        {eid, 1039, ui::ControlKind::PushButton, "Enable Custom Mask and Filter"},
    };
    // The six boxes the custom buttons read: 1006 for the EID address, 1007 and 1008 for its mask
    // and filter, 1009 for the SID address, 1010 and 1011 for its mask and filter.
    for (int id = 1006; id <= 1011; ++id)
        cases.push_back({eid, id, ui::ControlKind::EditBox, ""});
    // Taken from the table rather than written out, so a number added there is checked here too.
    for (const auto& row : ui::CustomRowEdits)
        for (int id : row)
            cases.push_back({custom, id, ui::ControlKind::EditBox, ""});

    for (const Case& c : cases) {
        int found = 0;
        for (const auto& control : c.Template.controls) {
            if (control.id != c.Id)
                continue;
            // The search goes on after a match, so a control listed twice is counted twice and
            // fails the check for exactly one.
            ++found;
            EXPECT_EQ(control.kind, c.Kind) << c.Template.id << "/" << c.Id;
            EXPECT_EQ(control.text, c.Text) << c.Template.id << "/" << c.Id;
            // Inside the pane.
            EXPECT_LE(control.x + control.width, c.Template.width) << c.Template.id << "/" << c.Id;
            EXPECT_LE(control.y + control.height, c.Template.height) << c.Template.id << "/" << c.Id;
        }
        EXPECT_EQ(found, 1) << c.Template.id << "/" << c.Id;
    }
}

} // namespace
