// Placeholder: the two panes arrive with their own change.
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

CustomMsgDlg::CustomMsgDlg(CPelkanTesterApp& app) : app_(app) {}
bool CustomMsgDlg::OnInitDialog() {
    return true;
}
// No id is handled here; false means the same as it does from CPelkanTesterDlg::OnCommand.
bool CustomMsgDlg::OnCommand(int) {
    return false;
}
void CustomMsgDlg::SendCustomMessage(int) {}
void CustomMsgDlg::NextResponse() {}
std::int32_t CustomMsgDlg::ReadDelay() const {
    return 0;
}
void CustomMsgDlg::AddListLine(const std::string&) {}
void CustomMsgDlg::AddHexLine(const std::uint8_t*, int) {}
// Only the flag is kept. CPelkanTesterDlg::OnInitDialog calls this with false, so the pane counts
// as hidden once the dialog has started.
void CustomMsgDlg::ShowWindow(bool shown) {
    shown_ = shown;
}

CustomEIDSIDMsgDlg::CustomEIDSIDMsgDlg(CPelkanTesterApp& app) : app_(app) {}
bool CustomEIDSIDMsgDlg::OnInitDialog() {
    return true;
}
bool CustomEIDSIDMsgDlg::OnCommand(int) {
    return false;
}
void CustomEIDSIDMsgDlg::ToggleFunctional() {}
void CustomEIDSIDMsgDlg::SetCustomEidAddress() {}
void CustomEIDSIDMsgDlg::SetCustomEidMaskFilter() {}
void CustomEIDSIDMsgDlg::SetCustomSidAddress() {}
void CustomEIDSIDMsgDlg::SetCustomSidMaskFilter() {}
void CustomEIDSIDMsgDlg::ShowWindow(bool shown) {
    shown_ = shown;
}

// ui/PaneHandlers.cpp defines these same three members, so a program can link only one of the two
// files; with both, the linker meets duplicate definitions.
void CPelkanTesterDlg::ToggleCustomMessagesPane() {}
void CPelkanTesterDlg::ToggleEidSidPane() {}
void CPelkanTesterDlg::ToggleDisableChecksum(int) {}

namespace ui {
// Built on the first call and kept until the program ends, so the reference stays good. The
// control list is empty.
const DialogTemplate& CustomMsgTemplate() {
    static const DialogTemplate Template{129, "", 0, 224, 536, 194, "MS Shell Dlg", 8, {}};
    return Template;
}
const DialogTemplate& EidSidTemplate() {
    static const DialogTemplate Template{134, "", 240, 0, 284, 224, "MS Shell Dlg", 8, {}};
    return Template;
}
} // namespace ui
