// The open connection behind a Store and the statements it keeps prepared; for the store's own sources.
#pragma once

#include "records/RunRecord.h"
#include "records/Sqlite.h"
#include "records/Store.h"

namespace records {

struct Store::Connection {
    sqlite::Connection Db;
    sqlite::Statement InsertRun;
    sqlite::Statement InsertCheck;
};

// Columns of runs in the order ReadRun expects them, for the queries' SELECT lists.
extern const char* const RunColumns;
// Reads one row selected with RunColumns (without its checks).
RunRecord ReadRun(const sqlite::Statement& row);

} // namespace records
