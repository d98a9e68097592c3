// The window program from start to end, as pelkan-tester runs it: the Qt application, then the application
// object's start-up, which shows the window until it is closed. Shared with the tools that must start exactly
// as the program does (the start-up benchmark, the screenshot).
#pragma once

#include <functional>

class CPelkanTesterDlg;

namespace ui::qt {

class MainWindow;

// prepare, when given, runs once the window is built and initialised, right before it is shown.
int RunWindowProgram(int argc, char** argv,
                     const std::function<void(MainWindow&, CPelkanTesterDlg&)>& prepare = {});

} // namespace ui::qt
