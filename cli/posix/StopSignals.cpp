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

void TakeSignals(sigset_t signals, const Handlers* handlers) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0)
            continue;
        int none = 0;
        if (FirstSignal.compare_exchange_strong(none, signal)) {
            handlers->onFirst();
            continue;
        }
        handlers->quitNow();
        ::_exit(StopSignals::ExitStatus(FirstSignal.load()));
    }
}

} // namespace

void StopSignals::Start(std::function<void()> onFirst, std::function<void()> quitNow) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Kept for the life of the process: the thread may still take a signal while main returns.
    static const Handlers* const handlers = new Handlers{std::move(onFirst), std::move(quitNow)};
    std::thread(TakeSignals, signals, handlers).detach();
}

void StopSignals::KeepOnBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignals::First() {
    return FirstSignal.load();
}

} // namespace cli
