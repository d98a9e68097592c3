// The outbox: the bench's runs that have not reached the line's records server yet, pushed in the order
// they ran, each at most once on the server however often a push is retried. A server that is down, slow,
// refusing the password or out of space loses nothing: the runs wait in the bench's store for the next push.
#pragma once

#include "records/Server.h"
#include "records/Store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace records {

struct OutboxOptions {
    ServerOptions Server;
    std::size_t Batch = 256; //!< runs read from the store, and sent in one pipeline, at a time
    // The worker tries again this long after a push that left runs waiting.
    std::chrono::milliseconds RetryAfter{30000};
    // Set by another thread to end a push after the run under way; may be null.
    const std::atomic<bool>* Stop = nullptr;
};

struct PushReport {
    bool Reached = false;   //!< the server was reached and its tables are current
    long long Pushed = 0;   //!< runs the server took in this push
    long long Present = 0;  //!< runs the server had already (an earlier push whose answer was lost)
    long long Waiting = -1; //!< runs still waiting afterwards; -1 when the store cannot say
    std::string Problem;    //!< why runs are still waiting, the password masked; empty when none are
};

// Pushes every waiting run of `store` over `server`, oldest first, a batch in one pipeline, and notes in the
// store each run the server has, up to the first it does not take: the rest wait for the next push. Runs
// on the caller's thread: call it from a worker.
PushReport PushWaiting(Store& store, ServerConnection& server, const OutboxOptions& options = {});
// The same over a connection of its own to `conninfo`.
PushReport PushWaiting(Store& store, std::string_view conninfo, const OutboxOptions& options = {});

// Pushes in a thread of its own, so no check ever waits for the server: after each Kick, and again after
// RetryAfter while runs wait. Opens its own Store on the file (one Store per thread).
class OutboxWorker {
  public:
    // Called on the worker's thread after each push, with the report copied.
    using Listener = std::function<void(const PushReport&)>;

    OutboxWorker(std::filesystem::path storePath, std::string conninfo, OutboxOptions options = {},
                 Listener listener = {});
    // Ends the push under way after its current run (bounded by the server's timeouts) and waits for it.
    ~OutboxWorker();
    OutboxWorker(const OutboxWorker&) = delete;
    OutboxWorker& operator=(const OutboxWorker&) = delete;

    // Asks for a push soon; returns at once, whatever the server is doing.
    void Kick();
    // The last push's report; Waiting is -1 before the first push ends.
    PushReport Last() const;

  private:
    void Run();

    std::filesystem::path StorePath;
    std::string ConnInfo;
    OutboxOptions Options;
    Listener OnReport;
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock; //!< protects Kicked and LastReport
    std::condition_variable Wake;
    bool Kicked = false;
    PushReport LastReport;
    std::thread Worker; //!< last: starts once everything above is ready
};

} // namespace records
