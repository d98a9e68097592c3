// What both windows do the same way around the operator's commands: one worker runs them in order; input is
// off while they run and the controls grey only after GreyAfter, so a quick command does not make the window
// flash; Stop, Esc and a close during a stoppable command end it after the exchange under way, its summary is
// logged, and only then does the window close; the status line says what runs, for how long, and how it
// ended (with the reason when it failed). Toolkit-free: a face (the Qt window, the Win32 window, a test's
// fake) renders what the controller decides and forwards the operator's input. The face's thread only,
// except where noted.
#pragma once

#include "ui/CheckRecord.h"
#include "ui/CommandWorker.h"
#include "ui/FaceEvents.h"
#include "ui/RecordsPane.h"
#include "ui/RunRecorder.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class CPelkanTesterDlg;

namespace ui {

enum class FaceTimer {
    Grey,   //!< fires once, GreyAfter after the commands began
    Status, //!< fires every StatusInterval while a command runs, until stopped
};

// What a window gives the controller: its thread, its timers, its clock, and how it shows what the controller
// decides. Every call but Post comes on the face's thread.
class Face {
  public:
    virtual ~Face() = default;
    // Any thread: runs work on the face's thread soon, after everything posted before it.
    virtual void Post(std::function<void()> work) = 0;
    virtual void StartTimer(FaceTimer timer, std::chrono::milliseconds interval) = 0;
    virtual void StopTimer(FaceTimer timer) = 0;
    virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

    // The operator's input is taken (false) or ignored (true); nothing changes on screen yet.
    virtual void BlockInput(bool blocked) = 0;
    // The controls are shown greyed (true) or usable again (false). Where the focus goes is the face's.
    virtual void Grey(bool greyed) = 0;
    virtual void ShowStop(bool shown, bool enabled) = 0;
    virtual void ShowStatus(const std::string& text) = 0; //!< UTF-8
    // The models' changes queued so far are on screen now: a command has ended and the operator may act
    // again.
    virtual void FlushEvents() = 0;
    // Closed during a command, which has now ended with its summary: close the window now.
    virtual void CloseNow() = 0;
};

class FaceController {
  public:
    static constexpr std::chrono::milliseconds GreyAfter{200};
    static constexpr std::chrono::milliseconds StatusInterval{100};

    // Records every command that exchanged a frame in the store the application's environment names
    // (DefaultStoreSink); UseRecords chooses another, or none.
    FaceController(CPelkanTesterDlg& dlg, Face& face);
    // Stops the worker (a long command at its next exchange) before the models it reports to are unhooked.
    ~FaceController();
    FaceController(const FaceController&) = delete;
    FaceController& operator=(const FaceController&) = delete;

    // Hooks the models with events as the sink (any thread: the core's), and the verdicts for the status
    // line; hook before the dialog initialises so that start-up's own changes are delivered.
    void Hook(FaceSink events);

    // Queues an operator's command. A stoppable one starts with no stop pending and offers Stop while it
    // runs. name is what the status line calls it (UTF-8).
    void Run(std::string name, std::function<void()> work, bool stoppable = false);
    // Stop pressed (by mouse or keyboard): the stoppable command under way ends after its exchange.
    void PressStop();
    // Esc or a close of the window. True: close now (idle, or closed again while waiting for the command to
    // stop — the program then ends without waiting, see ClosedDuringCommand). False: the command under way is
    // stopped, and Face::CloseNow comes once it has ended with its summary.
    bool Close();
    void TimerFired(FaceTimer timer);

    // The frame trace: while on, every frame written and read is one List line of FaceWindow::Trace to the
    // hooked sink.
    void SetTracing(bool on);
    bool Tracing() const { return tracing_; }

