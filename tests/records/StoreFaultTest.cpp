// A record that cannot be stored is never lost quietly: each fault we can really make, the pending file
// that keeps the record, and its import once the fault is gone. A writer killed mid-transaction: the
// backend's own file (posix/WriterKillTest.cpp).
#include "RecordsFixtures.h"

#include "records/RecordJson.h"
#include "records/Store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <memory>

namespace records {
namespace {

using ::testing::HasSubstr;
using testing::QueryColumn;
using testing::ReadLines;
using testing::SampleRecord;
using testing::ScratchFolder;

// A writer that meets the held lock gives up after 200 ms. The lock goes only when mend runs,
// after the failing write has returned, so each such write waits this long in full.
constexpr StoreOptions ShortWait{std::chrono::milliseconds{200}};

// Make runs on a store that has been created and closed again. What it returns is called once the
// failing store is gone, and must leave the path usable for a new one.
struct Fault {
    const char* Name;
    // Breaks the store at `file` (which exists, empty of runs) and returns what mends it.
    std::function<std::function<void()>(const std::filesystem::path& file)> Make;
    // Part of SQLite's own message, looked for as a substring of the reason the write gives.
    const char* Reason;
};

// A second connection that holds the write lock until it is mended.
std::function<void()> HoldWriteLock(const std::filesystem::path& file) {
    // Shared because std::function needs a callable that can be copied. The copy in the returned
    // lambda keeps the connection, and with it the lock, alive after this function returns; the
    // last copy to go closes it.
    std::shared_ptr<sqlite3> holder;
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
    holder.reset(raw, sqlite3_close);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first write,
    // and the store under test would meet no fault.
    EXPECT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    return [holder] { sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr); };
}

const Fault Faults[] = {
    {"not a database",
     [](const std::filesystem::path& file) -> std::function<void()> {
         std::filesystem::remove(file);
         // 4096 bytes without SQLite's file header. The temporary stream closes at the end of the
         // statement, so the bytes are in the file before a store opens it.
         std::ofstream(file) << std::string(4096, 'x');
         // The next open starts from no file at all, so the run found afterwards can only have
         // come from the pending file.
         return [file] { std::filesystem::remove(file); };
     },
     "file is not a database"},
    {"a folder where the file should be",
     [](const std::filesystem::path& file) -> std::function<void()> {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
         // remove() takes a folder only when it is empty, which holds as long as nothing is
         // written into it.
         return [file] { std::filesystem::remove(file); };
     },
     "unable to open database file"},
    {"locked by another writer longer than the wait", HoldWriteLock, "database is locked"},
};

TEST(StoreFaults, TheRecordGoesToThePendingFileAndIsImportedNextTime) {
    for (const auto& fault : Faults) {
        SCOPED_TRACE(fault.Name);
        ScratchFolder folder;
        const auto file = folder / "records.sqlite3";
        { Store create(file); }
        const auto mend = fault.Make(file);
        const auto record = SampleRecord();
        std::string pendingPath;
        {
            // The inner scope closes this store before the fault is mended, so the import is the
            // work of a fresh open.
            Store store(file, ShortWait);
            const auto written = store.Write(record);
            EXPECT_EQ(written.Status, WriteStatus::Pending);
            EXPECT_THAT(written.Reason, HasSubstr(fault.Reason));
            EXPECT_THAT(written.Reason, HasSubstr("records.sqlite3.pending.jsonl"));
            pendingPath = store.PendingPath().string();
            // Comparing the whole list also shows that the file holds one line and no more.
            EXPECT_EQ(ReadLines(store.PendingPath()), std::vector<std::string>{RecordToJson(record)});
        }
        mend();
        Store reopened(file, ShortWait);
        ASSERT_TRUE(reopened.IsOpen()) << reopened.OpenProblem();
        // The import happens while the store is constructed, so its result can be read straight
        // away.
        EXPECT_EQ(reopened.Imported().Imported, 1);
        EXPECT_EQ(reopened.Imported().Problem, "");
        EXPECT_FALSE(std::filesystem::exists(pendingPath)) << "removed once imported";
        HistoryQuery query;
        // The record is compared whole, its checks included, so the query has to bring them back.
        query.WithChecks = true;
        EXPECT_EQ(reopened.History(query).Runs, std::vector<RunRecord>{record});
    }
}

// Permissions do not bind root, so this runs only as an ordinary user (as CI and operators do). On Windows the
// read-only mode is the file's read-only attribute, which binds everyone.
TEST(StoreFaults, AReadOnlyStoreFileKeepsTheRecordPending) {
    if (testing::ReadOnlyDoesNotBind()) {
        GTEST_SKIP() << "root may write a read-only file";
    }
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    { Store create(file); }
    // This replaces all the file's permissions, leaving no write bit. The folder stays writable,
    // so the pending file can still be made beside the store.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    const auto record = SampleRecord();
    {
        Store store(file, ShortWait);
        const auto written = store.Write(record);
        EXPECT_EQ(written.Status, WriteStatus::Pending);
        EXPECT_THAT(written.Reason, HasSubstr("readonly database"));
    }
    // SQLite made its -wal and -shm files with the store's permissions: the owner mends all three.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write);
    }
    Store reopened(file, ShortWait);
    EXPECT_EQ(reopened.OpenProblem(), "");
    EXPECT_EQ(reopened.Imported().Problem, "");
    EXPECT_EQ(reopened.Imported().Imported, 1);
    EXPECT_EQ(QueryColumn(file, "SELECT run_uuid FROM runs"), std::vector<std::string>{record.RunId});
}

