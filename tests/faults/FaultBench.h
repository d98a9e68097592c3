// A tester started the way the program starts it, wired to the real simulator: COM1 is the simulator's
// pseudo-terminal (or any path a case names), and on USB the devices are its virtual HID sockets. Everything
// runs in real time, so the helpers here measure how long each operation takes.
#pragma once

#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "platform/System.h"
#include "platform/posix/HidSocketTransport.h"
#include "support/SimProcess.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace faults {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Link { Rs232, Usb };

// The four lines OpenSerialPort logs when COM1 cannot be opened: the fixed line, the hint, and the two line
// settings that cannot be applied to a port that is not open.
inline Lines OpenFailure(const std::string& hint) {
    return {"INVALID_HANDLE_VALUE", hint, "SetCommState Failed", "SetCommTimeouts Failed"};
}

inline const Lines NoPowerLines{"", "***No Power Applied", "to Interface***", ""};

// The "COM1" item of the "COM Port" menu.
inline constexpr int CmdCom1 = app::ComPortCommands[0];

template <typename Operation> std::chrono::milliseconds Timed(Operation&& operation) {
    const auto start = Clock::now();
    operation();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Polls until the condition holds or the time is up; true when it held.
template <typename Condition> bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// One tester (application object and main window) whose COM1 is `comPath` and whose USB devices live in
// `hidDir` (none when empty), with the links' time-outs given.
class Tester {
  public:
    Tester(const std::string& comPath, const std::string& hidDir, const links::LinkTimeouts& timeouts = {}) {
        platform::System system = platform::DefaultSystem();
        system.getEnv = [comPath](const std::string& name) -> std::optional<std::string> {
            if (name == "PELKAN_COM1")
                return comPath;
            return std::nullopt;
        };
        // No HID directory: no USB devices at all, rather than the machine's own.
        system.hid = nullptr;
        if (!hidDir.empty()) {
            Transport = std::make_unique<platform::posix::HidSocketTransport>(hidDir);
            system.hid = Transport.get();
        }
        App = std::make_unique<CPelkanTesterApp>(std::move(system), timeouts);
        Dlg = std::make_unique<CPelkanTesterDlg>(*App);
        Dlg->OnInitDialog(); // opens COM1, turns automatic renumeration on, address FF, one repetition
    }

    void Command(int id) { Dlg->OnCommand(id); }
    std::chrono::milliseconds TimedCommand(int id) {
        return Timed([&] { Command(id); });
    }
    const Lines& Log() const { return App->DebugList.Lines(); }
    // The lines logged since `mark` lines were there.
    Lines LogSince(std::size_t mark) const {
        return Lines(Log().begin() + static_cast<long>(mark), Log().end());
    }
    const std::string& Text(int control) const { return Dlg->Texts.GetWindowText(control); }

    std::unique_ptr<platform::posix::HidSocketTransport> Transport;
    std::unique_ptr<CPelkanTesterApp> App;
    std::unique_ptr<CPelkanTesterDlg> Dlg;
};

// The simulator with the given arguments and a tester wired to it. On USB the simulator serves both sides,
// the tester opens COM1 as at start-up and then the operator chooses "USB", as at the bench.
class Bench {
  public:
    Bench(Link link, std::vector<std::string> arguments, const links::LinkTimeouts& timeouts = {}) {
        if (link == Link::Rs232)
            arguments.insert(arguments.begin(), "--rs232");
        Sim = std::make_unique<testing_support::SimProcess>(arguments);
        if (!Sim->Ready())
            return;
        Own = std::make_unique<Tester>(Sim->ComPath(), link == Link::Usb ? Sim->HidDir() : std::string(),
                                       timeouts);
        if (link == Link::Usb)
            Own->Command(ui::CmdUsb);
    }

    bool Ready() const { return Own != nullptr; }
    Tester& operator*() { return *Own; }
    Tester* operator->() { return Own.get(); }

    std::unique_ptr<testing_support::SimProcess> Sim;
    std::unique_ptr<Tester> Own;
};

} // namespace faults
