/*
 * Tests the SQLite store from two sides: records go in and come back through Store, while
 * QueryColumn and plain SQLite calls look into the same file. Every test works in scratch folders
 * of its own, so no state passes between them. The cases cover exact round trips, repeated writes,
 * files of older and newer schema versions, and two threads writing at once. Old files are built
 * from the program's own schema steps, so changing a step also changes what the upgrade test
 * starts from.
 */
#include "RecordsFixtures.h"

#include "records/Schema.h"
#include "records/Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace records {
namespace {

using testing::QueryColumn;
using testing::SampleRecord;
using testing::ScratchFolder;

// A problem is reported but does not stop the caller, which still gets the runs; callers therefore
// check the size before they index.
std::vector<RunRecord> UnitHistory(const Store& store, const std::string& serial) {
    HistoryQuery query;
    query.UnitSerial = serial;
    query.WithChecks = true;
    auto result = store.History(query);
    EXPECT_EQ(result.Problem, "");
    return result.Runs;
}

TEST(Store, KeepsEveryFieldOfARecord) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
    // The second record leaves out the optional parts and uses a USB link with zero numbers, so
    // that an absent value must come back as absent.
    auto noIdentity = SampleRecord("PK-0002");
    noIdentity.Interface.reset();
    noIdentity.Link = {LinkKind::Usb, 0, "/dev/hidraw1", 0};
    noIdentity.Checks[0].TestAllRun.reset();
    for (const auto& record : {SampleRecord("PK-0001"), noIdentity}) {
        EXPECT_EQ(store.Write(record).Status, WriteStatus::Stored);
        const auto runs = UnitHistory(store, record.UnitSerial);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], record);
    }
}

TEST(Store, TheSameRunWrittenTwiceIsKeptOnce) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    const auto record = SampleRecord();
    EXPECT_EQ(store.Write(record).Status, WriteStatus::Stored);
    // The run id is the same, so this write also reports Stored but adds nothing: the count stays
    // at the sample's two checks, not four.
    EXPECT_EQ(store.Write(record).Status, WriteStatus::Stored);
    EXPECT_EQ(QueryColumn(folder / "records.sqlite3", "SELECT COUNT(*) FROM checks"),
              std::vector<std::string>{"2"});
    EXPECT_EQ(UnitHistory(store, record.UnitSerial).size(), 1u);
}

// Serials, operators and stations are data: whatever the operator scans or types comes back as it was, and
// nothing of it is ever read as SQL.
TEST(Store, HostileTextIsStoredAndReadBackAsGiven) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    // The length 10 is needed for the text with a NUL inside (3 + 1 + 6 bytes); without it the
    // string would end at "nul".
    const std::string hostile[] = {
        "O'Brien \"7\"", "x'; DROP TABLE runs; --",         "1 OR 1=1",
        "%_*?[]",        std::string("nul\0inside", 10),    "\r\n\t\x01\x1b[31m",
        "ünïcödé ✓",     std::string(10 * 1024, 'Z') + "'",
    };
    for (const auto& text : hostile) {
        auto record = SampleRecord(text);
        record.Operator = text;
        record.Station = text;
        record.Checks[1].Reason = text;
        ASSERT_EQ(store.Write(record).Status, WriteStatus::Stored);
        const auto runs = UnitHistory(store, text);
        ASSERT_EQ(runs.size(), 1u) << "serial of " << text.size() << " bytes";
        EXPECT_EQ(runs[0], record);
    }
    // One run for each text also shows that the table outlived the DROP TABLE text.
    EXPECT_EQ(QueryColumn(folder / "records.sqlite3", "SELECT COUNT(*) FROM runs"),
              std::vector<std::string>{std::to_string(std::size(hostile))});
}

TEST(Store, IsVersionedAndJournaledAhead) {
    ScratchFolder folder;
    { Store store(folder / "records.sqlite3"); }
    const auto file = folder / "records.sqlite3";
    EXPECT_EQ(QueryColumn(file, "PRAGMA user_version"), std::vector<std::string>{"4"});
    // WAL mode is kept in the file itself, so another connection still finds it after the store is
    // closed.
    EXPECT_EQ(QueryColumn(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(QueryColumn(file,
                          "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'runs_by_%' "
                          "ORDER BY name"),
              (std::vector<std::string>{"runs_by_time", "runs_by_unit"}));
    // The two queries the indexes are for use them rather than reading the whole table.
    for (const char* plan :
         {"EXPLAIN QUERY PLAN SELECT * FROM runs WHERE unit_serial = 'A' ORDER BY started_utc",
          "EXPLAIN QUERY PLAN SELECT * FROM runs WHERE started_utc >= '2026' "
          "ORDER BY started_utc DESC"}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, plan, -1, &statement, nullptr), SQLITE_OK);
        std::string detail;
        // Column 3 of a query plan row is its readable detail; the rows are joined so that one
        // search covers the whole plan.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            detail += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
            detail += "; ";
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        EXPECT_NE(detail.find("USING INDEX runs_by_"), std::string::npos) << plan << ": " << detail;
        // A temporary B-tree would mean SQLite sorts the rows itself; without one, the index gives
        // the order as well as the selection.
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << plan << ": " << detail;
    }
}

