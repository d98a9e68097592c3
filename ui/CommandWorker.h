// Runs the operator's commands on one worker thread, in the order given, one at a time, so a window keeps
// painting while a command waits on the link. Toolkit-free: each face says how a report reaches its own
// thread (toFace) and which name type its commands carry; the reports (started, finished, idle) then run on
// that thread in order with whatever else the face posts there. Post, Cancel, Stop and Busy belong to the
// face's thread; the work runs on the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

template <typename Name> class CommandWorker {
  public:
    struct Listener {
        std::function<void(const Name& name)> started;
        std::function<void(const Name& name, std::chrono::milliseconds elapsed)> finished;
        std::function<void()> idle; //!< the last queued command has finished or was dropped
    };
    using ToFace = std::function<void(std::function<void()>)>;

    CommandWorker(ToFace toFace, Listener listener)
        : toFace_(std::move(toFace)), listener_(std::move(listener)), worker_([this] { Loop(); }) {}
    ~CommandWorker() { Stop(); }
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // False when the worker is stopping and the command was dropped.
    bool Post(Name name, std::function<void()> work) {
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
    // True from a Post until its command and every command queued after it have finished (or were dropped).
    bool Busy() const { return outstanding_ > 0; }
    // Drops the queued commands and lets the worker end after the running one; returns at once.
    void Cancel() {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped = queue_.size();
            queue_.clear();
        }
        ready_.notify_one();
        // What never runs never finishes: without this the face would wait for it.
        outstanding_ -= static_cast<int>(dropped);
        if (dropped > 0 && outstanding_ == 0 && listener_.idle)
            listener_.idle();
    }
    // Cancel, then waits for the running command. Called before the models the commands touch go away.
    void Stop() {
        Cancel();
        if (worker_.joinable())
            worker_.join();
    }
    // A command is inside its work right now. Any thread.
    bool Running() const { return running_; }

  private:
    struct Job {
        Name name;
        std::function<void()> work;
    };

    void Loop() {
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
            toFace_([this, name = job.name] {
                if (listener_.started)
                    listener_.started(name);
            });
            const auto began = std::chrono::steady_clock::now();
            job.work();
            running_ = false;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            toFace_([this, name = job.name, elapsed] { Done(name, elapsed); });
        }
    }

    void Done(const Name& name, std::chrono::milliseconds elapsed) {
        --outstanding_;
        if (listener_.finished)
            listener_.finished(name, elapsed);
        if (outstanding_ == 0 && listener_.idle)
            listener_.idle();
    }

    ToFace toFace_;
    Listener listener_;
    int outstanding_ = 0; //!< the face's thread only
    std::mutex mutex_;    //!< guards queue_ and stopping_
    std::condition_variable ready_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::atomic<bool> running_{false};
    std::thread worker_; //!< last: started once everything it uses exists
};

} // namespace ui
