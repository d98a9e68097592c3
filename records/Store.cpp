#include "records/Store.h"

#include "records/RecordJson.h"
#include "records/Schema.h"
#include "records/StoreConnection.h"
#include "records/Utf8Path.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace records {

namespace {

constexpr std::string_view InsertRunSql = R"sql(
INSERT INTO runs (run_uuid, unit_serial, station, operator, program_version, command, link_kind, com_number,
                  device_path, baud, started_utc, started_local, ended_utc, ended_local, outcome,
                  first_failing_check, interface_usb_serial, interface_legacy_version, interface_can_version,
                  interface_destination, serial_mismatch)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)
ON CONFLICT (run_uuid) DO NOTHING)sql";

constexpr std::string_view InsertCheckSql = R"sql(
INSERT INTO checks (run_id, position, name, test_all_run, verdict, reason, request, reply, duration_ms, retries)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))sql";

long long QueryNumber(sqlite3* db, const char* sql) {
    sqlite::Statement statement(db, sql);
    return statement.Ok() && statement.Step() == SQLITE_ROW ? statement.Number(0) : -1;
}

// Brings the schema up to date, one step per transaction. The version is read again inside each
// transaction: another process may be upgrading the same file.
std::string Migrate(sqlite3* db) {
    // An up-to-date file needs no write lock to open, so a store opens while another process writes.
    if (QueryNumber(db, "PRAGMA user_version") == CurrentSchemaVersion()) {
        return {};
    }
    for (const auto& step : SchemaSteps()) {
        if (auto error = sqlite::Exec(db, "BEGIN IMMEDIATE"); !error.empty()) {
            return error;
        }
        const auto version = QueryNumber(db, "PRAGMA user_version");
        std::string error;
        if (version > CurrentSchemaVersion()) {
            error = "the store was made by a newer program (schema version " + std::to_string(version) + ")";
        } else if (version < step.Version) {
            error = sqlite::Exec(db, step.Sql);
            if (error.empty()) {
                // PRAGMA takes no parameters; the number comes from our own table.
                error = sqlite::Exec(db, ("PRAGMA user_version = " + std::to_string(step.Version)).c_str());
            }
        }
        if (!error.empty()) {
            sqlite::Exec(db, "ROLLBACK");
            return error;
        }
        if (error = sqlite::Exec(db, "COMMIT"); !error.empty()) {
            sqlite::Exec(db, "ROLLBACK");
            return error;
        }
    }
    return {};
}

void BindOptionalText(sqlite::Statement& statement, int index,
                      const std::optional<InterfaceIdentity>& identity,
                      std::string InterfaceIdentity::*field) {
    if (identity) {
        statement.Bind(index, (*identity).*field);
    } else {
        statement.BindNull(index);
    }
}

// Inserts the run and its checks; the caller holds the transaction. Empty on success.
std::string InsertRecord(Store::Connection& c, const RunRecord& r) {
    auto& run = c.InsertRun;
    run.Reset();
    run.Bind(1, r.RunId);
    run.Bind(2, r.UnitSerial);
    run.Bind(3, r.Station);
    run.Bind(4, r.Operator);
    run.Bind(5, r.ProgramVersion);
    run.Bind(6, r.Command);
    run.Bind(7, LinkKindText(r.Link.Kind));
    if (r.Link.Kind == LinkKind::Rs232) {
        run.Bind(8, static_cast<long long>(r.Link.ComNumber));
        run.Bind(10, static_cast<long long>(r.Link.Baud));
    } else {
        run.BindNull(8);
        run.BindNull(10);
    }
    run.Bind(9, r.Link.DevicePath);
    run.Bind(11, FormatUtc(r.Start.Utc));
    run.Bind(12, FormatLocal(r.Start));
    run.Bind(13, FormatUtc(r.End.Utc));
    run.Bind(14, FormatLocal(r.End));
    run.Bind(15, OutcomeText(r.Result));
    run.Bind(16, r.FirstFailingCheck);
    BindOptionalText(run, 17, r.Interface, &InterfaceIdentity::UsbSerial);
    BindOptionalText(run, 18, r.Interface, &InterfaceIdentity::LegacyVersion);
    BindOptionalText(run, 19, r.Interface, &InterfaceIdentity::CanVersion);
    if (r.Interface && r.Interface->DestinationAddress) {
        run.Bind(20, static_cast<long long>(*r.Interface->DestinationAddress));
    } else {
        run.BindNull(20);
    }
    run.Bind(21, static_cast<long long>(r.SerialMismatch));
    if (run.Step() != SQLITE_DONE) {
        return sqlite::ErrorText(c.Db.get());
    }
    if (sqlite3_changes(c.Db.get()) == 0) {
        return {}; // this run is already in the store: written before, or imported twice
    }
    const auto runId = sqlite3_last_insert_rowid(c.Db.get());
    auto& check = c.InsertCheck;
    for (std::size_t i = 0; i < r.Checks.size(); ++i) {
        const auto& k = r.Checks[i];
        check.Reset();
        check.Bind(1, static_cast<long long>(runId));
        check.Bind(2, static_cast<long long>(i + 1));
        check.Bind(3, k.Name);
        if (k.TestAllRun) {
            check.Bind(4, static_cast<long long>(*k.TestAllRun));
        } else {
            check.BindNull(4);
        }
        check.Bind(5, OutcomeText(k.Verdict));
        check.Bind(6, k.Reason);
        check.BindBlob(7, k.Request);
        check.BindBlob(8, k.Reply);
        check.Bind(9, static_cast<long long>(k.Duration.count()));
        check.Bind(10, static_cast<long long>(k.Retries));
        if (check.Step() != SQLITE_DONE) {
            return sqlite::ErrorText(c.Db.get());
        }
    }
    return {};
}

