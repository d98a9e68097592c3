// The main window's own behaviour: start-up of the dialog, the command map, the destination address, the bad
// checksum option and the software information lines.
#include "ui/PelkanTesterDlg.h"

#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "app/SerialMenu.h"
#include "checks/Checks.h"
#include "ui/Commands.h"
#include "ui/Resources.h"

#include <array>

namespace {

// Lines 7 and 8 end in a blank and lines 10 and 13 are a single blank: the operator sees them as written.
constexpr std::array<const char*, 13> SoftwareInformationLines = {
    "Software Version: 6.8",
    "Version Updates:",
    "  Fixed:",
    "    GM random fails",
    "    Custom Message now send 0's",
    "         when the is no response",
    "    Fails when custom message ",
    "         next response is not ",
    "         pressed",
    " ",
    "For details on the new update",
    "look at the ReadMe",
    " ",
};

using Handler = void (*)(CPelkanTesterDlg&);

struct CommandRoute {
    int id;
    Handler handler;
};

// Buttons of template 102 and the commands of menu 130 that take no argument. The protocol checks' buttons are
// routed from their table (RunProtocolCheck); the baud and COM items are routed apart because they share one
// handler that needs the command number.
constexpr CommandRoute CommandRoutes[] = {
    {ui::IdTestAll, [](CPelkanTesterDlg& d) { d.TestAll(); }},
    {ui::IdSetDestination, [](CPelkanTesterDlg& d) { d.SetDestinationAddress(); }},
    {ui::IdManualRenumerate, [](CPelkanTesterDlg& d) { d.ManualRenumerate(); }},
    {ui::CmdCustomMessages, [](CPelkanTesterDlg& d) { d.ToggleCustomMessagesPane(); }},
    {ui::CmdEidSidMessages, [](CPelkanTesterDlg& d) { d.ToggleEidSidPane(); }},
    {ui::CmdRs232, [](CPelkanTesterDlg& d) { d.SwitchToRs232(); }},
    {ui::CmdUsb, [](CPelkanTesterDlg& d) { d.SwitchToUsb(); }},
    {ui::CmdGetInterfaceInfo, [](CPelkanTesterDlg& d) { d.GetInterfaceInfo(); }},
    {ui::CmdAutoDetectProtocol, [](CPelkanTesterDlg& d) { d.AutoDetectProtocol(); }},
    {ui::CmdEnableBadCheckSum, [](CPelkanTesterDlg& d) { d.ToggleBadChecksum(); }},
    {ui::CmdAutomaticRenumeration, [](CPelkanTesterDlg& d) { d.ToggleAutomaticRenumeration(); }},
    {ui::CmdDisableChecksum1, [](CPelkanTesterDlg& d) { d.ToggleDisableChecksum(1); }},
    {ui::CmdDisableChecksum2, [](CPelkanTesterDlg& d) { d.ToggleDisableChecksum(2); }},
    {ui::CmdDisableChecksum3, [](CPelkanTesterDlg& d) { d.ToggleDisableChecksum(3); }},
    {ui::CmdSoftwareInformation, [](CPelkanTesterDlg& d) { d.ShowSoftwareInformation(); }},
};

// The dialog as the checks see it: its labels, its counters, its listener.
class DialogCheckContext final : public checks::CheckContext {
  public:
    explicit DialogCheckContext(CPelkanTesterDlg& dlg) : dlg_(dlg) {}
    CPelkanTesterApp& App() override { return dlg_.App(); }
    void SetLabel(int label, std::string text) override { dlg_.Texts.SetWindowText(label, std::move(text)); }
    void SetProgress(std::string text) override {
        dlg_.Texts.SetWindowText(ui::IdTestAllProgress, std::move(text));
    }
    std::string RepetitionsTyped() override { return dlg_.Texts.GetWindowText(ui::IdRepetitions); }
    proto::CheckCounters& Counters() override { return dlg_.Counts; }
    void Report(const app::CheckRecord& record) override { dlg_.ReportCheck(record); }

