#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Date.h"

struct sqlite3_stmt;
class DBConnection;

// The rows of one query, stepped with next() and read by column name or index.
//
// A result set borrows its connection's statement: it must be closed (or destroyed) inside the
// unit of work that made it, on the connection's queue, before the connection closes. Move-only.
// A result set from a query that failed to prepare or bind has no rows (failed() is true and the
// connection holds the error).
class DBResultSet {
public:
    DBResultSet() = default;
    DBResultSet(DBConnection* connection, sqlite3_stmt* statement);
    ~DBResultSet();
    DBResultSet(DBResultSet&& other) noexcept;
    DBResultSet& operator=(DBResultSet&& other) noexcept;
    DBResultSet(const DBResultSet&) = delete;
    DBResultSet& operator=(const DBResultSet&) = delete;

    // Steps to the next row; false at the end or on an error (kept by the connection).
    [[nodiscard]] bool next();
    // Releases the statement; further next() calls return false.
    void close();
    bool failed() const { return failed_; }

    int columnCount() const;
    // Index of a column by name (case-insensitive, as SQLite names them); -1 when absent.
    int columnIndexForName(std::string_view name) const;
    bool columnIsNull(int index) const;

    // Column readers. Text gives nullopt for NULL; numbers read NULL as 0, as SQLite converts.
    // An unknown column name gives nullopt / 0.
    std::optional<std::string> stringForColumn(std::string_view name) const;
    std::optional<std::string> stringForColumnIndex(int index) const;
    std::int32_t intForColumn(std::string_view name) const;
    std::int32_t intForColumnIndex(int index) const;
    std::int64_t longForColumn(std::string_view name) const;
    std::int64_t longForColumnIndex(int index) const;
    double doubleForColumn(std::string_view name) const;
    double doubleForColumnIndex(int index) const;
    // A column holding seconds since 1970 as a number; nullopt for NULL. Stored dates of the
    // system's tables are text: read them with stringForColumn and UTCToLocalDate.
    std::optional<ns::Date> dateForColumn(std::string_view name) const;

private:
    friend class DBConnection;
    static DBResultSet failedSet();

    // Case-insensitive hashing and comparison of column names, so that a lookup by name needs
    // no lower-cased copy of the name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    DBConnection* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool failed_ = false;
    int columnCount_ = 0;  // read once: every column reader checks its index against it
    mutable std::unordered_map<std::string, int, NameHash, NameEqual> columnNames_;  // name -> index
};
