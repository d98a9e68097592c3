#include "ui/FaceController.h"

#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsServerSetting.h"

#include <charconv>

namespace ui {
namespace {

// Tenths of a second, with a point whatever the program's locale.
std::string Seconds(std::chrono::milliseconds elapsed) {
    char text[32];
    const auto end =
        std::to_chars(std::begin(text), std::end(text), static_cast<double>(elapsed.count()) / 1000.0,
                      std::chars_format::fixed, 1);
    return std::string(text, end.ptr);
}

} // namespace

std::string EndedStatus(const std::string& command, std::chrono::milliseconds elapsed, bool stopped,
                        const std::optional<CheckRecord>& failed) {
    if (stopped)
        return command + ": stopped after " + Seconds(elapsed) + " s";
    // A reason that names the command reads as a status line by itself: where Test All's runs stopped.
    if (failed && !failed->Detail.empty() && failed->Detail.starts_with(command))
        return failed->Detail;
    // Otherwise only a check on its own gives its reason: Test All that ran to its end is done, and its
    // summary in the debugging list says how the checks went.
    if (!failed || failed->Detail.empty() || failed->Run != 0)
        return command + ": done in " + Seconds(elapsed) + " s";
    const std::string check = failed->Name == command || failed->Name.empty() ? "" : failed->Name + " ";
    return command + ": " + check + "Fail \u2014 " + failed->Detail;
}

FaceController::FaceController(CPelkanTesterDlg& dlg, Face& face)
    : dlg_(dlg), face_(face), recorder_(DefaultStoreSink(dlg.App())),
      worker_(
          [&face](std::function<void()> report) { face.Post(std::move(report)); },
          {[this](const std::string& name) { Started(name); },
           [this](const std::string& name, std::chrono::milliseconds elapsed) { Finished(name, elapsed); },
           [this] { Idle(); }}) {
    recordsServer_ = ReadRecordsServer(dlg.App().System().getEnv).ConnInfo;
    ShareRecords();
}

void FaceController::ShareRecords() {
    // The push's report comes on the sharing worker's thread: the face's thread shows it.
    const auto show = [this](const records::PushReport& report) {
        face_.Post([this, report] {
            if (runningCommand_.empty())
                SetStatus(SharingText(report));
            else
                pushDuringCommand_ = report;
            if (pushListener_)
                pushListener_(report);
        });
    };
    // No worker (a build without a server): said as a push would say it, so the runs are seen to wait.
    if (std::string problem = recorder_.ShareWith(recordsServer_, show); !problem.empty()) {
        records::PushReport report;
        report.Problem = std::move(problem);
        show(report);
    }
}

void FaceController::UseRecordsServer(std::string conninfo) {
    recordsServer_ = std::move(conninfo);
    ShareRecords();
}

RecordsPane::Environment FaceController::RecordsPaneEnvironment(std::function<void()> startTestAll) {
    const platform::System& system = dlg_.App().System();
    RecordsPane::Environment environment;
    environment.clock = system.clock;
    environment.now = &NowOnStation;
    environment.getEnv = system.getEnv;
    environment.startTestAll = std::move(startTestAll);
    environment.useServer = [this](const std::string& conninfo) { UseRecordsServer(conninfo); };
    return environment;
}

void FaceController::FeedRecordsPane(RecordsPane& pane) {
    SetRecordListener([&pane](const RecordWriteReport& report) {
        pane.RecordWritten(report.Record, report.Status, report.Message());
    });
    SetPushListener([&pane](const records::PushReport& report) { pane.Pushed(report); });
}

void FaceController::SetPushListener(std::function<void(const records::PushReport&)> listener) {
    pushListener_ = std::move(listener);
}

FaceController::~FaceController() {
    // No push report may come once the controller is going.
    recorder_.ShareWith({});
    // The worker may still be inside a command that reports to the models: let it end before unhooking, a
    // long one at its next exchange.
    RequestStop();
    worker_.Stop();
    if (hooked_) {
        SetFrameTrace(dlg_.App(), {});
        UnhookFaceEvents(dlg_.App(), dlg_);
    }
}

void FaceController::Hook(FaceSink events) {
    events_ = std::move(events);
    // On the worker, inside the command that judged: the command's wrapper reads it there (see Run).
    HookFaceEvents(dlg_.App(), dlg_, events_, [this](const CheckRecord& record) {
        lastVerdict_ = record;
        recorder_.Add(record);
    });
    hooked_ = true;
}

void FaceController::SetTracing(bool on) {
    tracing_ = on;
    // Not while a command runs: the face offers the switch only while its input is taken.
    SetFrameTrace(dlg_.App(), on ? events_ : FaceSink{});
}

void FaceController::Run(std::string name, std::function<void()> work, bool stoppable) {
    // Cleared here and only while nothing runs, so neither a Stop nor a close can be lost to a clearing on
    // the worker. The operator's input is off while commands run, so this is the usual case.
    if (stoppable && !Busy())
        dlg_.App().StopRequested = false;
    const bool wasBusy = Busy();
    std::string command = name;
    const bool posted = worker_.Post(std::move(name), [this, stoppable, command = std::move(command),
                                                       work = std::move(work)]() mutable {
        CPelkanTesterApp& app = dlg_.App();
        app.CommandStopped = false;
        lastVerdict_.reset();
        if (stoppable)
            face_.Post([this] { SetStoppableRunning(true); });
        BeginCommand(recorder_, app, std::move(command));
        work();
        // Written here, once the command has ended and before the operator may act again: the checks never
        // wait for the store, and the next command's record cannot overtake this one.
        std::optional<RecordWriteReport> record = EndCommand(recorder_, app);
        if (record && !record->Stored())
            app.LogLine(record->Message());
        std::optional<CheckRecord> failed;
        if (lastVerdict_ && Failed(*lastVerdict_))
            failed = std::move(lastVerdict_);
        face_.Post([this, stoppable, stopped = app.CommandStopped, failed = std::move(failed),
                    record = std::move(record)]() mutable {
            if (stoppable)
                SetStoppableRunning(false);
            Ended(stopped, std::move(failed), std::move(record));
        });
    });
    if (!posted || wasBusy)
        return;
    blocked_ = true;
    face_.BlockInput(true);
    face_.StartTimer(FaceTimer::Grey, GreyAfter);
}

void FaceController::RequestStop() {
    dlg_.App().StopRequested = true;
}

void FaceController::PressStop() {
    if (!StopEnabled())
        return;
    RequestStop();
    stopPressed_ = true;
    UpdateStop();
    UpdateStatus();
}

bool FaceController::Close() {
    if (!Busy() || closeWhenIdle_) {
        // Idle, or closed again while waiting: what is queued is dropped, and the program decides what to do
        // about a command still running (see ClosedDuringCommand).
        worker_.Cancel();
        return true;
    }
    // A long Test All ends as Stop ends it, with its summary, before the window goes.
    closeWhenIdle_ = true;
    RequestStop();
    UpdateStop();
    UpdateStatus();
    worker_.Cancel();
    return false;
}

void FaceController::TimerFired(FaceTimer timer) {
    if (timer == FaceTimer::Status) {
        UpdateStatus();
        return;
    }
    face_.StopTimer(FaceTimer::Grey);
    if (!blocked_ || greyed_)
        return;
    greyed_ = true;
    face_.Grey(true);
    UpdateStop();
}

void FaceController::Started(const std::string& name) {
    runningCommand_ = name;
    lastStopped_ = false;
    lastFailed_.reset();
    commandStarted_ = face_.Now();
    face_.StartTimer(FaceTimer::Status, StatusInterval);
    UpdateStatus();
}

void FaceController::Ended(bool stopped, std::optional<CheckRecord> failed,
                           std::optional<RecordWriteReport> record) {
    lastStopped_ = stopped;
    lastFailed_ = std::move(failed);
    lastRecord_ = std::move(record);
}

void FaceController::Finished(const std::string& name, std::chrono::milliseconds elapsed) {
    face_.StopTimer(FaceTimer::Status);
    runningCommand_.clear();
    std::string status = EndedStatus(name, elapsed, lastStopped_, lastFailed_);
    // The verdict stays in view; a record that did not reach the store is said beside it.
    if (lastRecord_ && !lastRecord_->Stored())
        status += " \u2014 " + lastRecord_->Message();
    SetStatus(std::move(status));
    if (lastRecord_ && recordListener_)
        recordListener_(*lastRecord_);
    lastRecord_.reset();
    if (pushDuringCommand_) {
        SetStatus(SharingText(*pushDuringCommand_));
        pushDuringCommand_.reset();
    }
}

void FaceController::UseRecords(std::unique_ptr<RecordSink> sink) {
    recorder_.SetSink(std::move(sink));
    ShareRecords();
}

void FaceController::SetRecordListener(std::function<void(const RecordWriteReport&)> listener) {
    recordListener_ = std::move(listener);
}

void FaceController::Idle() {
    // The last changes of the command are on screen before the operator can act again.
    face_.FlushEvents();
    face_.StopTimer(FaceTimer::Grey);
    if (greyed_) {
        greyed_ = false;
        face_.Grey(false);
    }
    blocked_ = false;
    face_.BlockInput(false);
    UpdateStop();
    if (closeWhenIdle_)
        face_.CloseNow();
}

void FaceController::SetStoppableRunning(bool running) {
    stoppableRunning_ = running;
    if (running)
        stopPressed_ = false;
    UpdateStop();
}

void FaceController::UpdateStop() {
    // Shown with the greyed controls, so a quick command does not flash it either.
    face_.ShowStop(StopShown(), StopEnabled());
}

void FaceController::UpdateStatus() {
    if (runningCommand_.empty())
        return;
    const std::string seconds =
        Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(face_.Now() - commandStarted_));
    if (closeWhenIdle_)
        SetStatus("Closing once " + runningCommand_ + " has stopped: " + seconds +
                  " s (close again to end at once)");
    else if (stopPressed_)
        SetStatus("Stopping " + runningCommand_ + " after the exchange under way: " + seconds + " s");
    else
        SetStatus("Running " + runningCommand_ + ": " + seconds + " s");
}

void FaceController::SetStatus(std::string text) {
    status_ = std::move(text);
    face_.ShowStatus(status_);
}

} // namespace ui
