// The line's records server over PostgreSQL's client library: the outbox's worker, the reach check, and the
// line's runs read back with the same columns and yield counting as the bench's store.
#include "records/LineServer.h"

#include "records/RunColumns.h"
#include "records/YieldTally.h"
#include "records/server/Outbox.h"
#include "records/server/Server.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace records {

namespace {

// A row as ReadRunColumns reads it. The server's booleans come as "t" and "f".
struct PgRow {
    // Borrowed, as are the views from TextView: neither may outlive the row handed to the Select
    // callback.
    const ServerConnection::Row& Columns;
    std::string Text(int i) const { return Columns[static_cast<std::size_t>(i)].value_or(""); }
    std::string_view TextView(int i) const {
        const auto& column = Columns[static_cast<std::size_t>(i)];
        return column ? std::string_view(*column) : std::string_view();
    }
    // Null gives 0, and so does "f", because atoll finds no digits in it. Use IsNull where a
    // missing value must differ from zero.
    long long Number(int i) const {
        const auto& column = Columns[static_cast<std::size_t>(i)];
        if (!column) {
            return 0;
        }
        return *column == "t" ? 1 : std::atoll(column->c_str());
    }
    bool IsNull(int i) const { return !Columns[static_cast<std::size_t>(i)]; }
    // Selected as encode(..., 'hex').
    std::vector<std::uint8_t> Blob(int i) const;
};

// Expects pairs of hex digits and does not check them; an odd last digit is dropped. OR with 0x20
// folds upper case to lower, so both "4F" and "4f" give 4 * 16 + 15 = 79.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(value(hex[i]) * 16 + value(hex[i + 1])));
    }
    return bytes;
}

std::vector<std::uint8_t> PgRow::Blob(int i) const {
    return FromHex(TextView(i));
}

// Reads runs and yield through one connection that it owns. OpenLineServer builds it only after
// the connection is open and the schema is in place, so the methods go straight to their queries.
class ServerReader : public RunReader {
  public:
    explicit ServerReader(std::unique_ptr<ServerConnection> server) : Server(std::move(server)) {}

    std::string ForEachRun(const HistoryQuery& query,
                           const std::function<void(const RunRecord&)>& each) const override {
        // The first parameter is bound whether or not Since is given, which is why the serial
        // below can always be $2.
        std::vector<std::optional<std::string>> parameters{query.Since ? FormatUtc(*query.Since) : ""};
        std::string sql = std::string("SELECT ") + RunColumns + " FROM runs WHERE started_utc >= $1";
        if (query.UnitSerial) {
            parameters.push_back(*query.UnitSerial);
            sql += " AND unit_serial = $2";
        }
        // The id settles runs with the same start time, so the order, and the runs a limit cuts
        // off, stay the same between calls.
        sql += query.NewestFirst ? " ORDER BY started_utc DESC, id DESC" : " ORDER BY started_utc, id";
        // Zero or less means no limit. The value is a number, so joining it into the SQL text
        // cannot alter the statement.
        if (query.Limit > 0) {
            sql += " LIMIT " + std::to_string(query.Limit);
        }
        std::string checksProblem;
        // ReadChecks queries the same connection from inside this callback, so the loop depends on
        // Select allowing a nested call.
        auto problem = Server->Select(sql.c_str(), parameters, [&](const ServerConnection::Row& columns) {
            const PgRow row{columns};
            auto run = ReadRunColumns(row);
            // After the first failure no more checks are requested, but the runs still reach the
            // caller, with their checks missing or incomplete. The problem is returned at the end,
            // so a caller must look at it before relying on the checks.
            if (query.WithChecks && checksProblem.empty()) {
                checksProblem = ReadChecks(row.Text(0), run.Checks);
            }
            each(run);
        });
        // A failure of the run query itself takes precedence over one from reading checks.
        return problem.empty() ? checksProblem : problem;
    }

