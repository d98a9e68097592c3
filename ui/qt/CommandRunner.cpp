#include "ui/qt/CommandRunner.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace qtview {

CommandRunner::CommandRunner(QObject* parent) : QObject(parent), worker_([this] { Loop(); }) {}

CommandRunner::~CommandRunner() {
    Stop();
}

void CommandRunner::Post(const QString& name, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back({name, std::move(work)});
    }
    ++outstanding_;
    wake_.notify_one();
}

void CommandRunner::Cancel() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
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
        QMetaObject::invokeMethod(
            this, [this, name = job.name] { emit Started(name); }, Qt::QueuedConnection);
        QElapsedTimer timer;
        timer.start();
        job.work();
        running_ = false;
        qint64 elapsed = timer.elapsed();
        QMetaObject::invokeMethod(
            this,
            [this, name = job.name, elapsed] {
                --outstanding_;
                emit Finished(name, elapsed);
                if (outstanding_ == 0)
                    emit Idle();
            },
            Qt::QueuedConnection);
    }
}

} // namespace qtview
