/*
 * Turns model values into bound SQLite parameters and columns back into values. The constructor
 * prepares, then callers bind, step, and read columns while the last step gave a row. A statement
 * that failed to prepare holds no handle: binding it does nothing, stepping gives SQLITE_MISUSE,
 * and reading gives empty text, 0 or null, so only the code tells of the failure.
 */
#include "platform/store/StoreSql.h"

#include "platform/foundation/SystemLog.h"

namespace store {

// Doubles an inner quote so that it cannot end the identifier: a"b becomes "a""b".
std::string sqlName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

int exec(sqlite3* db, const std::string& sql)
{
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ns::logError("object store: statement failed, SQLite code {}", rc);
    return rc;
}

Statement::Statement(sqlite3* db, const std::string& sql)
{
    code_ = db ? sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) : SQLITE_MISUSE;
    if (code_ != SQLITE_OK) {
        ns::logError("object store: statement not prepared, SQLite code {}", code_);
        stmt_ = nullptr;
    }
}

Statement::~Statement()
{
    if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const ns::Value& value, AttributeType type)
{
    if (!stmt_) return;
    const ns::Value v = normalized(value, type);
    switch (v.type()) {
    case ns::Value::Type::Null: sqlite3_bind_null(stmt_, index); break;
    case ns::Value::Type::Integer: sqlite3_bind_int64(stmt_, index, v.intValue()); break;
    case ns::Value::Type::Date: sqlite3_bind_double(stmt_, index, v.dateValue().timeIntervalSince1970()); break;
    default: {
        const std::string& s = v.string();
        // SQLITE_TRANSIENT makes SQLite copy the bytes now, since v is local and gone before
        // step() runs. The explicit size keeps text with embedded NULs whole.
        sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void Statement::bindInt(int index, std::int64_t value)
{
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

int Statement::step()
{
    code_ = stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
    return code_;
}

std::string Statement::text(int column) const
{
    const auto* p = stmt_ ? sqlite3_column_text(stmt_, column) : nullptr;
    if (!p) return {};
    // The byte count is asked for after the text, because fetching the text may convert the column
    // and change its length.
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

ns::Value Statement::value(int column, AttributeType type) const
{
    // NULL is tested before the typed reads, because SQLite would read it as 0 or 0.0, which would
    // pass for a real value.
    if (!stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return {};
    switch (type) {
    case AttributeType::Integer: return ns::Value(static_cast<long long>(sqlite3_column_int64(stmt_, column)));
    case AttributeType::Date: return ns::Value(ns::Date(sqlite3_column_double(stmt_, column)));
    case AttributeType::Text: return ns::Value(text(column));
    }
    return {};
}

ns::Value normalized(const ns::Value& value, AttributeType type)
{
    if (value.isNull()) return {};
    switch (type) {
    case AttributeType::Text: return ns::Value(value.stringValue());
    case AttributeType::Integer: return ns::Value(static_cast<long long>(value.intValue()));
    case AttributeType::Date: return ns::Value(value.dateValue());
    }
    return {};
}

}  // namespace store
