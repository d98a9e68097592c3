// Thin owners for a SQLite connection and a prepared statement, for the store's own sources. Every value goes
// in through a bound parameter; nothing of a record is ever pasted into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records::sqlite {

struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// The connection's last error as a sentence: "database is locked", "file is not a database".
std::string ErrorText(sqlite3* db);

// Runs SQL that takes no parameters and returns no rows; the error text, empty on success.
std::string Exec(sqlite3* db, const char* sql);

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    bool Ok() const { return Handle != nullptr; }

    // Parameters are numbered from 1, as SQLite numbers them.
    void Bind(int index, std::string_view text);
    void Bind(int index, long long number);
    void BindBlob(int index, const std::vector<std::uint8_t>& bytes);
    void BindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    std::string Text(int column) const;
    // The column's text without a copy: valid until the next Step or Reset.
    std::string_view TextView(int column) const;
    long long Number(int column) const;
    bool IsNull(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> Handle;
};

} // namespace records::sqlite
