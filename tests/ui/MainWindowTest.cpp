/*
 * Drives the main window by command number over a scripted serial port and checks what the user
 * and the port would see. A command enters through OnCommand, changes settings held by the app,
 * and shows in the menu marks, the window texts, the log or the port's events. The fixture runs
 * OnInitDialog before each of its tests, so the port has already been opened once when a test
 * begins, and counts of openings include that one. Tests that need a different start, or a fresh
 * one for each command, build their own app and dialog. The last test needs no window and checks
 * only the menu and dialog templates.
 */
#include "app/PelkanTesterApp.h"
#include "link/SerialMenu.h"
#include "support/ScriptedSerial.h"
#include "support/SoftwareInformation.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

// Walks the menu depth first and gathers the texts of checked items from every level. The set
// drops the order, so a test compares which items are marked and not where they stand.
void CollectChecked(const std::vector<platform::MenuItem>& items, std::set<std::string>& checked) {
    for (const auto& item : items) {
        if (item.checked)
            checked.insert(item.text);
        CollectChecked(item.children, checked);
    }
}

class MainWindowTest : public testing::Test {
  protected:
    // The body runs once the members below are built, so the dialog and app are ready. This call
    // opens the port and sets the default marks and texts.
    MainWindowTest() { dlg.OnInitDialog(); }

    // Gives the complete set of marks, so a comparison also fails when an item that should have
    // lost its mark still has it.
    std::set<std::string> CheckedItems() const {
        std::set<std::string> checked;
        CollectChecked(app.MainMenu.Items(), checked);
        return checked;
    }
    const Lines& Log() const { return app.DebugList.Lines(); }
    const std::string& Text(int control) const { return dlg.Texts.GetWindowText(control); }

    // Each member uses those above it, so the order of declaration must stay.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
    CPelkanTesterDlg dlg{app};
};

TEST_F(MainWindowTest, StartsWithTheDefaults) {
    EXPECT_EQ(CheckedItems(),
              (std::set<std::string>{"RS232", "Automatic Renumeration", "19200 baud", "COM1"}));
    EXPECT_EQ(Text(ui::IdDestinationShown), "FF");
    EXPECT_EQ(Text(ui::IdRepetitions), "1");
    EXPECT_EQ(app.DestinationAddress, 0xFF);
    EXPECT_EQ(app.AutomaticRenumeration, 1);
    EXPECT_EQ(app.BadChecksum, 0);
    EXPECT_FALSE(dlg.CustomMsgPane.Shown());
    EXPECT_FALSE(dlg.EidSidPane.Shown());
    EXPECT_EQ(dlg.CustomPaneShown, 0);
    EXPECT_EQ(dlg.EidSidPaneShown, 0);
    EXPECT_TRUE(Log().empty());
    // COM1 at 19200 is opened, and nothing is sent.
    ASSERT_EQ(serial.CountOf(SerialEvent::Kind::Open), 1);
    EXPECT_EQ(serial.Events.front().path, platform::DefaultComPortPath(1));
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(MainWindowTest, StartLogsOnlyWhenThePortCannotBeOpened) {
    ScriptedSerial failing{clock};
    // The failure has to be scripted before OnInitDialog, which is where the port is opened. A
    // second app with its own port is needed because the fixture's has already opened
    // successfully.
    failing.OpenErrors[platform::DefaultComPortPath(1)] = ENOENT;
    CPelkanTesterApp failingApp{ScriptedSystem(clock, failing)};
    CPelkanTesterDlg failingDlg{failingApp};
    failingDlg.OnInitDialog();
    ASSERT_FALSE(failingApp.DebugList.Lines().empty());
    // Only the first line is fixed here; more may follow it.
    EXPECT_EQ(failingApp.DebugList.Lines().front(), "INVALID_HANDLE_VALUE");
}

TEST_F(MainWindowTest, SetDestinationAddressShowsWhatWasTyped) {
    struct Case {
        const char* typed;
        std::uint8_t address;
    };
    // The text is read as hexadecimal and the low byte kept: "1ff" is 0x1FF and gives 0xFF, "100"
    // is 0x100 and gives 0x00. An empty field gives 0.
    const Case cases[] = {{"1ff", 0xFF}, {"7", 0x07}, {"", 0x00}, {"100", 0x00}, {"a5", 0xA5}};
    for (const auto& c : cases) {
        dlg.Texts.TypeText(ui::IdDestinationEdit, c.typed);
        EXPECT_TRUE(dlg.OnCommand(ui::IdSetDestination));
        EXPECT_EQ(app.DestinationAddress, c.address) << c.typed;
        // The window shows the typed text and not the address in use, so "1ff" stays "1ff" while
        // 0xFF is sent to the app.
        EXPECT_EQ(Text(ui::IdDestinationShown), c.typed);
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(MainWindowTest, BadCheckSumToggles) {
    std::vector<std::pair<int, bool>> marks;
    // Set after OnInitDialog, so the marks made at the start are not collected and the list holds
    // just the two toggles.
    app.MainMenu.SetListener([&](int command, bool checked) { marks.emplace_back(command, checked); });

    dlg.OnCommand(ui::CmdEnableBadCheckSum);
    EXPECT_EQ(app.BadChecksum, 1);
    EXPECT_TRUE(app.MainMenu.IsChecked(ui::CmdEnableBadCheckSum));
    dlg.OnCommand(ui::CmdEnableBadCheckSum);
    EXPECT_EQ(app.BadChecksum, 0);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdEnableBadCheckSum));
    EXPECT_EQ(marks, (std::vector<std::pair<int, bool>>{{ui::CmdEnableBadCheckSum, true},
                                                        {ui::CmdEnableBadCheckSum, false}}));
}

TEST_F(MainWindowTest, SoftwareInformationAppendsThirteenLinesEachTime) {
    const Lines& expected = SoftwareInformationLines;
    // Checks the expected list itself, so that a line lost from it is noticed here and not taken
    // for the right answer.
    ASSERT_EQ(expected.size(), 13u);
    dlg.OnCommand(ui::CmdSoftwareInformation);
    dlg.OnCommand(ui::CmdSoftwareInformation);
    Lines twice = expected;
    // Copies from expected and not from twice, because a vector may not insert a range of its own
    // elements.
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(Log(), twice);
    // -1 means no line is selected: adding lines must not move the selection.
    EXPECT_EQ(app.DebugList.GetCurSel(), -1);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(MainWindowTest, BaudAndComItemsGoThroughTheCommandMap) {
    EXPECT_TRUE(dlg.OnCommand(32797)); // 38400 baud
    // The table starts at COM1, so index 21 is COM22.
    EXPECT_TRUE(dlg.OnCommand(seriallink::ComPortCommands[21]));
    EXPECT_EQ(CheckedItems(),
              (std::set<std::string>{"RS232", "Automatic Renumeration", "38400 baud", "COM22"}));
    EXPECT_EQ(Log(), (Lines{"Baud rate set at: 38400", "COM Port set: COM22"}));
    EXPECT_EQ(app.Baud38400, 1);
    EXPECT_EQ(app.Baud19200, 0);
    EXPECT_EQ(app.SelectedComPort(), 22);
    // One opening at the start, one for the new baud rate and one for the new COM port.
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Open), 3);

    // Choosing the item already chosen reopens the port without a line.
    EXPECT_TRUE(dlg.OnCommand(32797));
    EXPECT_EQ(Log().size(), 2u);
    EXPECT_EQ(serial.CountOf(SerialEvent::Kind::Open), 4);
}

