// Placeholder: the window's own handlers arrive with the main-window change.
#include "ui/PelkanTesterDlg.h"

#include "app/PelkanTesterApp.h"

CPelkanTesterDlg::CPelkanTesterDlg(CPelkanTesterApp& app) : CustomMsgPane(app), EidSidPane(app), app_(app) {}

bool CPelkanTesterDlg::OnInitDialog() {
    return true;
}
bool CPelkanTesterDlg::OnCommand(int) {
    return false;
}
void CPelkanTesterDlg::AttachMenu() {}
void CPelkanTesterDlg::SetDestinationAddress() {}
void CPelkanTesterDlg::ToggleBadChecksum() {}
void CPelkanTesterDlg::ShowSoftwareInformation() {}
void CPelkanTesterDlg::ChooseSerialMenuItem(int command) {
    app_.ChooseSerialMenuItem(command);
}
