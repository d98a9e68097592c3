/*
 * Wraps SQLite calls so that errors come back as text and column values as C++ types. A Statement
 * is prepared once, then bound, stepped and read; Reset readies it for another round of values.
 */
#include "records/Sqlite.h"

namespace records::sqlite {

std::string ErrorText(sqlite3* db) {
    // SQLite leaves a null handle when it cannot allocate the connection itself.
    return db ? sqlite3_errmsg(db) : "out of memory";
}

std::string Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        return {};
    }
    // The message is SQLite's allocation, so it is copied before being freed; freeing null does
    // nothing.
    std::string text = message ? message : ErrorText(db);
    sqlite3_free(message);
    return text;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // On failure Handle stays null and Ok() is false; the reason remains with the connection for
    // ErrorText.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) == SQLITE_OK) {
        Handle.reset(statement);
    }
}

void Statement::Bind(int index, std::string_view text) {
    // An empty view's data may be null, which SQLite would store as NULL; our columns hold "" instead.
    sqlite3_bind_text64(Handle.get(), index, text.empty() ? "" : text.data(), text.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void Statement::Bind(int index, long long number) {
    sqlite3_bind_int64(Handle.get(), index, number);
}

void Statement::BindBlob(int index, const std::vector<std::uint8_t>& bytes) {
    // A null pointer would bind NULL, which the NOT NULL request and reply columns refuse.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the vector need not outlive this call.
    sqlite3_bind_blob64(Handle.get(), index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                        bytes.size(), SQLITE_TRANSIENT);
}

void Statement::BindNull(int index) {
    sqlite3_bind_null(Handle.get(), index);
}

int Statement::Step() {
    return sqlite3_step(Handle.get());
}

void Statement::Reset() {
    sqlite3_reset(Handle.get());
    // sqlite3_reset alone keeps the old bindings, and a value from the previous row could slip
    // into the next.
    sqlite3_clear_bindings(Handle.get());
}

std::string Statement::Text(int column) const {
    return std::string(TextView(column));
}

std::string_view Statement::TextView(int column) const {
    // Text first, then its size: fetching the text may convert the value, and the byte count must
    // describe the converted form.
    const auto* text = sqlite3_column_text(Handle.get(), column);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(Handle.get(), column));
    return text ? std::string_view(reinterpret_cast<const char*>(text), size) : std::string_view();
}

long long Statement::Number(int column) const {
    // NULL reads as 0, so callers that must tell them apart ask IsNull.
    return sqlite3_column_int64(Handle.get(), column);
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(Handle.get(), column) == SQLITE_NULL;
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(Handle.get(), column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(Handle.get(), column));
    // SQLite returns a null pointer for a zero-length blob too, so both it and NULL give an empty
    // vector.
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

} // namespace records::sqlite
