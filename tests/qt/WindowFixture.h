// What the window tests share: the Qt window over the real dialog, with a scripted serial device on virtual time.
#pragma once

#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

namespace testing_support {

struct WindowFixture {
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
    CPelkanTesterDlg dlg{app};
    qtview::MainWindow window{dlg};
};

} // namespace testing_support
