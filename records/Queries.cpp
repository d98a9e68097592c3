// The store's queries. SQL text is chosen from fixed strings; every value is a bound parameter.
#include "records/Store.h"
#include "records/StoreConnection.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace records {

namespace {

// The columns of runs in the order ReadRun reads them.
constexpr const char* RunColumns =
    "id, run_uuid, unit_serial, station, operator, program_version, command, link_kind, com_number, "
    "device_path, "
    "baud, started_utc, started_local, ended_utc, ended_local, outcome, first_failing_check, "
    "interface_usb_serial, "
    "interface_legacy_version, interface_can_version, interface_destination, serial_mismatch";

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

// Counts yield from verdicts that arrive unit by unit, each unit's in time order (the runs_by_unit index
// holds every column this reads, so SQLite hands them over in that order without sorting or touching the
// table). No unit is looked up: a unit's tallies are complete when the next unit starts.
class YieldCounter {
  public:
    void Add(std::string_view unit, std::string_view key, bool pass) {
        if (unit != Unit) {
            FinishUnit();
            Unit = std::string(unit);
        }
        auto found = std::find_if(UnitGroups.begin(), UnitGroups.end(),
                                  [&](const Tally& tally) { return tally.Key == key; });
        if (found == UnitGroups.end()) {
            UnitGroups.push_back({std::string(key), 0, pass, pass});
            found = UnitGroups.end() - 1;
        }
        found->LastPass = pass;
        ++found->Verdicts;
    }

    std::vector<YieldFigures> Figures() {
        FinishUnit();
        std::vector<YieldFigures> figures;
        for (auto& [key, group] : Groups) {
            group.Key = key;
            figures.push_back(group);
        }
        return figures;
    }

  private:
    struct Tally {
        std::string Key;
        int Verdicts;
        bool FirstPass, LastPass;
    };

    void FinishUnit() {
        for (const auto& tally : UnitGroups) {
            auto& group = Groups[tally.Key];
            ++group.UnitsTested;
            group.FirstPassUnits += tally.FirstPass;
            group.FinalPassUnits += tally.LastPass;
            group.Retests += tally.Verdicts - 1;
        }
        UnitGroups.clear();
    }

    std::string Unit;
    std::vector<Tally> UnitGroups; //!< the current unit's groups: one for the whole, a few days or stations
    std::map<std::string, YieldFigures> Groups;
};

// Whether a verdict judges the unit, and how.
std::optional<bool> Judged(std::string_view verdict) {
    if (verdict == "pass") {
        return true;
    }
    if (verdict == "fail") {
        return false;
    }
    return std::nullopt;
}

std::string SinceText(const std::optional<std::chrono::sys_time<std::chrono::milliseconds>>& since) {
    // Every FormatUtc text sorts after the empty string.
    return since ? FormatUtc(*since) : std::string();
}

// Reads one row selected with RunColumns (without its checks).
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

} // namespace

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
    if (query.WaitingOnly) {
        sql += " AND shared_utc IS NULL";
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

    YieldCounter total, grouped;
    std::map<std::string, int> failures;
    const std::string since = query.Since ? " WHERE r.started_utc >= ?1" : "";
    sqlite::Statement runs(db,
                           "SELECT unit_serial, outcome, first_failing_check, substr(started_local, 1, 10), "
                           "station FROM runs r" +
                               since + " ORDER BY unit_serial, started_utc, id");
    report.Problem = scan(runs, [&](const sqlite::Statement& row) {
        const auto unit = row.TextView(0);
        const auto outcome = row.TextView(1);
        if (outcome == "fail") {
            ++failures[row.Text(2)];
        }
        const auto pass = Judged(outcome);
        if (unit.empty() || !pass) {
            return;
        }
        total.Add(unit, "", *pass);
        if (query.By == YieldGrouping::Day || query.By == YieldGrouping::Station) {
            grouped.Add(unit, row.TextView(query.By == YieldGrouping::Day ? 3 : 4), *pass);
        }
    });
    if (report.Problem.empty() && query.By == YieldGrouping::Check) {
        // A check may run many times in one Test All: its position orders them within the run.
        sqlite::Statement checks(db, "SELECT r.unit_serial, c.verdict, c.name FROM runs r "
                                     "JOIN checks c ON c.run_id = r.id" +
                                         since + " ORDER BY r.unit_serial, r.started_utc, r.id, c.position");
        report.Problem = scan(checks, [&](const sqlite::Statement& row) {
            const auto unit = row.TextView(0);
            const auto pass = Judged(row.TextView(1));
            if (!unit.empty() && pass) {
                grouped.Add(unit, row.TextView(2), *pass);
            }
        });
    }
    if (!report.Problem.empty()) {
        return report;
    }
    const auto totals = total.Figures();
    if (!totals.empty()) {
        report.Total = totals.front();
    }
    if (query.By != YieldGrouping::None) {
        report.Groups = grouped.Figures();
    }
    for (const auto& [check, count] : failures) {
        report.Pareto.push_back({check, count});
    }
    std::stable_sort(report.Pareto.begin(), report.Pareto.end(),
                     [](const ParetoRow& a, const ParetoRow& b) { return a.Failures > b.Failures; });
    return report;
}

} // namespace records
