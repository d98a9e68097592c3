// The "Connection" menu, "Manually Renumerate" and "Automatic Renumeration": choosing the link to the
// interface and searching for the USB interface again.
#include "ui/PelkanTesterDlg.h"

#include "app/PelkanTesterApp.h"
#include "proto/Frame.h"
#include "ui/Commands.h"

#include <array>
#include <cstdint>

namespace {

constexpr proto::RequestBody PresenceProbe{0x83};

} // namespace

void CPelkanTesterDlg::SwitchToRs232() {
    app_.MainMenu.CheckMenuItem(ui::CmdUsb, platform::MenuUnchecked);
    app_.MainMenu.CheckMenuItem(ui::CmdRs232, platform::MenuChecked);
    app_.OpenSerialPort();
    // Nothing uses the USB interface while RS232 is active, and the next switch to USB searches afresh.
    app_.SelectLink("RS232");

    app_.FillRequest(app_.DestinationAddress, PresenceProbe);
    app_.FillChecksum();
    app_.ClearResponse();
    app_.SendRequest();
    app_.ReadResponse();

    app_.LogLine(app_.Response(0) == 0x00 ? "No RS232 Device Detected" : "Switched to RS232");
}

void CPelkanTesterDlg::SwitchToUsb() {
    app_.MainMenu.CheckMenuItem(ui::CmdUsb, platform::MenuChecked);
    app_.MainMenu.CheckMenuItem(ui::CmdRs232, platform::MenuUnchecked);
    // The serial port is closed ("Close handle failed" when it will not be).
    app_.SelectLink("USB");
    app_.Exchange().ClearFrames();
    app_.LogLine(app_.FindUsbInterface() ? "Switched to USB" : "No USB Interface Detected");
}

void CPelkanTesterDlg::ManualRenumerate() {
    if (app_.Renumerate()) {
        app_.LogLine("Manually Renumerating");
    } else {
        app_.LogLine("Only supported with");
        app_.LogLine("USB connections");
    }
}

void CPelkanTesterDlg::ToggleAutomaticRenumeration() {
    if (app_.AutomaticRenumeration == 1) {
        app_.MainMenu.CheckMenuItem(ui::CmdAutomaticRenumeration, platform::MenuUnchecked);
        app_.AutomaticRenumeration = 0;
    } else {
        app_.AutomaticRenumeration = 1;
        app_.MainMenu.CheckMenuItem(ui::CmdAutomaticRenumeration, platform::MenuChecked);
    }
}
