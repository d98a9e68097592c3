// What the window tests share: the Qt window over the real dialog, with a scripted serial device on virtual
// time.
#pragma once

#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

namespace testing_support {

struct WindowFixture {
    // The core sleeps on virtual time, unless a test hands in a clock whose sleeps last (a delay that is to
    // be stopped while it runs).
    explicit WindowFixture(platform::Clock* sleepClock = nullptr) : app(WithSleeps(sleepClock)) {}

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app;
    CPelkanTesterDlg dlg{app};
    ui::qt::MainWindow window{dlg};

  private:
    platform::System WithSleeps(platform::Clock* sleepClock) {
        platform::System system = ScriptedSystem(clock, serial);
        if (sleepClock)
            system.clock = sleepClock;
        return system;
    }
};

} // namespace testing_support
