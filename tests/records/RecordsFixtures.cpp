#include "RecordsFixtures.h"

#include "records/RecordJson.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>

namespace records::testing {

std::chrono::sys_time<std::chrono::milliseconds> Utc(const char* text) {
    const auto time = ParseUtc(text);
    EXPECT_TRUE(time) << text;
    return time.value_or(std::chrono::sys_time<std::chrono::milliseconds>{});
}

RunRecord SampleRecord(const std::string& serial) {
    RunRecord record;
    record.RunId = NewRunId();
    record.UnitSerial = serial;
    record.Interface = InterfaceIdentity{"USB-77", "L 2.10", "C 1.04", 0xF1};
    record.SerialMismatch = false;
    record.Station = "bench-3";
    record.Operator = "Ana";
    record.ProgramVersion = "6.8.0";
    record.Command = "Test All";
    record.Link = {LinkKind::Rs232, 3, "/dev/ttyUSB0", 19200};
    record.Start = {Utc("2026-03-02T07:00:00.250Z"), std::chrono::minutes{60}};
    record.End = {Utc("2026-03-02T07:00:04.500Z"), std::chrono::minutes{60}};
    record.Result = Outcome::Fail;
    record.FirstFailingCheck = "CAN";
    record.Checks = {
        {"GM",
         1,
         Outcome::Pass,
         "",
         {0xFF, 0x02, 0x05},
         {0x05, 0x02, 0xFF},
         std::chrono::milliseconds{120},
         0},
        {"CAN", 1, Outcome::Fail, "no reply", {0xFF, 0x03}, {}, std::chrono::milliseconds{1000}, 2},
    };
    return record;
}

std::vector<std::string> QueryColumn(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

void ExpectWholeRunsOfEightChecks(const std::filesystem::path& file) {
    EXPECT_EQ(QueryColumn(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM runs r "
                                "WHERE (SELECT COUNT(*) FROM checks c WHERE c.run_id = r.id) <> 8"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM checks WHERE run_id NOT IN (SELECT id FROM runs)"),
              std::vector<std::string>{"0"});
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace records::testing

namespace records {

void PrintTo(const RunRecord& record, std::ostream* out) {
    *out << RecordToJson(record);
}

void PrintTo(const YieldFigures& f, std::ostream* out) {
    *out << "{" << f.Key << ": " << f.UnitsTested << " tested, " << f.FirstPassUnits << " first pass, "
         << f.FinalPassUnits << " final pass, " << f.Retests << " retests}";
}

} // namespace records
