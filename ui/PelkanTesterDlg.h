// The main window (template 102, menu 130) as a toolkit-free dialog: its state, its command map and its
// handlers. The Qt window, the Win32 window and the command-line host all drive this class; every handler runs
// to its end on the thread that calls it, one at a time.
#pragma once

#include "ui/CheckRecord.h"
#include "platform/ControlTexts.h"
#include "proto/CheckBytes.h"
#include "ui/CustomEIDSIDMsgDlg.h"
#include "ui/CustomMsgDlg.h"

#include <cstdint>
#include <functional>

class CPelkanTesterApp;

class CPelkanTesterDlg {
  public:
    explicit CPelkanTesterDlg(CPelkanTesterApp& app);
    CPelkanTesterDlg(const CPelkanTesterDlg&) = delete;
    CPelkanTesterDlg& operator=(const CPelkanTesterDlg&) = delete;

    CustomMsgDlg CustomMsgPane;
    CustomEIDSIDMsgDlg EidSidPane;
    // The protocol checks' verdicts, one slot per row of proto::ProtocolCheckTable.
    proto::CheckCounters Counts{};
    std::uint8_t CustomPaneShown = 0;
    std::uint8_t EidSidPaneShown = 0;

    platform::ControlTexts Texts; //!< controls of template 102 by number

    CPelkanTesterApp& App() { return app_; }

    // Hears the verdict of every check run as it ends (core's thread); unset, verdicts are only shown.
    std::function<void(const ui::CheckRecord&)> CheckListener;
    void ReportCheck(const ui::CheckRecord& record) {
        if (CheckListener)
            CheckListener(record);
    }

    // Commands that run long enough to be worth stopping (App().StopRequested): Test All and auto-detection.
    static bool IsStoppable(int id);

    // --- the window itself (ui/PelkanTesterDlg.cpp) ---
    bool OnInitDialog();
    // The command map: a menu command or a button of the main window. False when nothing handles it.
    bool OnCommand(int id);
    void SetDestinationAddress();
    void ToggleBadChecksum();
    void ShowSoftwareInformation();
    void ChooseSerialMenuItem(int command); //!< "Baud Rate" and "COM Port" items

    // --- connection switching and renumeration (ui/ConnectionHandlers.cpp) ---
    void SwitchToRs232();
    void SwitchToUsb();
    void ManualRenumerate();
    void ToggleAutomaticRenumeration();

    // --- the checks (checks/), run on the dialog's texts, counters and listener; each protocol check is
    // routed from its row of proto::ProtocolCheckTable by its button ---
    void TestAll();
    void AutoDetectProtocol();
    void GetInterfaceInfo();

    // --- the panes' menu items (ui/PaneHandlers.cpp) ---
    void ToggleCustomMessagesPane();
    void ToggleEidSidPane();
    void ToggleDisableChecksum(int row); //!< row 1..3

  private:
    CPelkanTesterApp& app_;
};