// A file written by an earlier program: the steps up to its version, and a run in that version's shape.
void MakeOldStore(const std::filesystem::path& file, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    // Only steps up to the wanted version run: for version 2, a step with Version 3 is skipped.
    for (const auto& step : SchemaSteps()) {
        if (step.Version <= version) {
            ASSERT_EQ(sqlite3_exec(db, step.Sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
    }
    // The runs columns are named, so columns added by later steps stay at their defaults. The
    // checks row names none and must fit the table at each version used here. Its first value, 7,
    // ties it to the run, and user_version marks the file's age.
    const auto sql =
        "INSERT INTO runs (id, run_uuid, unit_serial, station, operator, program_version, command, "
        "link_kind, com_number, device_path, baud, started_utc, started_local, ended_utc, ended_local, "
        "outcome, first_failing_check) VALUES (7, '0b8f5a52-3c1e-4d2a-9f4e-2b1c0d9e8f7a', 'OLD-1', "
        "'bench-1', 'Bo', '6.7.0', 'Test All', 'rs232', 1, '/dev/ttyS0', 9600, "
        "'2025-11-03T09:00:00.000Z', '2025-11-03T10:00:00.000+01:00', '2025-11-03T09:00:02.000Z', "
        "'2025-11-03T10:00:02.000+01:00', 'pass', '');"
        "INSERT INTO checks VALUES (7, 1, 'GM', 1, 'pass', '', x'FF0205', x'0502FF', 110, 0);"
        "PRAGMA user_version = " +
        std::to_string(version);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(Store, UpgradesEveryEarlierVersionKeepingItsRuns) {
    // With the current version at 4, this upgrades files of versions 1, 2 and 3, each in a new
    // folder.
    for (int version = 1; version < CurrentSchemaVersion(); ++version) {
        SCOPED_TRACE("from version " + std::to_string(version));
        ScratchFolder folder;
        const auto file = folder / "records.sqlite3";
        MakeOldStore(file, version);
        Store store(file);
        ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
        EXPECT_EQ(QueryColumn(file, "PRAGMA user_version"), std::vector<std::string>{"4"});

        const auto runs = UnitHistory(store, "OLD-1");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].RunId, "0b8f5a52-3c1e-4d2a-9f4e-2b1c0d9e8f7a");
        EXPECT_EQ(runs[0].Link, (LinkInfo{LinkKind::Rs232, 1, "/dev/ttyS0", 9600}));
        // The offset comes from the old row's local time, 10:00 at +01:00 for 09:00 UTC.
        EXPECT_EQ(runs[0].Start.UtcOffset, std::chrono::minutes{60});
        EXPECT_FALSE(runs[0].Interface) << "no identity was known then";
        EXPECT_FALSE(runs[0].SerialMismatch);
        ASSERT_EQ(runs[0].Checks.size(), 1u);
        EXPECT_EQ(runs[0].Checks[0].Request, (std::vector<std::uint8_t>{0xFF, 0x02, 0x05}));

        // And the upgraded file takes new records beside the old.
        EXPECT_EQ(store.Write(SampleRecord("NEW-1")).Status, WriteStatus::Stored);
        // The old run keeps its id 7 and the new one gets a higher id, so this order is fixed.
        EXPECT_EQ(QueryColumn(file, "SELECT unit_serial FROM runs ORDER BY id"),
                  (std::vector<std::string>{"OLD-1", "NEW-1"}));
    }
}

TEST(Store, LeavesAFileOfANewerProgramAlone) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    // The file has the current shape and one run, so only the version number set next can make the
    // store refuse it.
    MakeOldStore(file, CurrentSchemaVersion());
    ASSERT_EQ(QueryColumn(file, "PRAGMA user_version = 99"), std::vector<std::string>{});
    Store store(file);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.OpenProblem(), "the store was made by a newer program (schema version 99)");
    const auto written = store.Write(SampleRecord());
    // The record is reported as Pending, not Stored, and the count below shows that the file
    // itself gained no run.
    EXPECT_EQ(written.Status, WriteStatus::Pending) << written.Reason;
    EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM runs"), std::vector<std::string>{"1"});
}

// The window and the host are two writers on one file: each waits for the other's transaction.
TEST(Store, TwoWritersAtOnceBothKeepEveryRecord) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    { Store create(file); }
    // The file and its schema exist before the threads start, so they compete over writes, not
    // over creating the tables.
    constexpr int PerWriter = 150;
    std::vector<WriteStatus> statuses[2];
    auto writer = [&](int which) {
        // Each thread has its own Store and its own status list, so the threads share only the
        // file, and the lists need no lock. They are read after both joins.
        Store store(file);
        for (int i = 0; i < PerWriter; ++i) {
            statuses[which].push_back(store.Write(SampleRecord("W" + std::to_string(which))).Status);
        }
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    for (const auto& list : statuses) {
        EXPECT_EQ(std::count(list.begin(), list.end(), WriteStatus::Stored), PerWriter);
    }
    EXPECT_EQ(QueryColumn(file, "SELECT unit_serial || ' ' || COUNT(*) FROM runs GROUP BY unit_serial"),
              (std::vector<std::string>{"W0 150", "W1 150"}));
    // 2 writers x 150 runs x 2 checks = 600. Each sample needs a run id of its own, as a repeated
    // one would be kept once.
    EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM checks"), std::vector<std::string>{"600"});
}

} // namespace
} // namespace records