    // --- unit records ---
    // The recorder of this window's commands: the Records pane sets the unit, operator and station on it.
    RunRecorder& Recorder() { return recorder_; }
    // Where the records go from the next command on; null records nothing. While no command runs.
    void UseRecords(std::unique_ptr<RecordSink> sink);
    // Hears how each record's write went, on the face's thread, after the command's status line is shown. A
    // record that could not be stored is also logged and told on the status line.
    void SetRecordListener(std::function<void(const RecordWriteReport&)> listener);
    // Hears each push to the line's records server (the one remembered in the settings file), on the face's
    // thread; the status line also says it while no command runs.
    void SetPushListener(std::function<void(const records::PushReport&)> listener);

    // The line's records server to push to from now on; empty pushes nowhere. While no command runs.
    void UseRecordsServer(std::string conninfo);
    // What both windows' Records panes are given: the station's clock, the settings folder, and the records
    // server they set going to this controller's recorder. startTestAll runs Test All as the face's button.
    RecordsPane::Environment RecordsPaneEnvironment(std::function<void()> startTestAll);
    // Feeds `pane` each record's write and each push's report, on the face's thread; `pane` outlives this
    // controller's commands (the face drops it after the controller).
    void FeedRecordsPane(RecordsPane& pane);

    bool Busy() const { return worker_.Busy(); }
    bool Greyed() const { return greyed_; }
    bool StopShown() const { return stoppableRunning_ && greyed_; }
    bool StopEnabled() const { return StopShown() && !stopPressed_ && !closeWhenIdle_; }
    const std::string& StatusText() const { return status_; }
    // After the window closed: a command is still inside a link operation. Any thread.
    bool ClosedDuringCommand() const { return worker_.Running(); }

  private:
    void RequestStop();
    void Started(const std::string& name);
    void Finished(const std::string& name, std::chrono::milliseconds elapsed);
    void Idle();
    void SetStoppableRunning(bool running);
    void Ended(bool stopped, std::optional<CheckRecord> failed, std::optional<RecordWriteReport> record);
    void UpdateStop();
    void UpdateStatus();
    void SetStatus(std::string text);
    void ShareRecords();

    CPelkanTesterDlg& dlg_;
    Face& face_;
    FaceSink events_;
    bool hooked_ = false;
    bool tracing_ = false;
    std::string status_ = "Ready";
    std::string runningCommand_;
    std::chrono::steady_clock::time_point commandStarted_;
    bool blocked_ = false;
    bool greyed_ = false;
    bool stoppableRunning_ = false;
    bool stopPressed_ = false;   //!< Stop was pressed for the stoppable command under way
    bool lastStopped_ = false;   //!< the command under way, or just finished, ended early by a stop
    bool closeWhenIdle_ = false; //!< closed once during a command: close when it has ended
    std::optional<CheckRecord> lastFailed_;  //!< the command just finished: its last verdict, when a Fail
    std::optional<CheckRecord> lastVerdict_; //!< the worker's: the last verdict of the command under way
    std::optional<RecordWriteReport> lastRecord_; //!< the command just finished: how its record's write went
    std::function<void(const RecordWriteReport&)> recordListener_;
    std::function<void(const records::PushReport&)> pushListener_;
    //! A push that reported while a command ran: shown once it has ended, after its verdict, as a push that
    //! reports a moment later would be (the push of a run's record may end before its command has).
    std::optional<records::PushReport> pushDuringCommand_;
    std::string recordsServer_; //!< the remembered records server; empty for none
    RunRecorder recorder_; //!< the worker's while a command runs
    CommandWorker<std::string> worker_;      //!< last: its reports reach the members above
};

// "GM: done in 1.2 s", "GM: Fail — no reply within 3.1 s", "Test All: stopped after 4.0 s", "Test All stopped
// in run 6: no power on the interface": how a command ended, for the status line. failed is the command's
// last verdict when that was a Fail.
std::string EndedStatus(const std::string& command, std::chrono::milliseconds elapsed, bool stopped,
                        const std::optional<CheckRecord>& failed);

} // namespace ui
