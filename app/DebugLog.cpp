#include "app/PelkanTesterApp.h"

void CPelkanTesterApp::LogLine(const std::string& text) {
    // Insert at the end (never a sorted add), select it so the list scrolls to it, then leave nothing
    // selected.
    int index = DebugList.InsertString(-1, text);
    DebugList.SetCurSel(index);
    DebugList.SetCurSel(-1);
}

void CPelkanTesterApp::LogStopped() {
    LogLine("Stopped by operator");
    CommandStopped = true;
}
