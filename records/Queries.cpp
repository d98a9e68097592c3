// The store's queries. SQL text is chosen from fixed strings; every value is a bound parameter.
#include "records/Store.h"
#include "records/StoreConnection.h"

#include <charconv>

namespace records {

const char* const RunColumns =
    "id, run_uuid, unit_serial, station, operator, program_version, command, link_kind, com_number, "
    "device_path, "
    "baud, started_utc, started_local, ended_utc, ended_local, outcome, first_failing_check, "
    "interface_usb_serial, "
    "interface_legacy_version, interface_can_version, interface_destination, serial_mismatch";

namespace {

// The offset at the end of a FormatLocal text ("...+01:00").
std::chrono::minutes OffsetOf(const std::string& local) {
    if (local.size() < 6) {
        return {};
    }
    const auto* zone = local.data() + local.size() - 6;
    int hours = 0, minutes = 0;
    std::from_chars(zone + 1, zone + 3, hours);
    std::from_chars(zone + 4, zone + 6, minutes);
    const auto offset = std::chrono::minutes{hours * 60 + minutes};
    return zone[0] == '-' ? -offset : offset;
}

Timestamp ReadTime(const sqlite::Statement& row, int utcColumn, int localColumn) {
    return {ParseUtc(row.Text(utcColumn)).value_or(std::chrono::sys_time<std::chrono::milliseconds>{}),
            OffsetOf(row.Text(localColumn))};
}

std::vector<CheckRecord> ReadChecks(sqlite::Statement& select, long long runId) {
    std::vector<CheckRecord> checks;
    select.Reset();
    select.Bind(1, runId);
    while (select.Step() == SQLITE_ROW) {
        CheckRecord check;
        check.Name = select.Text(0);
        if (!select.IsNull(1)) {
            check.TestAllRun = static_cast<int>(select.Number(1));
        }
        check.Verdict = ParseOutcome(select.Text(2)).value_or(Outcome::Error);
        check.Reason = select.Text(3);
        check.Request = select.Blob(4);
        check.Reply = select.Blob(5);
        check.Duration = std::chrono::milliseconds{select.Number(6)};
        check.Retries = static_cast<int>(select.Number(7));
        checks.push_back(std::move(check));
    }
    return checks;
}

constexpr std::string_view NotOpen = "the store is not open: ";

// The per-unit figures of one yield query: per group key and unit, how many verdicts, and the outcome of the
// first and of the last. The order key is the time, then the row's position, fixed width, so MIN and MAX of
// "order key || outcome" pick the first and the last verdict in one pass without sorting the table.
constexpr std::string_view YieldSql = R"sql(
WITH units AS (
    SELECT {key} AS k, COUNT(*) AS n,
           substr(MIN({order} || {verdict}), {cut}) AS first_verdict,
           substr(MAX({order} || {verdict}), {cut}) AS last_verdict
    FROM {from}
    WHERE r.unit_serial <> '' AND {verdict} IN ('pass', 'fail') AND r.started_utc >= ?1
    GROUP BY k, r.unit_serial)
SELECT k, COUNT(*), SUM(first_verdict = 'pass'), SUM(last_verdict = 'pass'), SUM(n - 1)
FROM units GROUP BY k ORDER BY k)sql";

struct YieldShape {
    const char* Key;
    const char* From;
    const char* Order;
    const char* Verdict;
    int Cut; //!< 1-based start of the verdict after the order key
};

// started_utc is 24 characters; the id or position that follows is 12.
constexpr YieldShape RunShape{"''", "runs r", "r.started_utc || printf('%012d', r.id)", "r.outcome", 37};

YieldShape ShapeFor(YieldGrouping by) {
    switch (by) {
    case YieldGrouping::None:
        return RunShape;
    case YieldGrouping::Day:
        return {"substr(r.started_local, 1, 10)", RunShape.From, RunShape.Order, "r.outcome", 37};
    case YieldGrouping::Station:
        return {"r.station", RunShape.From, RunShape.Order, "r.outcome", 37};
    case YieldGrouping::Check:
        return {"c.name", "checks c JOIN runs r ON r.id = c.run_id",
                "r.started_utc || printf('%012d', r.id) || printf('%06d', c.position)", "c.verdict", 43};
    }
    return RunShape;
}

std::string FillIn(std::string_view pattern, const YieldShape& shape) {
    std::string sql(pattern);
    const std::pair<std::string_view, std::string> fields[] = {{"{key}", shape.Key},
                                                               {"{from}", shape.From},
                                                               {"{order}", shape.Order},
                                                               {"{verdict}", shape.Verdict},
                                                               {"{cut}", std::to_string(shape.Cut)}};
    for (const auto& [name, value] : fields) {
        for (auto at = sql.find(name); at != std::string::npos; at = sql.find(name, at + value.size())) {
            sql.replace(at, name.size(), value);
        }
    }
    return sql;
}

std::string SinceText(const std::optional<std::chrono::sys_time<std::chrono::milliseconds>>& since) {
    // Every FormatUtc text sorts after the empty string.
    return since ? FormatUtc(*since) : std::string();
}

} // namespace

