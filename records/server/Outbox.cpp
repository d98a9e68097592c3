#include "records/server/Outbox.h"

#include <chrono>
#include <memory>
#include <vector>

namespace records {

namespace {

bool StopAsked(const OutboxOptions& options) {
    return options.Stop && options.Stop->load();
}

} // namespace

PushReport PushWaiting(Store& store, ServerConnection& server, const OutboxOptions& options) {
    PushReport report;
    if (!server.IsOpen()) {
        report.Problem = server.Problem();
        report.Waiting = store.WaitingCount();
        return report;
    }
    const auto schema = server.EnsureSchema();
    report.Problem = schema.Problem;
    report.Reached = report.Problem.empty();
    HistoryQuery waiting;
    waiting.WaitingOnly = true;
    waiting.WithChecks = true;
    waiting.NewestFirst = false;
    waiting.Limit = options.Batch;
    while (report.Problem.empty() && !StopAsked(options)) {
        std::vector<RunRecord> batch;
        if (auto problem =
                store.ForEachRun(waiting, [&batch](const RunRecord& run) { batch.push_back(run); });
            !problem.empty()) {
            report.Problem = "cannot read the runs waiting in the store: " + problem;
            break;
        }
        if (batch.empty()) {
            break;
        }
        const auto answers = server.PushAll(batch);
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < batch.size() && report.Problem.empty(); ++i) {
            if (answers[i].Status == PushStatus::Failed) {
                report.Problem = answers[i].Problem;
            } else {
                ++(answers[i].Status == PushStatus::Added ? report.Pushed : report.Present);
                taken.push_back(batch[i].RunId);
            }
        }
        // Not noted, the runs would be read again at once: stop, and let the next push send them again.
        if (auto problem = store.MarkShared(taken); !problem.empty() && report.Problem.empty()) {
            report.Problem = "cannot note in the store which runs were shared: " + problem;
        }
    }
    std::string countProblem;
    report.Waiting = store.WaitingCount(&countProblem);
    if (report.Problem.empty() && report.Waiting != 0 && !StopAsked(options)) {
        report.Problem = report.Waiting < 0 ? countProblem : "runs arrived while pushing";
    }
    return report;
}

PushReport PushWaiting(Store& store, std::string_view conninfo, const OutboxOptions& options) {
    ServerConnection server(conninfo, options.Server);
    return PushWaiting(store, server, options);
}

OutboxWorker::OutboxWorker(std::filesystem::path storePath, std::string conninfo, OutboxOptions options,
                           Listener listener)
    : StorePath(std::move(storePath)), ConnInfo(std::move(conninfo)), Options(options),
      OnReport(std::move(listener)) {
    Options.Stop = &Stopping;
    Worker = std::thread([this] { Run(); });
}

OutboxWorker::~OutboxWorker() {
    std::unique_lock<std::mutex> hold(Lock);
    Stopping = true;
    Wake.notify_all();
    // A push under way may wait on the server for its time-outs: cancel its statement, and again should the
    // cancel have come between two statements. The cancel request goes from a thread of its own, which
    // holds nothing of this worker: a server that does not answer it holds up neither this close nor the
    // push, which then ends by its time-outs as before.
    for (int cancels = 0; Pushing; ++cancels) {
        if (CancelStatement && cancels < 3) {
            std::thread(CancelStatement).detach();
        }
        Idle.wait_for(hold, std::chrono::milliseconds(500), [this] { return !Pushing; });
    }
    hold.unlock();
    Worker.join();
}

void OutboxWorker::Kick() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        Kicked = true;
    }
    Wake.notify_all();
}

bool OutboxWorker::WaitIdle(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(Lock);
    return Idle.wait_for(hold, wait, [this] { return !Kicked && !Pushing; });
}

PushReport OutboxWorker::Last() const {
    std::lock_guard<std::mutex> hold(Lock);
    return LastReport;
}

void OutboxWorker::Run() {
    std::unique_ptr<ServerConnection> server;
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
            Kicked = false;
            Pushing = true;
        }
        // The connection is kept between pushes (a run then waits for one statement, not a log-in) and
        // made anew after any push that left runs waiting.
        if (!server) {
            server = std::make_unique<ServerConnection>(ConnInfo, Options.Server);
            std::lock_guard<std::mutex> hold(Lock);
            CancelStatement = server->Canceller();
        }
        Store store(StorePath);
        auto report = PushWaiting(store, *server, Options);
        if (!report.Problem.empty()) {
            std::lock_guard<std::mutex> hold(Lock);
            CancelStatement = nullptr;
            server.reset();
        }
        retry = report.Waiting != 0;
        // A push cut short by the stop is nobody's news: its runs wait for the next start.
        if (OnReport && !Stopping) {
            OnReport(report);
        }
        {
            std::lock_guard<std::mutex> hold(Lock);
            LastReport = report;
            Pushing = false;
        }
        Idle.notify_all();
    }
}

} // namespace records
