// The outbox: the bench's runs that have not reached the line's records server yet, pushed in the order
// they ran, each at most once on the server however often a push is retried. A server that is down, slow,
// refusing the password or out of space loses nothing: the runs wait in the bench's store for the next push.
#pragma once

#include "records/LineServer.h"
#include "records/Store.h"
#include "records/server/Server.h"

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

// Pushes every waiting run of `store` over `server`, oldest first, a batch in one pipeline, and notes in the
// store each run the server has, up to the first it does not take: the rest wait for the next push. Runs
// on the caller's thread: call it from a worker.
PushReport PushWaiting(Store& store, ServerConnection& server, const OutboxOptions& options = {});
// The same over a connection of its own to `conninfo`.
PushReport PushWaiting(Store& store, std::string_view conninfo, const OutboxOptions& options = {});

// Pushes in a thread of its own, so no check ever waits for the server: after each Kick, and again after
// RetryAfter while runs wait. Opens its own Store on the file (one Store per thread).
class OutboxWorker : public RunSharing {
  public:
    OutboxWorker(std::filesystem::path storePath, std::string conninfo, OutboxOptions options = {},
                 Listener listener = {});
    // Ends the push under way and waits for it: the statement the server holds back (a lock on its tables, a
    // slow server) is cancelled rather than waited out. A run cut short stays waiting in the store.
    ~OutboxWorker() override;
    OutboxWorker(const OutboxWorker&) = delete;
    OutboxWorker& operator=(const OutboxWorker&) = delete;

    void Kick() override;
    PushReport Last() const override;
    bool WaitIdle(std::chrono::milliseconds wait) override;

  private:
    void Run();

    std::filesystem::path StorePath;
    std::string ConnInfo;
    OutboxOptions Options;
    Listener OnReport;
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock; //!< protects Kicked, Pushing, CancelStatement and LastReport
    std::condition_variable Wake;
    std::condition_variable Idle; //!< told when a push ends
    bool Kicked = false;
    bool Pushing = false;
    std::function<void()> CancelStatement; //!< of the worker's connection while it is open
    PushReport LastReport;
    std::thread Worker; //!< last: starts once everything above is ready
};

} // namespace records