// OnCommand returns true for a command it handles and false for a number it does not know, so the
// return value alone tells whether a command is routed.
TEST_F(MainWindowTest, EveryMenuCommandAndButtonIsRouted) {
    std::vector<int> ids = {ui::IdGm,
                            ui::IdFord,
                            ui::IdIso,
                            ui::IdCan,
                            ui::IdTestAll,
                            ui::IdSetDestination,
                            ui::IdManualRenumerate,
                            ui::CmdCustomMessages,
                            ui::CmdEidSidMessages,
                            ui::CmdRs232,
                            ui::CmdUsb,
                            ui::CmdGetInterfaceInfo,
                            ui::CmdAutoDetectProtocol,
                            ui::CmdEnableBadCheckSum,
                            ui::CmdAutomaticRenumeration,
                            ui::CmdDisableChecksum1,
                            ui::CmdDisableChecksum2,
                            ui::CmdDisableChecksum3,
                            ui::CmdSoftwareInformation};
    // The baud and COM commands come from the tables themselves, so an entry added there is tested
    // without a change here.
    for (const auto& choice : seriallink::BaudChoices)
        ids.push_back(choice.command);
    ids.insert(ids.end(), seriallink::ComPortCommands.begin(), seriallink::ComPortCommands.end());
    for (int id : ids) {
        // A fresh app and dialog for each command keep one command's toggles and panes from
        // affecting the next. The port and clock are shared, as nothing here depends on their
        // history.
        CPelkanTesterApp caseApp{ScriptedSystem(clock, serial)};
        CPelkanTesterDlg caseDlg{caseApp};
        caseDlg.OnInitDialog();
        EXPECT_TRUE(caseDlg.OnCommand(id)) << id;
    }
    // Labels, group boxes, the unused COM number and the application's help command are not the window's.
    for (int id : {ui::IdDebugList, ui::IdDestinationEdit, ui::IdRenumerationGroup, 32838, ui::CmdHelp, 0})
        EXPECT_FALSE(dlg.OnCommand(id)) << id;
}

TEST_F(MainWindowTest, AutomaticRenumerationItemTogglesThroughTheCommandMap) {
    // The setting starts on, so the first command turns it off and the second on again; the app's
    // flag and the menu mark must change together.
    dlg.OnCommand(ui::CmdAutomaticRenumeration);
    EXPECT_EQ(app.AutomaticRenumeration, 0);
    EXPECT_FALSE(app.MainMenu.IsChecked(ui::CmdAutomaticRenumeration));
    dlg.OnCommand(ui::CmdAutomaticRenumeration);
    EXPECT_EQ(app.AutomaticRenumeration, 1);
    EXPECT_TRUE(app.MainMenu.IsChecked(ui::CmdAutomaticRenumeration));
}

TEST(MainDialogTemplateTest, EveryCommandOfTheMenuIsUniqueAndEveryControlFitsTheWindow) {
    std::set<int> commands;
    // Held in a std::function, captured by reference, because the lambda has to call itself for
    // the submenus.
    std::function<void(const std::vector<platform::MenuItem>&)> walk = [&](const auto& items) {
        for (const auto& item : items) {
            // Command 0 stands for an item without a command and may occur many times.
            if (item.command != 0) {
                // The insertion reports false when the number is already there, which is how a
                // duplicate shows.
                EXPECT_TRUE(commands.insert(item.command).second) << item.command;
            }
            walk(item.children);
        }
    };
    walk(ui::MainMenuTemplate());

    const auto& t = ui::MainDialogTemplate();
    std::set<int> ids;
    for (const auto& c : t.controls) {
        // -1 is shared by controls that need no number of their own, so it is left out of the
        // uniqueness check.
        if (c.id != -1) {
            EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        }
        // A control may touch the right or lower edge but not pass it.
        EXPECT_LE(c.x + c.width, t.width) << c.text;
        EXPECT_LE(c.y + c.height, t.height) << c.text;
    }
}

} // namespace
