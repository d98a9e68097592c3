// The open connection behind a Store and the statements it keeps prepared; for the store's own sources.
#pragma once

#include "records/Sqlite.h"
#include "records/Store.h"

namespace records {

struct Store::Connection {
    sqlite::Connection Db;
    sqlite::Statement InsertRun;
    sqlite::Statement InsertCheck;
};

} // namespace records
