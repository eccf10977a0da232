#pragma once

// The object store's thin layer over SQLite (its own files only; not a public header).

#include <sqlcipher/sqlite3.h>

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/store/Model.h"

namespace store {

// The column of every table that holds the row's id.
inline constexpr std::string_view kRowIDColumn = "_pk";

// An identifier in double quotes (names come from the model in code; quoting keeps names such
// as "index" from reading as keywords).
std::string sqlName(std::string_view name);

// Runs a statement without parameters; returns SQLite's code.
int exec(sqlite3* db, const std::string& sql);

// One prepared statement, finalised on destruction. Values are always bound, never written into
// the statement's text.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    // Binds a value as the attribute type stores it (null stays NULL).
    void bind(int index, const ns::Value& value, AttributeType type = AttributeType::Text);
    void bindInt(int index, std::int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error code (also kept as lastCode()).
    int step();
    int lastCode() const { return code_; }
    std::string text(int column) const;
    std::int64_t integer(int column) const;
    // The column as a value of the attribute type (null for NULL).
    ns::Value value(int column, AttributeType type) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

// A value as the attribute type compares and stores it: Text a string, Integer a 64-bit number,
// Date a date; null stays null.
ns::Value normalized(const ns::Value& value, AttributeType type);

}  // namespace store
