// Placeholder: the checks arrive with their own change.
#include "ui/PelkanTesterDlg.h"

void CPelkanTesterDlg::RunGmTest() {}
void CPelkanTesterDlg::RunFordTest() {}
void CPelkanTesterDlg::RunIsoTest() {}
void CPelkanTesterDlg::RunCanTest() {}
void CPelkanTesterDlg::TestAll() {}
void CPelkanTesterDlg::AutoDetectProtocol() {}
void CPelkanTesterDlg::GetInterfaceInfo() {}
