// Placeholder until the USB transport lands: no interface is ever found, so USB sends log that they could not
// connect and reads do nothing.
#include "app/PelkanTesterApp.h"

std::uint8_t CPelkanTesterApp::FindUsbInterface() { return 0; }
void CPelkanTesterApp::GetUsbCapabilities() {}
void CPelkanTesterApp::OpenUsbReadHandle() {}
void CPelkanTesterApp::WriteUsbReport() {}
void CPelkanTesterApp::ReadUsbReport() {}
