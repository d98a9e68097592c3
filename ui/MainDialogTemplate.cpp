// Template 102 and menu 130 as data.
#include "app/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/Resources.h"

namespace ui {

// The template is built on the first call and lives until the program ends, so callers may keep
// the reference; all of them share the one constant object.
const DialogTemplate& MainDialogTemplate() {
    // Shared by the two edit boxes, repetitions and destination: text longer than the box scrolls
    // sideways instead of being cut off at its width.
    constexpr unsigned Edit = StyleBorder | StyleAutoHScroll;
    // Rows with -1 are captions and frames that no code looks up. The others are reached by id:
    // start-up writes "FF" to IdDestinationShown and "1" to IdRepetitions. A new push button also
    // needs a route, in CommandRoutes or the protocol check table, or CPelkanTesterDlg::OnCommand
    // returns false for it.
    static const DialogTemplate Template{
        102,
        "Quellmark Tester Beta 6.8",
        0,
        0,
        525,
        422,
        "MS Shell Dlg",
        8,
        {
            {IdGm, ControlKind::PushButton, "&GM", 18, 36, 42, 18},
            {IdFord, ControlKind::PushButton, "&Ford", 18, 60, 42, 18},
            {IdIso, ControlKind::PushButton, "&ISO", 18, 84, 42, 18},
            {IdCan, ControlKind::PushButton, "&CAN", 18, 108, 42, 18},
            {IdTestAll, ControlKind::PushButton, "&Test All", 15, 164, 44, 17},
            {IdFordResult, ControlKind::StaticText, "", 66, 66, 30, 12},
            {IdIsoResult, ControlKind::StaticText, "", 66, 90, 30, 12},
            {IdCanResult, ControlKind::StaticText, "", 66, 114, 30, 12},
            {IdGmResult, ControlKind::StaticText, "", 66, 42, 30, 12},
            {-1, ControlKind::StaticText, "Enter Destination Address of Interface", 120, 180, 72, 18},
            {IdRepetitions, ControlKind::EditBox, "", 60, 145, 42, 12, Edit},
            {-1, ControlKind::GroupBox, "Automated Tests", 6, 6, 102, 216},
            {-1, ControlKind::GroupBox, "Multiple Tests", 6, 132, 102, 90},
            {IdDebugList, ControlKind::ListBox, "", 120, 18, 108, 150,
             StyleBorder | StyleVScroll | StyleSorted},
            {-1, ControlKind::GroupBox, "Debugging Information", 114, 6, 120, 216},
            {-1, ControlKind::GroupBox, "Desination Selection", 114, 168, 120, 54},
            {IdSetDestination, ControlKind::PushButton, "Set Destination Address", 120, 198, 108, 18},
            {IdDestinationEdit, ControlKind::EditBox, "", 204, 180, 24, 12, Edit},
            {-1, ControlKind::StaticText, "Test All Repititions", 18, 144, 30, 18},
            {IdDestinationShown, ControlKind::StaticText, "", 90, 18, 13, 8},
            {-1, ControlKind::StaticText, "Testing With Destination Address", 12, 18, 72, 18},
            {IdManualRenumerate, ControlKind::PushButton, "Manually Renumerate", 18, 198, 78, 18},
            {IdRenumerationGroup, ControlKind::GroupBox, "USB Renumeration", 6, 186, 102, 36},
            {IdTestAllProgress, ControlKind::StaticText, "", 62, 161, 42, 23},
        }};
    return Template;
}

// Each item is a command, its text, its check mark and its sub-items. The marks are the starting
// state and must agree with what CPelkanTesterDlg::OnInitDialog sets beside them: Automatic
// Renumeration is checked because AutomaticRenumeration starts at 1, and both pane items are
// unchecked because the panes start hidden.
std::vector<platform::MenuItem> MainMenuTemplate() {
    using platform::MenuItem;
    // Comes from the table that IsSerialMenuCommand also searches, so a rate added there gets both
    // its menu item and its routing. The 19200 item starts checked.
    std::vector<MenuItem> baud;
    for (const auto& choice : app::BaudChoices)
        baud.push_back({choice.Command, choice.MenuText, choice.Baud == 19200, {}});
    // The position in ComPortCommands gives the port's name: index 0 is COM1, which starts
    // checked. Reordering that table would rename the items.
    std::vector<MenuItem> ports;
    for (std::size_t n = 0; n < app::ComPortCommands.size(); ++n)
        ports.push_back({app::ComPortCommands[n], "COM" + std::to_string(n + 1), n == 0, {}});

    // Items with command 0 only open a submenu. The three CmdDisableChecksum ids must be
    // consecutive, since ToggleDisableChecksum reckons the item from its row: row 3 is
    // CmdDisableChecksum1 + 2.
    return {
        {0,
         "View",
         false,
         {{CmdCustomMessages, "Custom Messages", false, {}},
          {CmdEidSidMessages, "EID/SID Messages", false, {}}}},
        {0, "Connection", false, {{CmdRs232, "RS232", true, {}}, {CmdUsb, "USB", false, {}}}},
        {0,
         "Extra Features",
         false,
         {
             {CmdGetInterfaceInfo, "Get Interface Info", false, {}},
             {CmdAutoDetectProtocol, "Auto Detect Protocol", false, {}},
             {CmdEnableBadCheckSum, "Enable Bad Check Sum", false, {}},
             {CmdAutomaticRenumeration, "Automatic Renumeration", true, {}},
             {0,
              "Custom Messages",
              false,
              {
                  {CmdDisableChecksum1, "Disable Checksum Generation for Message 1", false, {}},
                  {CmdDisableChecksum2, "Disable CheckSum Generation for Message 2", false, {}},
                  {CmdDisableChecksum3, "Disable CheckSum Generation for Message 3", false, {}},
              }},
             {0, "Baud Rate", false, std::move(baud)},
             {0, "COM Port", false, std::move(ports)},
             {CmdSoftwareInformation, "Software Information", false, {}},
         }},
    };
}

} // namespace ui
