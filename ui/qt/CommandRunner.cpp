#include "ui/qt/CommandRunner.h"

#include <QElapsedTimer>

namespace ui::qt {

CommandRunner::CommandRunner(QObject* parent) : QObject(parent), worker_([this] { Loop(); }) {}

CommandRunner::~CommandRunner() {
    Stop();
}

bool CommandRunner::Post(const QString& name, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back({name, std::move(work)});
    }
    ++outstanding_;
    wake_.notify_one();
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
    wake_.notify_one();
    // What never runs never finishes: without this the window would wait for it.
    outstanding_ -= static_cast<int>(dropped);
    if (dropped > 0 && outstanding_ == 0)
        emit Idle();
}

void CommandRunner::Stop() {
    Cancel();
    if (worker_.joinable())
        worker_.join();
}

void CommandRunner::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
        }
        gui_.Post([this, name = job.name] { emit Started(name); });
        QElapsedTimer timer;
        timer.start();
        job.work();
        running_ = false;
        gui_.Post([this, name = job.name, elapsed = timer.elapsed()] { Done(name, elapsed); });
    }
}

void CommandRunner::Done(const QString& name, qint64 elapsedMs) {
    --outstanding_;
    emit Finished(name, elapsedMs);
    if (outstanding_ == 0)
        emit Idle();
}

} // namespace ui::qt
