// Placeholder: connection switching and renumeration arrive with the USB change.
#include "ui/PelkanTesterDlg.h"

void CPelkanTesterDlg::SwitchToRs232() {}
void CPelkanTesterDlg::SwitchToUsb() {}
void CPelkanTesterDlg::ManualRenumerate() {}
void CPelkanTesterDlg::ToggleAutomaticRenumeration() {}