TEST(StoreFaults, PendingRecordsStayWhileTheStoreStillCannotTakeThem) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    { Store create(file); }
    const auto mend = HoldWriteLock(file);
    Store failing(file, ShortWait);
    ASSERT_EQ(failing.Write(SampleRecord("A")).Status, WriteStatus::Pending);
    ASSERT_EQ(failing.Write(SampleRecord("B")).Status, WriteStatus::Pending);
    {
        // Opens (reading needs no write lock) but cannot import while the lock is held.
        Store stillLocked(file, ShortWait);
        EXPECT_THAT(stillLocked.Imported().Problem, HasSubstr("database is locked"));
        EXPECT_EQ(stillLocked.Imported().Imported, 0);
    }
    mend();
    Store reopened(file, ShortWait);
    EXPECT_EQ(reopened.Imported().Imported, 2);
    // Ids follow the order of insertion, so A before B shows that the import keeps the order in
    // which the records were pended.
    EXPECT_EQ(QueryColumn(file, "SELECT unit_serial FROM runs ORDER BY id"),
              (std::vector<std::string>{"A", "B"}));
}

TEST(StoreFaults, WhenNeitherTheStoreNorThePendingFileCanBeWrittenItSaysSo) {
    ScratchFolder folder;
    // The missing parent folder defeats both files at once, since the pending file would lie
    // beside the store.
    Store store(folder / "no such folder" / "records.sqlite3");
    EXPECT_FALSE(store.IsOpen());
    const auto written = store.Write(SampleRecord());
    EXPECT_EQ(written.Status, WriteStatus::Lost);
    EXPECT_THAT(written.Reason, HasSubstr("unable to open database file"));
    // The reason names both failures: the store's, checked above, and the pending file's.
    EXPECT_THAT(written.Reason, HasSubstr("records.sqlite3.pending.jsonl could not be written either"));
}

TEST(StoreFaults, ALineThatIsNotARecordIsSetAsideNotDropped) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    const auto good = SampleRecord();
    const std::string cutShort = RecordToJson(SampleRecord()).substr(0, 40);
    {
        std::ofstream pending(folder / "records.sqlite3.pending.jsonl", std::ios::binary);
        // The broken line comes first, so the good record arrives only if the import carries on
        // past it.
        pending << cutShort << '\n' << RecordToJson(good) << '\n';
    }
    Store store(file);
    EXPECT_EQ(store.Imported().Imported, 1);
    EXPECT_EQ(store.Imported().Rejected, 1);
    EXPECT_EQ(ReadLines(store.RejectedPath()), std::vector<std::string>{cutShort});
    // The pending file goes even though a line was refused, because that line is now kept in the
    // rejected file.
    EXPECT_FALSE(std::filesystem::exists(store.PendingPath()));
    EXPECT_EQ(QueryColumn(file, "SELECT run_uuid FROM runs"), std::vector<std::string>{good.RunId});
}

TEST(StoreFaults, AnImportCutShortIsFinishedWithoutDoubles) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    const auto already = SampleRecord("IN");
    const auto notYet = SampleRecord("OUT");
    const auto newer = SampleRecord("NEW");
    {
        Store store(file);
        ASSERT_EQ(store.Write(already).Status, WriteStatus::Stored);
    }
    // An open that stopped after renaming the pending file; and a record pended since.
    const auto leftOver =
        folder / "records.sqlite3.pending.importing.5d0c7e4a-1f2b-4c3d-9e8f-7a6b5c4d3e2f.jsonl";
    // IN is both in the store and in this file, as when an import stopped after its first record.
    std::ofstream(leftOver, std::ios::binary) << RecordToJson(already) << '\n' << RecordToJson(notYet) << '\n';
    std::ofstream(folder / "records.sqlite3.pending.jsonl", std::ios::binary) << RecordToJson(newer) << '\n';
    Store store(file);
    EXPECT_EQ(store.Imported().Problem, "");
    // IN appears once, and the left-over file is taken before the newer pending one.
    EXPECT_EQ(QueryColumn(file, "SELECT unit_serial FROM runs ORDER BY id"),
              (std::vector<std::string>{"IN", "OUT", "NEW"}));
    // Three runs with two checks each make 6; storing IN's checks a second time would make 8.
    EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM checks"), std::vector<std::string>{"6"});
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        // The search covers the whole path, so the scratch folder's own name must not contain
        // "pending" either.
        EXPECT_EQ(entry.path().string().find("pending"), std::string::npos) << entry.path() << " is left";
    }
}

} // namespace
} // namespace records