    // Counts in up to two passes: runs feed the totals and the failure list, then, for grouping by
    // check, a second query feeds the groups. Both sort by unit and then by start time, because
    // the tally closes a unit as soon as another appears and takes its first and last verdicts
    // from arrival order.
    YieldReport Yield(const YieldQuery& query) const override {
        YieldTally tally(query.By);
        std::vector<std::optional<std::string>> parameters;
        std::string since;
        if (query.Since) {
            parameters.push_back(FormatUtc(*query.Since));
            // Shared by both queries, so each must name the runs table r; the join also needs the
            // prefix.
            since = " WHERE r.started_utc >= $1";
        }
        YieldReport report;
        const std::string runs =
            "SELECT unit_serial, outcome, first_failing_check, substr(started_local, 1, 10), "
            "station FROM runs r" +
            since + " ORDER BY unit_serial, started_utc, id";
        report.Problem = Server->Select(runs.c_str(), parameters, [&](const ServerConnection::Row& columns) {
            const PgRow row{columns};
            tally.AddRun(row.TextView(0), row.TextView(1), row.TextView(2), row.TextView(3), row.TextView(4));
        });
        // The run pass cannot supply these groups, since it carries only each run's outcome.
        // Sorting by position last keeps a check repeated within one run in order, so its first
        // and last verdicts come out right.
        if (report.Problem.empty() && query.By == YieldGrouping::Check) {
            const std::string checks = "SELECT r.unit_serial, c.verdict, c.name FROM runs r JOIN checks c ON "
                                       "c.run_id = r.id" +
                                       since + " ORDER BY r.unit_serial, r.started_utc, r.id, c.position";
            report.Problem =
                Server->Select(checks.c_str(), parameters, [&](const ServerConnection::Row& columns) {
                    const PgRow row{columns};
                    tally.AddCheck(row.TextView(0), row.TextView(1), row.TextView(2));
                });
        }
        // A partial tally is discarded: the caller gets the problem with no figures beside it.
        if (!report.Problem.empty()) {
            return report;
        }
        return tally.Report();
    }

  private:
    // Appends to the vector in position order. The id arrives as text, as the row held it, and is
    // cast to bigint in the query; the blobs are requested as hex because PgRow::Blob decodes that
    // form.
    std::string ReadChecks(const std::string& runId, std::vector<CheckRecord>& checks) const {
        return Server->Select(
            "SELECT name, test_all_run, verdict, reason, encode(request, 'hex'), encode(reply, 'hex'), "
            "duration_ms, retries FROM checks WHERE run_id = $1::bigint ORDER BY position",
            {runId}, [&](const ServerConnection::Row& columns) {
                checks.push_back(ReadCheckColumns(PgRow{columns}));
            });
    }

    // Select is not const: the connection's state changes with each query.
    std::unique_ptr<ServerConnection> Server;
};

} // namespace

bool LineServerBuilt() {
    return true;
}

std::string LineServerTls() {
    // Asked without a connection: the library names what it was built with (nothing without OpenSSL).
    const char* library = PQsslAttribute(nullptr, "library");
    return library ? library : "";
}

// The worker takes over the path, the connection text and the listener. The last argument is never
// written, so it tells the caller nothing about a failed connection.
std::unique_ptr<RunSharing> StartRunSharing(std::filesystem::path storePath, std::string conninfo,
                                            RunSharing::Listener listener, std::string&) {
    return std::make_unique<OutboxWorker>(std::move(storePath), std::move(conninfo), OutboxOptions{},
                                          std::move(listener));
}

// Uses the caller's own Store, whose calls are not synchronised, so call it on the thread that
// uses that Store.
PushReport PushWaitingRuns(Store& store, std::string_view conninfo) {
    return PushWaiting(store, conninfo);
}

// Reachable means both that the connection opened and that a trivial query succeeded. The
// connection is local and closes on return.
ServerReach ReachLineServer(std::string_view conninfo, std::chrono::seconds connectTimeout) {
    ServerOptions options;
    options.ConnectTimeout = connectTimeout;
    ServerConnection server(conninfo, options);
    if (!server.IsOpen()) {
        return {false, server.Problem()};
    }
    // Only a look: a setup check makes no tables (the first push does, as the database's owner).
    const auto problem = server.Select("SELECT 1", {}, [](const ServerConnection::Row&) {});
    return {problem.empty(), problem};
}

// Null means failure, with the reason in the problem argument. On success that argument is left as
// it was, so test the pointer and not the text. Unlike ReachLineServer, this calls EnsureSchema
// before any run is read.
std::unique_ptr<RunReader> OpenLineServer(std::string_view conninfo, std::string& problem) {
    auto server = std::make_unique<ServerConnection>(conninfo);
    if (!server->IsOpen()) {
        problem = server->Problem();
        return nullptr;
    }
    if (const auto schema = server->EnsureSchema(); !schema.Problem.empty()) {
        problem = schema.Problem;
        return nullptr;
    }
    return std::make_unique<ServerReader>(std::move(server));
}

} // namespace records
