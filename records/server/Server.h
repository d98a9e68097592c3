// The line's shared records on a PostgreSQL server, through the system's client library (libpq). A bench
// pushes its runs there; the line's engineers read every bench's runs from one place.
//
// One ServerConnection per thread: its calls are not synchronised.
#pragma once

#include "records/RunRecord.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace records {

struct ServerOptions {
    // Used when the connection string names no connect_timeout of its own.
    std::chrono::seconds ConnectTimeout{10};
    // No statement may take longer: a lock held on a table, or a server too slow, ends the push instead
    // of holding the runs' worker.
    std::chrono::milliseconds StatementTimeout{15000};
};

// What the schema migration answers: nothing, or why the server's schema cannot be used.
struct ServerSchemaVersion {
    int Version = 0;     //!< the server's schema version after the call; 0 when unknown
    std::string Problem; //!< empty when the schema is current
};

enum class PushStatus : std::uint8_t {
    Added,   //!< the server did not have the run and has it now
    Present, //!< the server had it already (an earlier push whose answer was lost, another pusher)
    Failed,  //!< the server does not have it (Problem says why); nothing of it was written
};

struct RunPush {
    PushStatus Status = PushStatus::Failed;
    std::string Problem;
};

class ServerConnection {
  public:
    // Connects with `conninfo` (key=value words or a postgresql:// URI; PGSERVICE, PGPASSFILE, ~/.pgpass and
    // the other PG* variables work as the client library makes them work). Never throws: a failed connection
    // is !IsOpen() with Problem() saying why, the password masked.
    explicit ServerConnection(std::string_view conninfo, ServerOptions options = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    bool IsOpen() const;
    const std::string& Problem() const;

    // Creates or upgrades the server's tables in the schema the connection's search_path names first.
    // Runs each step under an advisory lock, so two benches starting at once do not race. A role that may
    // only insert and select reads a current schema and needs nothing more.
    ServerSchemaVersion EnsureSchema();

    // The run and its checks in one statement, so in one transaction: all of it or none. Idempotent on
    // the run's id. Makes the schema current first (EnsureSchema) when this connection has not yet.
    RunPush Push(const RunRecord& record);
    // The same for many runs, sent in one pipeline: up to 32 runs a statement (a transaction each: every
    // run in it whole, or none of them), and one wait for the network for them all. The answers in the
    // runs' order. The first statement the server refuses (a constraint, a full disk, a timeout) ends the
    // push: its runs and every run after it fail (statements already sent may still go in, and are then
    // Present to the next push).
    std::vector<RunPush> PushAll(std::span<const RunRecord> runs);

    // Asks the server to cancel the statement this connection runs, for another thread to call (a worker
    // being stopped): the statement then fails at once. It blocks until the server took the request, so on
    // a server that does not answer for as long as the system's TCP time-outs: call it where nothing waits.
    // Usable after the connection is gone (it then cancels nothing); empty when the connection is not open.
    std::function<void()> Canceller() const;

    // A row of a query's answer: each column as text, NULL as none.
    using Row = std::vector<std::optional<std::string>>;
    // Runs one query (every value a bound parameter) and hands each row to `each`. The problem, empty when
    // every row was read.
    std::string Select(const char* sql, const std::vector<std::optional<std::string>>& parameters,
                       const std::function<void(const Row&)>& each);

    // The open connection; defined where only the server's own sources see it.
    struct Handle;

  private:
    // Prepares the push on this connection once the schema is current.
    ServerSchemaVersion Prepared(int version);

    std::unique_ptr<Handle> Pg;
    std::string Why;
};

// The number of schema steps the server's tables have once current.
int CurrentServerSchemaVersion();

} // namespace records
