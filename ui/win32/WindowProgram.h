// The window program from start to end, as pelkan-tester.exe runs it: the application object's start-up,
// which shows the window until it is closed. Shared with the tools that must start exactly as the program
// does (the screenshot).
#pragma once

#include <functional>

class CPelkanTesterDlg;

namespace ui::win32 {

class MainWindow;

// prepare, when given, runs once the window is built and initialised, right before it is shown.
int RunWindowProgram(const std::function<void(MainWindow&, CPelkanTesterDlg&)>& prepare = {});

} // namespace ui::win32
