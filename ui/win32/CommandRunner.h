// Runs the operator's commands on one worker thread, in the order given, one at a time, so the window keeps
// painting while a command waits on the link. What the worker reports back (a command started, finished) is
// queued for the GUI thread, which the runner wakes with a posted message and which then calls DrainGui.
// Post, Cancel, Stop, Busy and DrainGui belong to the GUI thread; the work runs on the worker.
#pragma once

#include "ui/CommandWorker.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ui::win32 {

class CommandRunner {
  public:
    using Listener = CommandWorker<std::wstring>::Listener;
    // wake: any thread; asks the GUI thread to call DrainGui soon (a posted message).
    CommandRunner(std::function<void()> wake, Listener listener);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // False when the runner is stopping and the command was dropped.
    bool Post(std::wstring name, std::function<void()> work) {
        return worker_.Post(std::move(name), std::move(work));
    }
    // True from a Post until its command and every command queued after it have finished (or were dropped).
    bool Busy() const { return worker_.Busy(); }
    // Drops the queued commands and lets the worker end after the running one; returns at once.
    void Cancel() { worker_.Cancel(); }
    // Cancel, then waits for the running command. Called before the models the commands touch go away.
    void Stop() { worker_.Stop(); }
    // A command is inside its work right now. Any thread.
    bool Running() const { return worker_.Running(); }

    // Any thread: runs work on the GUI thread, in order with the started and finished reports.
    void PostToGui(std::function<void()> work);
    // GUI thread: runs what was posted to it so far.
    void DrainGui();

  private:
    std::function<void()> wake_;
    std::mutex guiMutex_; //!< guards toGui_
    std::deque<std::function<void()>> toGui_;
    CommandWorker<std::wstring> worker_; //!< last: its reports travel through toGui_
};

} // namespace ui::win32