// Runs `body` in one write transaction; the error text, empty when committed.
template <typename Body> std::string InTransaction(sqlite3* db, Body body) {
    // IMMEDIATE takes the write lock at once, so the busy timeout covers the whole wait for another writer
    // (a deferred transaction that must upgrade fails at once instead).
    if (auto error = sqlite::Exec(db, "BEGIN IMMEDIATE"); !error.empty()) {
        return error;
    }
    auto error = body();
    if (error.empty()) {
        error = sqlite::Exec(db, "COMMIT");
    }
    if (!error.empty()) {
        sqlite::Exec(db, "ROLLBACK");
    }
    return error;
}

bool AppendLine(const std::filesystem::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.flush();
    return out.good();
}

bool HoldsLine(const std::filesystem::path& file, const std::string& wanted) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

// Appends a record's line to the pending file. An open elsewhere may rename that file for import between our
// open and our write, and read it before the line lands: so the line counts as kept only once the file at
// the pending path holds it, and is written again otherwise. A line imported twice is harmless: by run id.
bool KeepPending(const std::filesystem::path& pending, const std::string& line) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!AppendLine(pending, line)) {
            return false;
        }
        if (HoldsLine(pending, line)) {
            break;
        }
    }
    return true;
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
    auto result = path;
    result += suffix;
    return result;
}

} // namespace

Store::Store(std::filesystem::path path, StoreOptions options) : FilePath(std::move(path)), Options(options) {
    if (TryOpen()) {
        ImportPending();
    }
}

Store::~Store() = default;

bool Store::IsOpen() const {
    return Db != nullptr;
}
const std::string& Store::OpenProblem() const {
    return Problem;
}
const PendingImport& Store::Imported() const {
    return Import;
}
const std::filesystem::path& Store::Path() const {
    return FilePath;
}
std::filesystem::path Store::PendingPath() const {
    return WithSuffix(FilePath, ".pending.jsonl");
}
std::filesystem::path Store::RejectedPath() const {
    return WithSuffix(FilePath, ".pending.rejected.jsonl");
}

