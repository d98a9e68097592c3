// The "Connection" menu, "Manually Renumerate" and "Automatic Renumeration": choosing the link to the
// interface and searching for the USB interface again.
#include "ui/PelkanTesterDlg.h"

#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"

#include <algorithm>

void CPelkanTesterDlg::SwitchToRs232() {
    app_.MainMenu.CheckMenuItem(ui::CmdUsb, platform::MenuUnchecked);
    app_.MainMenu.CheckMenuItem(ui::CmdRs232, platform::MenuChecked);
    app_.OpenSerialPort();
    app_.ConnectionMode = 0;
    // Nothing uses the USB interface while RS232 is active, and the next switch to USB searches afresh.
    app_.UsbDevice.reset();

    app_.Request(0) = app_.DestinationAddress;
    app_.Request(1) = 0x83; // presence probe
    for (int k = 2; k <= 13; ++k)
        app_.Request(k) = 0x00;
    app_.FillChecksum();
    app_.ClearResponse();
    app_.SendRequest();
    app_.ReadResponse();

    if (app_.Response(0) == 0x00) {
        app_.LogLine("No RS232 Device Detected");
        app_.UsbConnected = 0;
    } else {
        app_.LogLine("Switched to RS232");
        app_.UsbConnected = 1;
    }
}

void CPelkanTesterDlg::SwitchToUsb() {
    app_.MainMenu.CheckMenuItem(ui::CmdUsb, platform::MenuChecked);
    app_.MainMenu.CheckMenuItem(ui::CmdRs232, platform::MenuUnchecked);
    if (app_.SerialHandle) {
        if (!app_.SerialHandle->Close().Ok())
            app_.LogLine("Close handle failed");
        app_.SerialHandle.reset();
    }
    app_.ConnectionMode = 1;
    std::fill_n(app_.RequestFrame.begin(), 16, std::uint8_t{0});
    std::fill_n(app_.ResponseFrame.begin(), 16, std::uint8_t{0});
    app_.UsbConnected = app_.FindUsbInterface();
    app_.LogLine(app_.UsbConnected == 0 ? "No USB Interface Detected" : "Switched to USB");
}

void CPelkanTesterDlg::ManualRenumerate() {
    if (app_.ConnectionMode == 1) {
        app_.UsbConnected = app_.FindUsbInterface();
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
