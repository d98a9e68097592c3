#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace cli {
namespace {

std::atomic<int> FirstSignal{0};

struct Handlers {
    std::function<void()> onFirst;
    std::function<void()> quitNow;
};

// Ends the process the way `signal` itself would have (a core for SIGQUIT where the system keeps cores), so
// whoever waits for it sees what ended it. Called on the signal thread once the reports are written.
[[noreturn]] void DieOf(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(StopSignals::ExitStatus(signal));
}

void TakeSignals(sigset_t signals, const Handlers* handlers) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0)
            continue;
        int none = 0;
        const bool first = FirstSignal.compare_exchange_strong(none, signal);
        if (first && signal != SIGQUIT) {
            handlers->onFirst();
            continue;
        }
        handlers->quitNow();
        // SIGQUIT asks for an end at once (and a core): it keeps that meaning, only the reports and the
        // port's exclusive mode are seen to first.
        if (signal == SIGQUIT)
            DieOf(SIGQUIT);
        ::_exit(StopSignals::ExitStatus(FirstSignal.load()));
    }
}

// An inherited "ignore" is the caller's choice (nohup, a shell's background job, a supervisor) and is kept:
// such a signal is neither waited for nor turned into a stop.
bool IgnoredByParent(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void (*ReleaseBeforeAbort)() = nullptr;

void OnAbort(int) {
    if (ReleaseBeforeAbort)
        ReleaseBeforeAbort();
    // SA_RESETHAND put the default action back: raised again, the signal ends the process once this handler
    // returns, whether it came from abort() or from another process.
    ::raise(SIGABRT);
}

} // namespace

void StopSignals::Start(std::function<void()> onFirst, std::function<void()> quitNow) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (!IgnoredByParent(signal))
            sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Kept for the life of the process: the thread may still take a signal while main returns.
    static const Handlers* const handlers = new Handlers{std::move(onFirst), std::move(quitNow)};
    std::thread(TakeSignals, signals, handlers).detach();
}

void StopSignals::ReleaseOnAbort(void (*release)()) {
    ReleaseBeforeAbort = release;
    struct sigaction action {};
    action.sa_handler = OnAbort;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGABRT, &action, nullptr);
}

void StopSignals::KeepOnBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignals::First() {
    return FirstSignal.load();
}

} // namespace cli
