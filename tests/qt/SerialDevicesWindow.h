// What the "Serial Devices…" tests share: one start of the window over the given serial ports and a fake
// machine's devices, with a configuration folder of its own and no PELKAN_ variable; the dialog opened from
// its menu item; the debugging list.
#pragma once

#include "app/PelkanTesterApp.h"
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/SerialDevicesDialog.h"

#include <QAction>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

struct Start {
    Start(platform::System system, const FakeSerialTree& tree, const std::string& config)
        : finder(tree.SysClassTty(), tree.Dev()), app(WithDevices(std::move(system), finder, config)),
          dlg(app), window(dlg) {
        window.Initialise();
        window.show();
    }
    static platform::System WithDevices(platform::System system, platform::SerialDeviceFinder& finder,
                                        const std::string& config) {
        system.serialDevices = &finder;
        system.getEnv = [config](const std::string& name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME")
                return config;
            return std::nullopt;
        };
        return system;
    }

    platform::posix::SysfsSerialDeviceFinder finder;
    CPelkanTesterApp app;
    CPelkanTesterDlg dlg;
    ui::qt::MainWindow window;
};

// A start over a scripted serial port on virtual time, on a fake machine with no serial device; its
// configuration folder in that machine's tree.
struct ScriptedStart {
    std::string Config() const { return tree.Root() + "/config"; }

    FakeSerialTree tree;
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    Start start{ScriptedSystem(clock, serial), tree, Config()};
};

inline ui::qt::SerialDevicesDialog* OpenSerialDevices(ui::qt::MainWindow& window) {
    QAction* item = window.MenuAction(ui::qt::MainWindow::CmdSerialDevices);
    if (!item)
        return nullptr;
    item->trigger();
    auto* dialog = window.findChild<ui::qt::SerialDevicesDialog*>();
    return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
}

inline std::vector<std::string> LogLines(ui::qt::MainWindow& window) {
    std::vector<std::string> lines;
    ui::qt::LogListModel* model = window.MainView()->ListModel(ui::IdDebugList);
    for (int row = 0; row < model->Count(); ++row)
        lines.push_back(model->Line(row));
    return lines;
}

inline bool Logged(ui::qt::MainWindow& window, const std::string& line) {
    const auto lines = LogLines(window);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace testing_support
