#include "app/PelkanTesterApp.h"

#include <algorithm>

CPelkanTesterApp theApp;

CPelkanTesterApp::CPelkanTesterApp() : CPelkanTesterApp(platform::DefaultSystem()) {}

CPelkanTesterApp::CPelkanTesterApp(platform::System system) : system_(std::move(system)) {
    Baud19200 = 1;
    Baud38400 = 0;
    Baud9600 = 0;
    ComPortFlags.fill(0);
    ComPortFlags[0] = 1;
}

// Open links are left to the operating system at exit, as the handles' owners close them.
CPelkanTesterApp::~CPelkanTesterApp() = default;

bool CPelkanTesterApp::InitInstance() {
    // Common controls, the base start-up, the control container and the registry key have no counterpart
    // here: Qt initialises its widgets itself, and no setting is stored anywhere.
    if (MainWindowRunner)
        MainWindowRunner(*this);
    return false;
}

void CPelkanTesterApp::Sleep(int milliseconds) {
    if (milliseconds > 0)
        system_.clock->Sleep(platform::Milliseconds(milliseconds));
}

static_assert(std::atomic<bool>::is_always_lock_free, "StopRequested is stored from a signal handler");

bool CPelkanTesterApp::SleepUnlessStopped(int milliseconds) {
    // Short slices so a stop is seen within one of them; the deadline keeps the total what it was, and the
    // sum of slices ends the wait too on a clock whose Now() stands still.
    constexpr platform::Milliseconds Slice{20};
    platform::Clock& clock = *system_.clock;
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

void CPelkanTesterApp::TraceFrame(bool isRequest, std::span<const std::uint8_t> bytes) {
    const std::size_t idBytes = ConnectionMode == 1 && !bytes.empty() ? 1 : 0;
    auto& last = isRequest ? LastRequestSent : LastReplyRead;
    last.assign(bytes.begin() + static_cast<std::ptrdiff_t>(idBytes), bytes.end());
    if (FrameTracer)
        FrameTracer({isRequest, ConnectionMode, system_.clock->Now(), bytes});
}
