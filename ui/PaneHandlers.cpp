// The main window's menu items that belong to the two panes.
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

namespace {

// Flips a check mark: an item counts as checked only when its state is the check mark alone.
bool FlipCheckMark(platform::Menu& menu, int command) {
    const bool nowChecked = menu.GetMenuState(command) != platform::MenuChecked;
    menu.CheckMenuItem(command, nowChecked ? platform::MenuChecked : platform::MenuUnchecked);
    return nowChecked;
}

} // namespace

// The check mark and the shown flag flip each from its own state; together they start off, so the mark
// follows the pane.
void CPelkanTesterDlg::ToggleCustomMessagesPane() {
    FlipCheckMark(app_.MainMenu, ui::CmdCustomMessages);
    CustomPaneShown = CustomPaneShown ? 0 : 1;
    CustomMsgPane.ShowWindow(CustomPaneShown != 0);
}

void CPelkanTesterDlg::ToggleEidSidPane() {
    FlipCheckMark(app_.MainMenu, ui::CmdEidSidMessages);
    EidSidPaneShown = EidSidPaneShown ? 0 : 1;
    EidSidPane.ShowWindow(EidSidPaneShown != 0);
}

void CPelkanTesterDlg::ToggleDisableChecksum(int row) {
    if (row < 1 || row > 3)
        return;
    const int command = ui::CmdDisableChecksum1 + (row - 1);
    app_.DisableChecksum[static_cast<std::size_t>(row - 1)] = FlipCheckMark(app_.MainMenu, command) ? 1 : 0;
}
