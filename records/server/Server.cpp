#include "records/server/Server.h"

#include "records/RecordJson.h"
#include "records/ServerAddress.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace records {

namespace {

struct ServerStep {
    int Version;
    const char* Sql;
};

// The server's schema as the steps that built it, oldest first; records_schema holds the number applied.
// The tables are the bench's own, with the server's types, plus when each run arrived. Unqualified names:
// they go to the schema the connection's search_path names first.
constexpr std::array<ServerStep, 1> ServerSteps{{
    {1, R"sql(
CREATE TABLE records_schema (version integer NOT NULL);
INSERT INTO records_schema VALUES (0);
CREATE TABLE runs (
    id                       bigint  GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_uuid                 text    NOT NULL UNIQUE,
    unit_serial              text    NOT NULL,
    station                  text    NOT NULL,
    operator                 text    NOT NULL,
    program_version          text    NOT NULL,
    command                  text    NOT NULL,
    link_kind                text    NOT NULL CHECK (link_kind IN ('none', 'rs232', 'usb')),
    com_number               integer,
    device_path              text    NOT NULL,
    baud                     integer,
    started_utc              text    NOT NULL,
    started_local            text    NOT NULL,
    ended_utc                text    NOT NULL,
    ended_local              text    NOT NULL,
    outcome                  text    NOT NULL CHECK (outcome IN ('pass', 'fail', 'stopped', 'error')),
    first_failing_check      text    NOT NULL,
    interface_usb_serial     text,
    interface_legacy_version text,
    interface_can_version    text,
    interface_destination    integer,
    serial_mismatch          boolean NOT NULL DEFAULT false,
    received_at              timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE checks (
    run_id       bigint  NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position     integer NOT NULL,
    name         text    NOT NULL,
    test_all_run integer,
    verdict      text    NOT NULL CHECK (verdict IN ('pass', 'fail', 'stopped', 'error')),
    reason       text    NOT NULL,
    request      bytea   NOT NULL,
    reply        bytea   NOT NULL,
    duration_ms  bigint  NOT NULL,
    retries      integer NOT NULL,
    PRIMARY KEY (run_id, position)
);
CREATE INDEX runs_by_unit ON runs (unit_serial, started_utc);
CREATE INDEX runs_by_time ON runs (started_utc);
CREATE INDEX runs_by_station ON runs (station, started_utc);
)sql"},
}};

// One key for every bench's migration, so two never build the tables at once ("pelkan-tester records").
constexpr const char* MigrationLock = "SELECT pg_advisory_lock(7318029457164419)";
constexpr const char* MigrationUnlock = "SELECT pg_advisory_unlock(7318029457164419)";

// The run in one statement: a run the server has already inserts nothing, and then its checks neither.
// The checks travel as the record's own JSON text (the form of the pending file), one bound parameter.
constexpr const char* PushSql = R"sql(
WITH run AS (
    INSERT INTO runs (run_uuid, unit_serial, station, operator, program_version, command, link_kind,
                      com_number, device_path, baud, started_utc, started_local, ended_utc, ended_local,
                      outcome, first_failing_check, interface_usb_serial, interface_legacy_version,
                      interface_can_version, interface_destination, serial_mismatch)
    VALUES ($1, $2, $3, $4, $5, $6, $7, $8::integer, $9, $10::integer, $11, $12, $13, $14, $15, $16, $17, $18,
            $19, $20::integer, $21::boolean)
    ON CONFLICT (run_uuid) DO NOTHING
    RETURNING id),
checks_in AS (
    INSERT INTO checks (run_id, position, name, test_all_run, verdict, reason, request, reply, duration_ms,
                        retries)
    SELECT run.id, c.position, c.name, c.test_all_run, c.verdict, c.reason,
           decode(replace(c.request, ' ', ''), 'hex'), decode(replace(c.reply, ' ', ''), 'hex'),
           c.duration_ms, c.retries
    FROM run, ROWS FROM (json_to_recordset($22::json -> 'checks') AS (
                  name text, test_all_run integer, verdict text, reason text, request text, reply text,
                  duration_ms bigint, retries integer))
              WITH ORDINALITY AS c(name, test_all_run, verdict, reason, request, reply, duration_ms, retries,
                                   position))
SELECT count(*) FROM run)sql";

constexpr int PushParameters = 22;
// The push prepared once per connection, once the tables exist: planned once, not once per run.
constexpr const char* PushStatement = "pelkan_push_run";

struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// The library's message on one line: its lines (a failure per address tried, then a hint) joined. The
// library never puts a password in it.
std::string OneLine(const char* message) {
    std::string text;
    for (const char* c = message ? message : ""; *c; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == ' ';
        if (!space) {
            text += *c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::vector<const char*> Values(const std::vector<std::optional<std::string>>& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& parameter : parameters) {
        values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    return values;
}

std::string ResultProblem(PGconn* pg, const PGresult* result) {
    if (result) {
        if (const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
            return message;
        }
    }
    return OneLine(PQerrorMessage(pg));
}

} // namespace

struct ServerConnection::Handle {
    struct Finish {
        void operator()(PGconn* pg) const { PQfinish(pg); }
    };
    std::unique_ptr<PGconn, Finish> Pg;
    bool PushPrepared = false; //!< the push statement is prepared on this connection

    // Runs a statement with its parameters bound (text format); the result, or null with `problem` set.
    Result Run(const char* sql, const std::vector<std::optional<std::string>>& parameters,
               std::string& problem) {
        const auto values = Values(parameters);
        Result result(PQexecParams(Pg.get(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0));
        const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            problem = ResultProblem(Pg.get(), result.get());
            return nullptr;
        }
        return result;
    }

    // SQL without parameters or rows (transaction control, a schema step); the problem, empty on success.
    std::string Exec(const char* sql) {
        Result result(PQexec(Pg.get(), sql));
        const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                   ? std::string()
                   : ResultProblem(Pg.get(), result.get());
    }

    // The version the server's schema has: 0 when it has none in the search path, -1 when unreadable.
    int Version(std::string& problem) {
        auto found = Run("SELECT to_regclass('records_schema') IS NOT NULL", {}, problem);
        if (!found) {
            return -1;
        }
        if (std::string_view(PQgetvalue(found.get(), 0, 0)) != "t") {
            return 0;
        }
        auto version = Run("SELECT max(version) FROM records_schema", {}, problem);
        return version ? std::atoi(PQgetvalue(version.get(), 0, 0)) : -1;
    }
};

std::string ServerConnection::Select(const char* sql,
                                     const std::vector<std::optional<std::string>>& parameters,
                                     const std::function<void(const Row&)>& each) {
    if (!Pg) {
        return Why;
    }
    std::string problem;
    const auto result = Pg->Run(sql, parameters, problem);
    if (!result) {
        return problem;
    }
    const int columns = PQnfields(result.get());
    Row row(static_cast<std::size_t>(columns));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        for (int c = 0; c < columns; ++c) {
            row[static_cast<std::size_t>(c)] =
                PQgetisnull(result.get(), i, c) ? std::nullopt
                                                : std::optional<std::string>(PQgetvalue(result.get(), i, c));
        }
        each(row);
    }
    return {};
}

int CurrentServerSchemaVersion() {
    return ServerSteps.back().Version;
}

ServerConnection::ServerConnection(std::string_view conninfo, ServerOptions options)
    : Pg(std::make_unique<Handle>()) {
    const std::string connectTimeout = std::to_string(options.ConnectTimeout.count());
    const std::string given(conninfo);
    // Our defaults come before the operator's string, which overrides any of them it names (expand_dbname).
    // Keepalives end a push whose server vanished without closing the connection.
    const std::array<const char*, 8> keywords{
        "connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const std::array<const char*, 8> values{connectTimeout.c_str(), "pelkan-tester", "10", "5", "3", "30000",
                                            given.c_str(),          nullptr};
    Pg->Pg.reset(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (!Pg->Pg || PQstatus(Pg->Pg.get()) != CONNECTION_OK) {
        Why = "cannot reach the records server " + MaskConnInfo(conninfo) + ": " +
              (Pg->Pg ? OneLine(PQerrorMessage(Pg->Pg.get())) : std::string("out of memory"));
        Pg.reset();
        return;
    }
    // The session's own limit, whatever the server's default; set_config takes it as a bound value.
    std::string problem;
    if (!Pg->Run("SELECT set_config('statement_timeout', $1, false)",
                 {std::to_string(options.StatementTimeout.count())}, problem)) {
        Why = "the records server " + MaskConnInfo(conninfo) + " refused the session's settings: " + problem;
        Pg.reset();
        return;
    }
    // So a statement still queued when we drop the connection ends soon (servers before 14 lack it: then
    // it runs to its timeout, with nobody waiting for it).
    Pg->Run("SELECT set_config('client_connection_check_interval', '1000', false)", {}, problem);
}

ServerConnection::~ServerConnection() = default;

std::function<void()> ServerConnection::Canceller() const {
    PGcancel* cancel = Pg ? PQgetCancel(Pg->Pg.get()) : nullptr;
    if (!cancel) {
        return {};
    }
    std::shared_ptr<PGcancel> owned(cancel, PQfreeCancel);
    return [owned] {
        std::array<char, 256> error{};
        PQcancel(owned.get(), error.data(), static_cast<int>(error.size()));
    };
}

bool ServerConnection::IsOpen() const {
    return Pg != nullptr;
}

const std::string& ServerConnection::Problem() const {
    return Why;
}

ServerSchemaVersion ServerConnection::EnsureSchema() {
    if (!Pg) {
        return {0, Why};
    }
    std::string problem;
    int version = Pg->Version(problem);
    if (version == CurrentServerSchemaVersion()) {
        return Prepared(version);
    }
    // One bench at a time, for the session: each step's transaction then starts after the bench before has
    // committed, and so sees its tables (a lock taken inside the transaction would leave its view of the
    // catalogue as it was when the transaction began).
    if (problem = Pg->Exec(MigrationLock); !problem.empty()) {
        return {0, "cannot prepare the records server's tables: " + problem};
    }
    for (const auto& step : ServerSteps) {
        if (problem = Pg->Exec("BEGIN"); !problem.empty()) {
            break;
        }
        version = Pg->Version(problem);
        if (problem.empty() && version > CurrentServerSchemaVersion()) {
            problem = "the server's records were made by a newer program (schema version " +
                      std::to_string(version) + ")";
        }
        if (problem.empty() && version < step.Version) {
            problem = Pg->Exec(step.Sql);
            if (problem.empty()) {
                Pg->Run("UPDATE records_schema SET version = $1::integer", {std::to_string(step.Version)},
                        problem);
            }
        }
        if (problem.empty()) {
            problem = Pg->Exec("COMMIT");
        }
        if (!problem.empty()) {
            Pg->Exec("ROLLBACK");
            break;
        }
    }
    Pg->Exec(MigrationUnlock);
    if (!problem.empty()) {
        return {version < 0 ? 0 : version, "cannot prepare the records server's tables: " + problem};
    }
    return Prepared(CurrentServerSchemaVersion());
}

ServerSchemaVersion ServerConnection::Prepared(int version) {
    if (Pg->PushPrepared) {
        return {version, {}};
    }
    Result result(PQprepare(Pg->Pg.get(), PushStatement, PushSql, PushParameters, nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        return {version, "cannot prepare the push on the records server: " +
                             ResultProblem(Pg->Pg.get(), result.get())};
    }
    Pg->PushPrepared = true;
    return {version, {}};
}

namespace {

// The statement's parameters for one run, as text (NULL where the bench's column is NULL).
std::vector<std::optional<std::string>> PushParametersOf(const RunRecord& r) {
    const bool rs232 = r.Link.Kind == LinkKind::Rs232;
    const auto identity = [&r](std::string InterfaceIdentity::*field) -> std::optional<std::string> {
        return r.Interface ? std::optional<std::string>((*r.Interface).*field) : std::nullopt;
    };
    std::vector<std::optional<std::string>> parameters{
        r.RunId,
        r.UnitSerial,
        r.Station,
        r.Operator,
        r.ProgramVersion,
        r.Command,
        std::string(LinkKindText(r.Link.Kind)),
        rs232 ? std::optional<std::string>(std::to_string(r.Link.ComNumber)) : std::nullopt,
        r.Link.DevicePath,
        rs232 ? std::optional<std::string>(std::to_string(r.Link.Baud)) : std::nullopt,
        FormatUtc(r.Start.Utc),
        FormatLocal(r.Start),
        FormatUtc(r.End.Utc),
        FormatLocal(r.End),
        std::string(OutcomeText(r.Result)),
        r.FirstFailingCheck,
        identity(&InterfaceIdentity::UsbSerial),
        identity(&InterfaceIdentity::LegacyVersion),
        identity(&InterfaceIdentity::CanVersion),
        r.Interface && r.Interface->DestinationAddress
            ? std::optional<std::string>(std::to_string(*r.Interface->DestinationAddress))
            : std::nullopt,
        std::string(r.SerialMismatch ? "true" : "false"),
        RecordToJson(r),
    };
    return parameters;
}

RunPush Answer(const RunRecord& run, const PGresult* result, PGconn* pg) {
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK) {
        const auto problem = result && PQresultStatus(result) == PGRES_PIPELINE_ABORTED
                                 ? std::string("the pipeline was aborted")
                                 : ResultProblem(pg, result);
        return {PushStatus::Failed, "the records server did not take run " + run.RunId + ": " + problem};
    }
    return {std::string_view(PQgetvalue(result, 0, 0)) == "1" ? PushStatus::Added : PushStatus::Present, {}};
}

} // namespace

RunPush ServerConnection::Push(const RunRecord& r) {
    if (!Pg) {
        return {PushStatus::Failed, Why};
    }
    if (const auto schema = Pg->PushPrepared ? ServerSchemaVersion{} : EnsureSchema();
        !schema.Problem.empty()) {
        return {PushStatus::Failed, schema.Problem};
    }
    const auto parameters = PushParametersOf(r);
    const auto values = Values(parameters);
    Result result(
        PQexecPrepared(Pg->Pg.get(), PushStatement, PushParameters, values.data(), nullptr, nullptr, 0));
    return Answer(r, result.get(), Pg->Pg.get());
}

std::vector<RunPush> ServerConnection::PushAll(std::span<const RunRecord> runs) {
    std::vector<RunPush> answers;
    if (!Pg) {
        answers.assign(runs.size(), RunPush{PushStatus::Failed, Why});
        return answers;
    }
    if (const auto schema = Pg->PushPrepared ? ServerSchemaVersion{} : EnsureSchema();
        !schema.Problem.empty()) {
        answers.assign(runs.size(), RunPush{PushStatus::Failed, schema.Problem});
        return answers;
    }
    PGconn* pg = Pg->Pg.get();
    if (PQenterPipelineMode(pg) != 1) {
        for (const auto& run : runs) {
            answers.push_back(Push(run));
        }
        return answers;
    }
    // Every run is sent before the first answer is read; each is followed by a sync, which ends its
    // transaction. The answers are small, so the server never waits for us to read them.
    std::size_t sent = 0;
    for (; sent < runs.size(); ++sent) {
        const auto parameters = PushParametersOf(runs[sent]);
        const auto values = Values(parameters);
        if (PQsendQueryPrepared(pg, PushStatement, PushParameters, values.data(), nullptr, nullptr, 0) != 1 ||
            PQpipelineSync(pg) != 1) {
            break;
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i >= sent) {
            answers.push_back(Answer(runs[i], nullptr, pg));
            continue;
        }
        Result result(PQgetResult(pg));
        answers.push_back(Answer(runs[i], result.get(), pg));
        if (answers.back().Status == PushStatus::Failed) {
            // The server would still run every statement sent after this one, each up to the timeout (a
            // table locked by another program): drop the connection instead, which the server notices
            // within a second (client_connection_check_interval), and leave the rest for the next push.
            Why = answers.back().Problem;
            Pg.reset();
            for (++i; i < runs.size(); ++i) {
                answers.push_back({PushStatus::Failed, "not sent: " + Why});
            }
            return answers;
        }
        // The rest of this run's answer: the end of its results, then its sync.
        if (result) {
            while (Result more{PQgetResult(pg)}) {
            }
        }
        Result sync(PQgetResult(pg));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
            // The connection went: nothing more will come.
            for (++i; i < runs.size(); ++i) {
                answers.push_back(Answer(runs[i], nullptr, pg));
            }
            break;
        }
    }
    PQexitPipelineMode(pg);
    return answers;
}

} // namespace records