  private:
    CPelkanTesterDlg& dlg_;
};

// The check whose button `id` is; false when none is.
bool RunProtocolCheck(CPelkanTesterDlg& dlg, int id) {
    for (const checks::ProtocolCheck& check : checks::ProtocolChecks) {
        if (proto::ProtocolCheckTable[check.Slot].Button == id) {
            DialogCheckContext context(dlg);
            checks::RunCheck(context, check);
            return true;
        }
    }
    return false;
}

bool IsSerialMenuCommand(int id) {
    for (const auto& choice : app::BaudChoices) {
        if (choice.Command == id)
            return true;
    }
    return app::ComPortOfCommand(id) != 0;
}

} // namespace

CPelkanTesterDlg::CPelkanTesterDlg(CPelkanTesterApp& app) : CustomMsgPane(app), EidSidPane(app), app_(app) {}

bool CPelkanTesterDlg::OnInitDialog() {
    // The faces hear the menu's marks, the texts and the panes from their models' events (ui/FaceEvents.h).
    app_.MainMenu.Load(ui::MainMenuTemplate());
    CustomMsgPane.OnInitDialog();
    CustomMsgPane.ShowWindow(false);
    EidSidPane.OnInitDialog();
    EidSidPane.ShowWindow(false);
    app_.AutomaticRenumeration = 1;
    CustomPaneShown = 0;
    EidSidPaneShown = 0;
    // The remembered COM ports, read once per start; a broken line is named here and skipped.
    for (const std::string& notice : app_.ReadComPortSettings())
        app_.LogLine(notice);
    app_.OpenSerialPort();
    app_.DestinationAddress = 0xFF;
    Texts.SetWindowText(ui::IdDestinationShown, "FF");
    Texts.SetWindowText(ui::IdRepetitions, "1");
    return true;
}

bool CPelkanTesterDlg::OnCommand(int id) {
    if (RunProtocolCheck(*this, id))
        return true;
    for (const auto& route : CommandRoutes) {
        if (route.id == id) {
            route.handler(*this);
            return true;
        }
    }
    if (IsSerialMenuCommand(id)) {
        ChooseSerialMenuItem(id);
        return true;
    }
    return false;
}

void CPelkanTesterDlg::SetDestinationAddress() {
    // The label shows what the operator typed, not the byte it gives.
    std::string typed = Texts.GetWindowText(ui::IdDestinationEdit);
    app_.DestinationAddress = ParseHexByte(typed);
    Texts.SetWindowText(ui::IdDestinationShown, std::move(typed));
}

void CPelkanTesterDlg::ToggleBadChecksum() {
    if (app_.BadChecksum == 1) {
        app_.MainMenu.CheckMenuItem(ui::CmdEnableBadCheckSum, platform::MenuUnchecked);
        app_.BadChecksum = 0;
    } else {
        app_.MainMenu.CheckMenuItem(ui::CmdEnableBadCheckSum, platform::MenuChecked);
        app_.BadChecksum = 1;
    }
}

void CPelkanTesterDlg::ShowSoftwareInformation() {
    for (const char* line : SoftwareInformationLines)
        app_.LogLine(line);
}

void CPelkanTesterDlg::ChooseSerialMenuItem(int command) {
    app_.ChooseSerialMenuItem(command);
}

void CPelkanTesterDlg::TestAll() {
    DialogCheckContext context(*this);
    checks::TestAll(context);
}

void CPelkanTesterDlg::AutoDetectProtocol() {
    DialogCheckContext context(*this);
    checks::AutoDetectProtocol(context);
}

void CPelkanTesterDlg::GetInterfaceInfo() {
    DialogCheckContext context(*this);
    checks::GetInterfaceInfo(context);
}

bool CPelkanTesterDlg::IsStoppable(int id) {
    return id == ui::IdTestAll || id == ui::CmdAutoDetectProtocol;
}
