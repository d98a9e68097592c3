#include "records/server/Server.h"

#include "records/ServerAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_set>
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

// Several runs in one statement, so in one transaction: each run with all its checks or, when the statement
// fails, none of them. A run the server has already inserts nothing, and then its checks neither. The runs
// travel as one bound parameter, a JSON array with one array per run: its 21 column values as text (null
// where the column is NULL), then its checks, each an array of its values in the columns' order (the bytes
// as hexadecimal text). A statement per group rather than per run: the server's cost is mostly per
// statement and per commit; arrays rather than objects, so the server looks no keys up.
// Inserted in the runs' order, so the server's ids keep it.
constexpr const char* PushSql = R"sql(
WITH input AS (
    SELECT r.v, r.ord FROM jsonb_array_elements($1::jsonb) WITH ORDINALITY AS r(v, ord)),
run AS (
    INSERT INTO runs (run_uuid, unit_serial, station, operator, program_version, command, link_kind,
                      com_number, device_path, baud, started_utc, started_local, ended_utc, ended_local,
                      outcome, first_failing_check, interface_usb_serial, interface_legacy_version,
                      interface_can_version, interface_destination, serial_mismatch)
    SELECT v->>0, v->>1, v->>2, v->>3, v->>4, v->>5, v->>6, (v->>7)::integer, v->>8, (v->>9)::integer,
           v->>10, v->>11, v->>12, v->>13, v->>14, v->>15, v->>16, v->>17, v->>18, (v->>19)::integer,
           (v->>20)::boolean
    FROM input ORDER BY ord
    ON CONFLICT (run_uuid) DO NOTHING
    RETURNING id, run_uuid),
checks_in AS (
    INSERT INTO checks (run_id, position, name, test_all_run, verdict, reason, request, reply, duration_ms,
                        retries)
    SELECT run.id, c.position, c.e->>0, (c.e->>1)::integer, c.e->>2, c.e->>3, decode(c.e->>4, 'hex'),
           decode(c.e->>5, 'hex'), (c.e->>6)::bigint, (c.e->>7)::integer
    FROM run JOIN input ON input.v->>0 = run.run_uuid,
         jsonb_array_elements(input.v->21) WITH ORDINALITY AS c(e, position))
SELECT run_uuid FROM run)sql";

// The push prepared once per connection, once the tables exist: planned once, not once per statement.
constexpr const char* PushStatement = "pelkan_push_runs";
// Runs per statement: enough that the per-statement cost is small beside the rows, few enough that a
// statement stays short (a timeout or a refusal costs one group) and its parameter small (~2 KB a run).
constexpr std::size_t GroupRuns = 32;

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
    Result result(PQprepare(Pg->Pg.get(), PushStatement, PushSql, 1, nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        return {version, "cannot prepare the push on the records server: " +
                             ResultProblem(Pg->Pg.get(), result.get())};
    }
    Pg->PushPrepared = true;
    return {version, {}};
}

namespace {

// One run's column values, as text (NULL where the bench's column is NULL).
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
    };
    return parameters;
}

constexpr std::string_view Hex = "0123456789abcdef";

// A text as a JSON string: quotes, backslashes and control characters escaped, UTF-8 as it is.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The push's one parameter for a group of runs (see PushSql).
std::string GroupParameter(std::span<const RunRecord> group) {
    std::string out = "[";
    for (const auto& run : group) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '[';
        for (const auto& value : PushParametersOf(run)) {
            if (value) {
                AppendJsonString(out, *value);
            } else {
                out += "null";
            }
            out += ',';
        }
        out += '[';
        for (const auto& check : run.Checks) {
            if (&check != run.Checks.data()) {
                out += ',';
            }
            out += '[';
            AppendJsonString(out, check.Name);
            out += ',' + (check.TestAllRun ? std::to_string(*check.TestAllRun) : std::string("null")) + ',';
            AppendJsonString(out, OutcomeText(check.Verdict));
            out += ',';
            AppendJsonString(out, check.Reason);
            for (const auto* bytes : {&check.Request, &check.Reply}) {
                out += ",\"";
                for (const auto byte : *bytes) {
                    out += Hex[byte >> 4];
                    out += Hex[byte & 0xF];
                }
                out += '"';
            }
            out += ',' + std::to_string(check.Duration.count()) + ',' + std::to_string(check.Retries) + ']';
        }
        out += "]]";
    }
    out += ']';
    return out;
}

