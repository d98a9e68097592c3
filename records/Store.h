// The bench's unit store: one SQLite file (schema in docs/records.md), written one record per transaction in
// WAL mode so the window and the host may write at once. A record that cannot be written is never dropped
// quietly: it goes to the pending file beside the store, which the next open imports.
//
// One Store per thread: its calls are not synchronised. Any number of Stores, in any processes, may use the
// same file at once.
#pragma once

#include "records/Queries.h"
#include "records/RunRecord.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace records {

struct StoreOptions {
    // How long a write waits for another writer before the record goes to the pending file.
    std::chrono::milliseconds BusyTimeout{5000};
};

enum class WriteStatus : std::uint8_t {
    Stored,  //!< in the store
    Pending, //!< not in the store (Reason says why); kept in the pending file for the next open
    Lost,    //!< neither the store nor the pending file could take it (Reason says why)
};

struct WriteResult {
    WriteStatus Status = WriteStatus::Stored;
    std::string Reason; //!< empty when stored
};

// What opening did with the pending file of earlier failures.
struct PendingImport {
    int Imported = 0;    //!< records moved into the store (or found there already: import is by run id)
    int Rejected = 0;    //!< lines that were not records, moved aside to the rejected file
    std::string Problem; //!< why some were left for the next open; empty when none were
};

class Store : public RunReader {
  public:
    // Opens the store at `path`, creating it (its folder must exist) and bringing its schema up to date, then
    // imports the pending file. A store that cannot be opened still takes records: Write puts them in the
    // pending file.
    explicit Store(std::filesystem::path path, StoreOptions options = {});
    ~Store() override;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool IsOpen() const;
    // Why the store is not open ("file is not a database", "unable to open database file"); empty when open.
    const std::string& OpenProblem() const;
    const PendingImport& Imported() const;
    const std::filesystem::path& Path() const;
    // "<store>.pending.jsonl": one record per line, as RecordToJson writes it.
    std::filesystem::path PendingPath() const;
    // "<store>.pending.rejected.jsonl": pending lines that could not be read as records, kept for a person.
    std::filesystem::path RejectedPath() const;

    // Writes one record in one transaction. A store that was not open is tried again first.
    WriteResult Write(const RunRecord& record);

    std::string ForEachRun(const HistoryQuery& query,
                           const std::function<void(const RunRecord&)>& each) const override;
    YieldReport Yield(const YieldQuery& query) const override;

    // The outbox to the line's records server. How many runs have not reached it yet; -1 when the store
    // cannot say (not open, or unreadable: Problem in `problem` when given).
    long long WaitingCount(std::string* problem = nullptr) const;
    // Notes that the runs reached the server, now, in one transaction; the problem, empty when noted. A run
    // not noted is pushed again later, which the server ignores.
    std::string MarkShared(const std::vector<std::string>& runIds);

    // The open connection; defined where only the store's own sources see it.
    struct Connection;

  private:
    bool TryOpen();
    void ImportPending();
    // Imports one pending file and removes it; false when it had to stay (Import.Problem says why).
    bool ImportFile(const std::filesystem::path& file);
    std::string InsertInTransaction(const RunRecord& record);

    std::filesystem::path FilePath;
    StoreOptions Options;
    std::unique_ptr<Connection> Db;
    std::string Problem;
    PendingImport Import;
};

} // namespace records
