#include "app/PelkanTesterApp.h"

#include "app/SerialMenu.h"
#include "platform/System.h"

#include <algorithm>

CPelkanTesterApp theApp;

class CPelkanTesterApp::Host final : public links::LinkHost {
  public:
    explicit Host(CPelkanTesterApp& app) : app_(app) {}

    platform::System& System() override { return app_.System(); }
    void LogLine(const std::string& text) override { app_.LogLine(text); }
    bool StopRequested() const override { return app_.StopRequested.load(); }
    void Sleep(int milliseconds) override { app_.Sleep(milliseconds); }
    bool AutomaticRenumeration() const override { return app_.AutomaticRenumeration != 0; }

    links::SerialChoice ChosenSerialPort() const override {
        links::SerialChoice chosen;
        for (int n = 1; n <= 30; ++n)
            if (app_.ComPortFlags[static_cast<std::size_t>(n - 1)])
                chosen.PortPaths.push_back(app_.ComPortPath(n));
        // The baud flags are tested in this order; exactly one is on.
        static constexpr int OpenOrder[] = {1, 0, 2};
        for (int index : OpenOrder) {
            const app::BaudChoice& choice = app::BaudChoices[static_cast<std::size_t>(index)];
            if (app_.*choice.Flag)
                chosen.LineConfigurations.emplace_back(choice.Configuration);
        }
        return chosen;
    }

    void TraceFrame(std::string_view link, bool isRequest, std::span<const std::uint8_t> bytes,
                    std::size_t) override {
        if (app_.FrameTracer)
            app_.FrameTracer({isRequest, link, app_.System().clock->Now(), bytes});
    }

  private:
    CPelkanTesterApp& app_;
};

CPelkanTesterApp::CPelkanTesterApp() : CPelkanTesterApp(platform::System{}) {
    system_.reset();
}

CPelkanTesterApp::CPelkanTesterApp(platform::System system, const links::LinkTimeouts& timeouts)
    : system_(std::move(system)), host_(std::make_unique<Host>(*this)),
      exchange_(std::make_unique<links::Exchange>(*host_, timeouts)) {}

// The exchange goes with its links, and each open device closes with its handle's owner.
CPelkanTesterApp::~CPelkanTesterApp() = default;

platform::System& CPelkanTesterApp::System() {
    if (!system_)
        system_ = platform::DefaultSystem();
    return *system_;
}

const platform::System& CPelkanTesterApp::System() const {
    if (!system_)
        system_ = platform::DefaultSystem();
    return *system_;
}

bool CPelkanTesterApp::InitInstance() {
    // Each program builds its own window, and the dialog's OnInitDialog does the rest of start-up (the
    // settings file, the port): all InitInstance asks for is the main window.
    if (MainWindowRunner)
        MainWindowRunner(*this);
    return false;
}

void CPelkanTesterApp::OpenSerialPort() {
    exchange_->OpenSerialPort();
}

bool CPelkanTesterApp::FindUsbInterface() {
    return exchange_->FindUsbInterface();
}

void CPelkanTesterApp::Sleep(int milliseconds) {
    if (milliseconds > 0)
        System().clock->Sleep(platform::Milliseconds(milliseconds));
}

static_assert(std::atomic<bool>::is_always_lock_free, "StopRequested is stored from a signal handler");

bool CPelkanTesterApp::SleepUnlessStopped(int milliseconds) {
    // Short slices so a stop is seen within one of them; the deadline keeps the total what it was, and the
    // sum of slices ends the wait too on a clock whose Now() stands still.
    constexpr platform::Milliseconds Slice{20};
    platform::Clock& clock = *System().clock;
    const platform::Milliseconds total{milliseconds > 0 ? milliseconds : 0};
    const platform::TimePoint deadline = clock.Now() + total;
    platform::Milliseconds slept{0};
    while (slept < total) {
        if (StopRequested.load())
            return false;
        const auto left = std::chrono::duration_cast<platform::Milliseconds>(deadline - clock.Now());
        if (left.count() <= 0)
            break;
        const platform::Milliseconds step = std::min({Slice, left, total - slept});
        clock.Sleep(step);
        slept += step;
    }
    return !StopRequested.load();
}