bool Store::TryOpen() {
    sqlite3* raw = nullptr;
    const auto opened =
        sqlite3_open_v2(Utf8Of(FilePath).c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_unique<Connection>();
    connection->Db.reset(raw);
    if (opened != SQLITE_OK) {
        Problem = sqlite::ErrorText(raw);
        return false;
    }
    sqlite3* db = raw;
    sqlite3_busy_timeout(db, static_cast<int>(Options.BusyTimeout.count()));
    // WAL: readers never block the writer, and a killed writer leaves the file as it was before its
    // transaction. NORMAL synchronisation in WAL keeps the file consistent through a crash; only a power cut
    // may lose the last transactions.
    std::string error = sqlite::Exec(db, "PRAGMA journal_mode = WAL");
    if (error.empty()) {
        error = sqlite::Exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
    }
    if (error.empty()) {
        error = Migrate(db);
    }
    if (error.empty()) {
        connection->InsertRun = sqlite::Statement(db, InsertRunSql);
        connection->InsertCheck = sqlite::Statement(db, InsertCheckSql);
        if (!connection->InsertRun.Ok() || !connection->InsertCheck.Ok()) {
            error = sqlite::ErrorText(db);
        }
    }
    if (!error.empty()) {
        Problem = error;
        return false;
    }
    Problem.clear();
    Db = std::move(connection);
    return true;
}

std::string Store::InsertInTransaction(const RunRecord& record) {
    return InTransaction(Db->Db.get(), [&] { return InsertRecord(*Db, record); });
}

WriteResult Store::Write(const RunRecord& record) {
    std::string reason;
    if (!Db && !TryOpen()) {
        reason = Problem;
    } else if (reason = InsertInTransaction(record); reason.empty()) {
        return {};
    }
    const auto pending = PendingPath();
    if (KeepPending(pending, RecordToJson(record))) {
        return {WriteStatus::Pending, reason + "; kept in " + Utf8Of(pending)};
    }
    return {WriteStatus::Lost, reason + "; and " + Utf8Of(pending) + " could not be written either"};
}

long long Store::WaitingCount(std::string* problem) const {
    if (!Db) {
        if (problem) {
            *problem = "the store is not open: " + Problem;
        }
        return -1;
    }
    sqlite::Statement count(Db->Db.get(), "SELECT COUNT(*) FROM runs WHERE shared_utc IS NULL");
    if (!count.Ok() || count.Step() != SQLITE_ROW) {
        if (problem) {
            *problem = sqlite::ErrorText(Db->Db.get());
        }
        return -1;
    }
    return count.Number(0);
}

std::string Store::MarkShared(const std::vector<std::string>& runIds) {
    if (runIds.empty()) {
        return {};
    }
    if (!Db && !TryOpen()) {
        return Problem;
    }
    sqlite3* db = Db->Db.get();
    return InTransaction(db, [&] {
        sqlite::Statement mark(db,
                               "UPDATE runs SET shared_utc = ?1 WHERE run_uuid = ?2 AND shared_utc IS NULL");
        if (!mark.Ok()) {
            return sqlite::ErrorText(db);
        }
        const auto now = FormatUtc(
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
        for (const auto& runId : runIds) {
            mark.Reset();
            mark.Bind(1, now);
            mark.Bind(2, runId);
            if (mark.Step() != SQLITE_DONE) {
                return sqlite::ErrorText(db);
            }
        }
        return std::string();
    });
}

void Store::ImportPending() {
    // The pending file is renamed to a name of this open's own before it is read, so a record pended
    // meanwhile starts a new pending file instead of being removed unread, and two programs opening at once
    // never take each other's file. Files left "importing" by an open that stopped half way are imported
    // too: runs already in the store are skipped by their id.
    const auto folder = FilePath.parent_path().empty() ? std::filesystem::path(".") : FilePath.parent_path();
    const auto prefix = Utf8Of(FilePath.filename()) + ".pending.importing.";
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = Utf8Of(entry.path().filename());
        if (name.starts_with(prefix) && name.ends_with(".jsonl")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    const auto mine = WithSuffix(FilePath, (".pending.importing." + NewRunId() + ".jsonl").c_str());
    std::filesystem::rename(PendingPath(), mine, error);
    if (!error) {
        files.push_back(mine);
    }
    for (const auto& file : files) {
        if (!ImportFile(file)) {
            return;
        }
    }
}

bool Store::ImportFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return true; // another open took it meanwhile
    }
    std::vector<RunRecord> records;
    std::vector<std::string> rejected;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        if (auto record = RecordFromJson(line)) {
            records.push_back(std::move(*record));
        } else {
            rejected.push_back(line);
        }
    }
    in.close();
    const auto error = InTransaction(Db->Db.get(), [&] {
        for (const auto& record : records) {
            if (auto failed = InsertRecord(*Db, record); !failed.empty()) {
                return failed;
            }
        }
        return std::string();
    });
    if (!error.empty()) {
        Import.Problem = error;
        return false;
    }
    for (const auto& line : rejected) {
        if (!AppendLine(RejectedPath(), line)) {
            // Left in place: the next open imports it again, skipping what is already in.
            Import.Problem = Utf8Of(RejectedPath()) + " could not be written";
            return false;
        }
    }
    Import.Rejected += static_cast<int>(rejected.size());
    Import.Imported += static_cast<int>(records.size());
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return true;
}

} // namespace records
