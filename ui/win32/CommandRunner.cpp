/*
 * Hands work to the GUI thread through a mutex-guarded queue, with a wake only when the queue was
 * empty; the worker's reports take the same path.
 */
#include "ui/win32/CommandRunner.h"

namespace ui::win32 {

CommandRunner::CommandRunner(std::function<void()> wake, Listener listener)
    : wake_(std::move(wake)),
      worker_([this](std::function<void()> report) { PostToGui(std::move(report)); }, std::move(listener)) {}

CommandRunner::~CommandRunner() {
    Stop();
}

void CommandRunner::PostToGui(std::function<void()> work) {
    bool first = false;
    {
        std::lock_guard lock(guiMutex_);
        first = toGui_.empty();
        toGui_.push_back(std::move(work));
    }
    // One wake per batch: what follows before the GUI drains rides along.
    if (first)
        wake_();
}

void CommandRunner::DrainGui() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(guiMutex_);
        work.swap(toGui_);
    }
    // Runs without the lock, so an item may itself call PostToGui; that work waits for a fresh
    // wake.
    for (auto& item : work)
        item();
}

} // namespace ui::win32
