// Work handed from any thread to a face's own thread, run there in the order it was posted. It crosses under
// one mutex, so the hand-over is one a race detector can see, whatever the toolkit does underneath.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace ui {

class WorkQueue {
  public:
    // wake: called on the posting thread, outside the lock, for the first piece of a batch, so the face can
    // schedule one Drain on its thread (a queued call, a posted message).
    explicit WorkQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> work) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = pending_.empty();
            pending_.push_back(std::move(work));
        }
        // One wake per batch: what is posted before the face drains rides along.
        if (first)
            wake_();
    }
    // The face's thread: runs what was posted so far.
    void Drain() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(pending_);
        }
        for (auto& work : ready)
            work();
    }

  private:
    std::function<void()> wake_;
    std::mutex mutex_; //!< guards pending_
    std::deque<std::function<void()>> pending_;
};

} // namespace ui