// The answers for a group's runs, in their order, from its statement's result: the runs it returned the
// server added; the others it had already. A failed statement wrote none of them.
void AnswerGroup(std::span<const RunRecord> group, const PGresult* result, PGconn* pg,
                 std::vector<RunPush>& answers) {
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK) {
        const auto problem = result && PQresultStatus(result) == PGRES_PIPELINE_ABORTED
                                 ? std::string("the pipeline was aborted")
                                 : ResultProblem(pg, result);
        const auto which = group.size() == 1 ? "run " + group.front().RunId
                                             : "runs " + group.front().RunId + " to " + group.back().RunId +
                                                   " (sent together)";
        answers.insert(
            answers.end(), group.size(),
            RunPush{PushStatus::Failed, "the records server did not take " + which + ": " + problem});
        return;
    }
    std::unordered_set<std::string_view> added;
    for (int i = 0; i < PQntuples(result); ++i) {
        added.insert(PQgetvalue(result, i, 0));
    }
    for (const auto& run : group) {
        answers.push_back({added.contains(run.RunId) ? PushStatus::Added : PushStatus::Present, {}});
    }
}

} // namespace

RunPush ServerConnection::Push(const RunRecord& r) {
    return PushAll(std::span<const RunRecord>(&r, 1)).front();
}

std::vector<RunPush> ServerConnection::PushAll(std::span<const RunRecord> runs) {
    std::vector<RunPush> answers;
    answers.reserve(runs.size());
    if (!Pg) {
        answers.assign(runs.size(), RunPush{PushStatus::Failed, Why});
        return answers;
    }
    if (const auto schema = Pg->PushPrepared ? ServerSchemaVersion{} : EnsureSchema();
        !schema.Problem.empty()) {
        answers.assign(runs.size(), RunPush{PushStatus::Failed, schema.Problem});
        return answers;
    }
    std::vector<std::span<const RunRecord>> groups;
    for (std::size_t at = 0; at < runs.size(); at += GroupRuns) {
        groups.push_back(runs.subspan(at, std::min(GroupRuns, runs.size() - at)));
    }
    PGconn* pg = Pg->Pg.get();
    if (PQenterPipelineMode(pg) != 1) {
        // One statement at a time, stopping at the first refused, so no run overtakes it.
        for (const auto group : groups) {
            const auto parameter = GroupParameter(group);
            const char* value = parameter.c_str();
            Result result(PQexecPrepared(pg, PushStatement, 1, &value, nullptr, nullptr, 0));
            AnswerGroup(group, result.get(), pg, answers);
            if (answers.back().Status == PushStatus::Failed) {
                answers.resize(runs.size(),
                               RunPush{PushStatus::Failed, "not sent: " + answers.back().Problem});
                break;
            }
        }
        return answers;
    }
    // Every group is sent before the first answer is read; each is followed by a sync, which ends its
    // transaction. The answers are small, so the server never waits for us to read them.
    std::size_t sent = 0;
    for (; sent < groups.size(); ++sent) {
        const auto parameter = GroupParameter(groups[sent]);
        const char* value = parameter.c_str();
        if (PQsendQueryPrepared(pg, PushStatement, 1, &value, nullptr, nullptr, 0) != 1 ||
            PQpipelineSync(pg) != 1) {
            break;
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g >= sent) {
            AnswerGroup(groups[g], nullptr, pg, answers);
            continue;
        }
        Result result(PQgetResult(pg));
        AnswerGroup(groups[g], result.get(), pg, answers);
        if (answers.back().Status == PushStatus::Failed) {
            // The server would still run every statement sent after this one, each up to the timeout (a
            // table locked by another program): drop the connection instead, which the server notices
            // within a second (client_connection_check_interval), and leave the rest for the next push.
            Why = answers.back().Problem;
            Pg.reset();
            answers.resize(runs.size(), RunPush{PushStatus::Failed, "not sent: " + Why});
            return answers;
        }
        // The rest of this group's answer: the end of its results, then its sync.
        if (result) {
            while (Result more{PQgetResult(pg)}) {
            }
        }
        Result sync(PQgetResult(pg));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
            // The connection went: nothing more will come.
            for (++g; g < groups.size(); ++g) {
                AnswerGroup(groups[g], nullptr, pg, answers);
            }
            break;
        }
    }
    PQexitPipelineMode(pg);
    return answers;
}

} // namespace records
