#include "ui/win32/CommandRunner.h"

namespace ui::win32 {

CommandRunner::CommandRunner(std::function<void()> wake, Listener listener)
    : wake_(std::move(wake)), listener_(std::move(listener)), worker_([this] { Loop(); }) {}

CommandRunner::~CommandRunner() {
    Stop();
}

bool CommandRunner::Post(std::wstring name, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back({std::move(name), std::move(work)});
    }
    ++outstanding_;
    ready_.notify_one();
    return true;
}

void CommandRunner::Cancel() {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped = queue_.size();
        queue_.clear();
    }
    ready_.notify_one();
    // What never runs never finishes: without this the window would wait for it.
    outstanding_ -= static_cast<int>(dropped);
    if (dropped > 0 && outstanding_ == 0 && listener_.idle)
        listener_.idle();
}

void CommandRunner::Stop() {
    Cancel();
    if (worker_.joinable())
        worker_.join();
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
    for (auto& item : work)
        item();
}

void CommandRunner::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
        }
        PostToGui([this, name = job.name] {
            if (listener_.started)
                listener_.started(name);
        });
        const auto began = std::chrono::steady_clock::now();
        job.work();
        running_ = false;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        PostToGui([this, name = job.name, elapsed] { Done(name, elapsed); });
    }
}

void CommandRunner::Done(const std::wstring& name, std::chrono::milliseconds elapsed) {
    --outstanding_;
    if (listener_.finished)
        listener_.finished(name, elapsed);
    if (outstanding_ == 0 && listener_.idle)
        listener_.idle();
}

} // namespace ui::win32