RunRecord ReadRun(const sqlite::Statement& row) {
    RunRecord r;
    r.RunId = row.Text(1);
    r.UnitSerial = row.Text(2);
    r.Station = row.Text(3);
    r.Operator = row.Text(4);
    r.ProgramVersion = row.Text(5);
    r.Command = row.Text(6);
    r.Link.Kind = ParseLinkKind(row.Text(7)).value_or(LinkKind::None);
    r.Link.ComNumber = static_cast<int>(row.Number(8));
    r.Link.DevicePath = row.Text(9);
    r.Link.Baud = static_cast<int>(row.Number(10));
    r.Start = ReadTime(row, 11, 12);
    r.End = ReadTime(row, 13, 14);
    r.Result = ParseOutcome(row.Text(15)).value_or(Outcome::Error);
    r.FirstFailingCheck = row.Text(16);
    // The identity columns are all NULL when no interface information was read.
    if (!row.IsNull(17) || !row.IsNull(18) || !row.IsNull(19) || !row.IsNull(20)) {
        r.Interface = InterfaceIdentity{row.Text(17), row.Text(18), row.Text(19), std::nullopt};
        if (!row.IsNull(20)) {
            r.Interface->DestinationAddress = static_cast<int>(row.Number(20));
        }
    }
    r.SerialMismatch = row.Number(21) != 0;
    return r;
}

std::string Store::ForEachRun(const HistoryQuery& query,
                              const std::function<void(const RunRecord&)>& each) const {
    if (!Db) {
        return std::string(NotOpen) + Problem;
    }
    sqlite3* db = Db->Db.get();
    std::string sql = std::string("SELECT ") + RunColumns + " FROM runs WHERE started_utc >= ?1";
    if (query.UnitSerial) {
        sql += " AND unit_serial = ?2";
    }
    sql += query.NewestFirst ? " ORDER BY started_utc DESC, id DESC" : " ORDER BY started_utc, id";
    if (query.Limit > 0) {
        sql += " LIMIT ?3";
    }
    sqlite::Statement select(db, sql);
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
        auto run = ReadRun(select);
        if (query.WithChecks) {
            run.Checks = ReadChecks(checks, select.Number(0));
        }
        each(run);
    }
    return step == SQLITE_DONE ? std::string() : sqlite::ErrorText(db);
}

HistoryResult Store::History(const HistoryQuery& query) const {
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
    const auto since = SinceText(query.Since);

    const auto figures = [&](YieldGrouping by, std::vector<YieldFigures>& out) {
        sqlite::Statement select(db, FillIn(YieldSql, ShapeFor(by)));
        if (!select.Ok()) {
            return sqlite::ErrorText(db);
        }
        select.Bind(1, since);
        int step = SQLITE_ROW;
        while ((step = select.Step()) == SQLITE_ROW) {
            out.push_back({select.Text(0), static_cast<int>(select.Number(1)),
                           static_cast<int>(select.Number(2)), static_cast<int>(select.Number(3)),
                           static_cast<int>(select.Number(4))});
        }
        return step == SQLITE_DONE ? std::string() : sqlite::ErrorText(db);
    };

    std::vector<YieldFigures> total;
    report.Problem = figures(YieldGrouping::None, total);
    if (!total.empty()) {
        report.Total = total.front();
    }
    if (report.Problem.empty() && query.By != YieldGrouping::None) {
        report.Problem = figures(query.By, report.Groups);
    }
    if (!report.Problem.empty()) {
        return report;
    }
    sqlite::Statement pareto(db, "SELECT first_failing_check, COUNT(*) AS failures FROM runs "
                                 "WHERE outcome = 'fail' AND started_utc >= ?1 "
                                 "GROUP BY first_failing_check ORDER BY failures DESC, first_failing_check");
    if (!pareto.Ok()) {
        report.Problem = sqlite::ErrorText(db);
        return report;
    }
    pareto.Bind(1, since);
    int step = SQLITE_ROW;
    while ((step = pareto.Step()) == SQLITE_ROW) {
        report.Pareto.push_back({pareto.Text(0), static_cast<int>(pareto.Number(1))});
    }
    if (step != SQLITE_DONE) {
        report.Problem = sqlite::ErrorText(db);
    }
    return report;
}

} // namespace records
