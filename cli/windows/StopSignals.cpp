#include "cli/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace cli {
namespace {

// The console's events as the signal numbers the host reports them by: Ctrl-C is SIGINT and Ctrl-Break
// SIGBREAK, as the C runtime numbers them; closing the console window (or logging off, or shutting down) is
// the hang-up of a console, numbered as on POSIX.
constexpr int ConsoleHangUp = 1;

std::atomic<int> FirstSignal{0};

struct Handlers {
    std::function<void()> onFirst;
    std::function<void()> quitNow;
};
const Handlers* TheHandlers = nullptr;

int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default:
        return ConsoleHangUp;
    }
}

[[noreturn]] void QuitNow() {
    TheHandlers->quitNow();
    std::_Exit(StopSignals::ExitStatus(FirstSignal.load()));
}

// Runs on a thread the system starts for each event. The system ends the process soon after a close event
// returns, so that one quits at once, reports written.
BOOL WINAPI TakeEvent(DWORD event) {
    const int signal = SignalOf(event);
    int none = 0;
    const bool first = FirstSignal.compare_exchange_strong(none, signal);
    if (signal == ConsoleHangUp || !first)
        QuitNow();
    TheHandlers->onFirst();
    return TRUE;
}

} // namespace

void StopSignals::Start(std::function<void()> onFirst, std::function<void()> quitNow) {
    // Kept for the life of the process: an event may still come while main returns.
    TheHandlers = new Handlers{std::move(onFirst), std::move(quitNow)};
    ::SetConsoleCtrlHandler(TakeEvent, TRUE);
}

namespace {
void (*ReleaseBeforeAbort)() = nullptr;
} // namespace

void StopSignals::ReleaseOnAbort(void (*release)()) {
    ReleaseBeforeAbort = release;
    // The runtime resets the handler before calling it, and abort() ends the process once it returns.
    std::signal(SIGABRT, [](int) {
        if (ReleaseBeforeAbort)
            ReleaseBeforeAbort();
    });
}

// There is no signal for it here: a write to a closed pipe fails.
void StopSignals::KeepOnBrokenPipe() {}

int StopSignals::First() {
    return FirstSignal.load();
}

} // namespace cli
