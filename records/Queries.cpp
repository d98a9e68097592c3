// The store's queries. SQL text is chosen from fixed strings; every value is a bound parameter.
#include "records/Store.h"

#include "records/RunColumns.h"
#include "records/StoreConnection.h"
#include "records/YieldTally.h"

namespace records {

namespace {

// Reuses one prepared statement for every run: SQLite refuses new bindings on a statement that has
// been stepped until it is reset.
std::vector<CheckRecord> ReadChecks(sqlite::Statement& select, long long runId) {
    std::vector<CheckRecord> checks;
    select.Reset();
    select.Bind(1, runId);
    while (select.Step() == SQLITE_ROW) {
        checks.push_back(ReadCheckColumns(select));
    }
    return checks;
}

constexpr std::string_view NotOpen = "the store is not open: ";

// The history SQL names ?1 in each case, so an absent start time still needs a text to bind.
std::string SinceText(const std::optional<std::chrono::sys_time<std::chrono::milliseconds>>& since) {
    // Every FormatUtc text sorts after the empty string.
    return since ? FormatUtc(*since) : std::string();
}

} // namespace

std::string Store::ForEachRun(const HistoryQuery& query,
                              const std::function<void(const RunRecord&)>& each) const {
    if (!Db) {
        return std::string(NotOpen) + Problem;
    }
    sqlite3* db = Db->Db.get();
    // The placeholders are numbered, so each value keeps its number when a clause is left out:
    // without a unit but with a limit the text holds ?1 and ?3, and binding 3 still works.
    std::string sql = std::string("SELECT ") + RunColumns + " FROM runs WHERE started_utc >= ?1";
    if (query.UnitSerial) {
        sql += " AND unit_serial = ?2";
    }
    if (query.WaitingOnly) {
        sql += " AND shared_utc IS NULL";
    }
    // The id settles the order of runs with the same start time, so a limited read picks the same
    // ones each time.
    sql += query.NewestFirst ? " ORDER BY started_utc DESC, id DESC" : " ORDER BY started_utc, id";
    if (query.Limit > 0) {
        sql += " LIMIT ?3";
    }
    sqlite::Statement select(db, sql);
    // Prepared even when checks are not wanted, so a failure here fails the whole query.
    sqlite::Statement checks(
        db, "SELECT name, test_all_run, verdict, reason, request, reply, duration_ms, retries "
            "FROM checks WHERE run_id = ?1 ORDER BY position");
    if (!select.Ok() || !checks.Ok()) {
        return sqlite::ErrorText(db);
    }
    select.Bind(1, SinceText(query.Since));
    if (query.UnitSerial) {
        select.Bind(2, *query.UnitSerial);
    }
    if (query.Limit > 0) {
        select.Bind(3, static_cast<long long>(query.Limit));
    }
    int step = SQLITE_ROW;
    while ((step = select.Step()) == SQLITE_ROW) {
        auto run = ReadRunColumns(select);
        if (query.WithChecks) {
            // Column 0 of RunColumns is used as the runs.id that checks.run_id refers to, so it
            // must stay first.
            run.Checks = ReadChecks(checks, select.Number(0));
        }
        each(run);
    }
    // Runs passed to `each` before a failed step are not taken back; the caller must look at the
    // problem to know the list is whole.
    return step == SQLITE_DONE ? std::string() : sqlite::ErrorText(db);
}

HistoryResult RunReader::History(const HistoryQuery& query) const {
    HistoryResult result;
    result.Problem = ForEachRun(query, [&](const RunRecord& run) { result.Runs.push_back(run); });
    return result;
}

YieldReport Store::Yield(const YieldQuery& query) const {
    YieldReport report;
    if (!Db) {
        report.Problem = std::string(NotOpen) + Problem;
        return report;
    }
    sqlite3* db = Db->Db.get();
    // Unlike in ForEachRun, the time clause is left out of the SQL when there is no start time, so
    // ?1 is bound only when it exists.
    const auto scan = [&](sqlite::Statement& select, const auto& each) {
        if (!select.Ok()) {
            return sqlite::ErrorText(db);
        }
        if (query.Since) {
            select.Bind(1, FormatUtc(*query.Since));
        }
        int step = SQLITE_ROW;
        while ((step = select.Step()) == SQLITE_ROW) {
            each(select);
        }
        return step == SQLITE_DONE ? std::string() : sqlite::ErrorText(db);
    };

    YieldTally tally(query.By);
    const std::string since = query.Since ? " WHERE r.started_utc >= ?1" : "";
    // Sorted by unit and then by time, so the tally gets a unit's runs together, first to last.
    sqlite::Statement runs(db,
                           "SELECT unit_serial, outcome, first_failing_check, substr(started_local, 1, 10), "
                           "station FROM runs r" +
                               since + " ORDER BY unit_serial, started_utc, id");
    report.Problem = scan(runs, [&](const sqlite::Statement& row) {
        tally.AddRun(row.TextView(0), row.TextView(1), row.TextView(2), row.TextView(3), row.TextView(4));
    });
    if (report.Problem.empty() && query.By == YieldGrouping::Check) {
        // A check may run many times in one Test All: its position orders them within the run.
        sqlite::Statement checks(db, "SELECT r.unit_serial, c.verdict, c.name FROM runs r "
                                     "JOIN checks c ON c.run_id = r.id" +
                                         since + " ORDER BY r.unit_serial, r.started_utc, r.id, c.position");
        report.Problem = scan(checks, [&](const sqlite::Statement& row) {
            tally.AddCheck(row.TextView(0), row.TextView(1), row.TextView(2));
        });
    }
    // Checked before the next assignment, which replaces the whole report, Problem included.
    if (!report.Problem.empty()) {
        return report;
    }
    report = tally.Report();
    return report;
}

} // namespace records
