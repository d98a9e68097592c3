// Runs the operator's commands on one worker thread, in the order given, one at a time, so the window keeps
// painting while a command waits on the link. What the worker reports back (a command started, finished) is
// queued for the GUI thread, which the runner wakes with a posted message and which then calls DrainGui.
// Post, Cancel, Stop, Busy and DrainGui belong to the GUI thread; the work runs on the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ui::win32 {

class CommandRunner {
  public:
    struct Listener {
        std::function<void(const std::wstring& name)> started;
        std::function<void(const std::wstring& name, std::chrono::milliseconds elapsed)> finished;
        std::function<void()> idle; //!< the last queued command has finished or was dropped
    };
    // wake: any thread; asks the GUI thread to call DrainGui soon (a posted message).
    CommandRunner(std::function<void()> wake, Listener listener);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // False when the runner is stopping and the command was dropped.
    bool Post(std::wstring name, std::function<void()> work);
    // True from a Post until its command and every command queued after it have finished (or were dropped).
    bool Busy() const { return outstanding_ > 0; }
    // Drops the queued commands and lets the worker end after the running one; returns at once.
    void Cancel();
    // Cancel, then waits for the running command. Called before the models the commands touch go away.
    void Stop();
    // A command is inside its work right now. Any thread.
    bool Running() const { return running_; }

    // Any thread: runs work on the GUI thread, in order with the started and finished reports.
    void PostToGui(std::function<void()> work);
    // GUI thread: runs what was posted to it so far.
    void DrainGui();

  private:
    struct Job {
        std::wstring name;
        std::function<void()> work;
    };
    void Loop();
    void Done(const std::wstring& name, std::chrono::milliseconds elapsed);

    std::function<void()> wake_;
    Listener listener_;
    int outstanding_ = 0; //!< GUI thread only
    std::mutex mutex_;    //!< guards queue_ and stopping_
    std::condition_variable ready_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::atomic<bool> running_{false};
    std::mutex guiMutex_; //!< guards toGui_
    std::deque<std::function<void()>> toGui_;
    std::thread worker_;
};

} // namespace ui::win32
