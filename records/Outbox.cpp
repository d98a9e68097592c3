/*
 * Sends waiting runs from the bench's store to the server and marks each one the server confirms,
 * so the store itself is the queue. OutboxWorker's thread sleeps until a kick, a stop or the retry
 * delay, then opens the store and a connection afresh and calls PushWaiting. Lock guards the kick
 * flag and the last report; the stop flag also reaches into the push loop through Options.Stop.
 */
#include "records/Outbox.h"

#include <vector>

namespace records {

namespace {

bool StopAsked(const OutboxOptions& options) {
    return options.Stop && options.Stop->load();
}

} // namespace

PushReport PushWaiting(Store& store, ServerConnection& server, const OutboxOptions& options) {
    PushReport report;
    const auto schema = server.EnsureSchema();
    report.Problem = schema.Problem;
    report.Reached = report.Problem.empty();
    HistoryQuery waiting;
    waiting.WaitingOnly = true;
    waiting.WithChecks = true;
    waiting.NewestFirst = false;
    waiting.Limit = options.Batch;
    // MarkShared takes a run out of the WaitingOnly selection, so each pass reads from the front
    // without an offset. With a batch of 256 and 600 runs waiting, the passes read 256, 256 and
    // 88, and an empty fourth ends the loop.
    while (report.Problem.empty() && !StopAsked(options)) {
        std::vector<RunRecord> batch;
        if (auto problem = store.ForEachRun(waiting, [&batch](const RunRecord& run) { batch.push_back(run); });
            !problem.empty()) {
            report.Problem = "cannot read the runs waiting in the store: " + problem;
            break;
        }
        if (batch.empty()) {
            break;
        }
        for (const auto& run : batch) {
            if (StopAsked(options)) {
                break;
            }
            const auto pushed = server.Push(run);
            if (pushed.Status == PushStatus::Failed) {
                report.Problem = pushed.Problem;
                break;
            }
            ++(pushed.Status == PushStatus::Added ? report.Pushed : report.Present);
            // Not noted, the run would be read again at once: stop, and let the next push send it again.
            if (auto problem = store.MarkShared(run.RunId); !problem.empty()) {
                report.Problem = "cannot note in the store that run " + run.RunId + " was shared: " + problem;
                break;
            }
        }
    }
    std::string countProblem;
    report.Waiting = store.WaitingCount(&countProblem);
    // An earlier problem stands; the count adds one only when the push itself had none, and a
    // count below zero means counting failed.
    if (report.Problem.empty() && report.Waiting != 0 && !StopAsked(options)) {
        report.Problem = report.Waiting < 0 ? countProblem : "runs arrived while pushing";
    }
    return report;
}

PushReport PushWaiting(Store& store, std::string_view conninfo, const OutboxOptions& options) {
    ServerConnection server(conninfo, options.Server);
    if (!server.IsOpen()) {
        PushReport report;
        report.Problem = server.Problem();
        report.Waiting = store.WaitingCount();
        return report;
    }
    return PushWaiting(store, server, options);
}

OutboxWorker::OutboxWorker(std::filesystem::path storePath, std::string conninfo, OutboxOptions options,
                           Listener listener)
    : StorePath(std::move(storePath)), ConnInfo(std::move(conninfo)), Options(options),
      OnReport(std::move(listener)) {
    // Set before the thread starts, and in place of any Stop the caller gave.
    Options.Stop = &Stopping;
    Worker = std::thread([this] { Run(); });
}

OutboxWorker::~OutboxWorker() {
    {
        // Stopping is atomic, yet set under Lock: otherwise the worker could test it, miss the
        // notify and sleep through the shutdown.
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    Worker.join();
}

void OutboxWorker::Kick() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        Kicked = true;
    }
    Wake.notify_all();
}

PushReport OutboxWorker::Last() const {
    std::lock_guard<std::mutex> hold(Lock);
    return LastReport;
}

void OutboxWorker::Run() {
    bool retry = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(Lock);
            const auto woken = [this] { return Kicked || Stopping.load(); };
            if (retry) {
                Wake.wait_for(hold, Options.RetryAfter, woken);
            } else {
                Wake.wait(hold, woken);
            }
            if (Stopping) {
                return;
            }
            // Cleared before the push, so a kick that comes during it starts another.
            Kicked = false;
        }
        Store store(StorePath);
        auto report = PushWaiting(store, ConnInfo, Options);
        // A count of -1 also asks for a retry.
        retry = report.Waiting != 0;
        {
            std::lock_guard<std::mutex> hold(Lock);
            LastReport = report;
        }
        // Called without Lock, so the listener can call Last or Kick without deadlock.
        if (OnReport) {
            OnReport(report);
        }
    }
}

} // namespace records
