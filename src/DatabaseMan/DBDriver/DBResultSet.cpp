#include "DatabaseMan/DBDriver/DBResultSet.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "DatabaseMan/DBDriver/DBConnection.h"

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

DBResultSet::DBResultSet(DBConnection* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement)
{
}

DBResultSet DBResultSet::failedSet()
{
    DBResultSet set;
    set.failed_ = true;
    return set;
}

DBResultSet::~DBResultSet() { close(); }

DBResultSet::DBResultSet(DBResultSet&& other) noexcept { *this = std::move(other); }

DBResultSet& DBResultSet::operator=(DBResultSet&& other) noexcept
{
    if (this != &other) {
        close();
        connection_ = std::exchange(other.connection_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
        failed_ = other.failed_;
        columnNames_ = std::move(other.columnNames_);
    }
    return *this;
}

bool DBResultSet::next()
{
    if (statement_ == nullptr) return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        connection_->recordResult(SQLITE_OK);
    } else {
        failed_ = true;
        connection_->recordError(rc, sqlite3_errmsg(connection_->handle()));
    }
    close();
    return false;
}

void DBResultSet::close()
{
    if (statement_ != nullptr) {
        connection_->releaseStatement(statement_);
        statement_ = nullptr;
    }
}

int DBResultSet::columnCount() const { return statement_ ? sqlite3_column_count(statement_) : 0; }

int DBResultSet::columnIndexForName(std::string_view name) const
{
    if (statement_ == nullptr) return -1;
    if (columnNames_.empty()) {
        const int n = sqlite3_column_count(statement_);
        for (int i = 0; i < n; ++i) {
            const char* col = sqlite3_column_name(statement_, i);
            if (col) columnNames_.emplace(lower(col), i);  // the first of equal names wins
        }
    }
    const auto it = columnNames_.find(lower(name));
    return it == columnNames_.end() ? -1 : it->second;
}

bool DBResultSet::columnIsNull(int index) const
{
    return statement_ == nullptr || index < 0 || index >= columnCount() ||
           sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

std::optional<std::string> DBResultSet::stringForColumnIndex(int index) const
{
    if (columnIsNull(index)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    const int size = sqlite3_column_bytes(statement_, index);
    return std::string(text ? text : "", static_cast<std::size_t>(size));
}

std::optional<std::string> DBResultSet::stringForColumn(std::string_view name) const
{
    return stringForColumnIndex(columnIndexForName(name));
}

std::int32_t DBResultSet::intForColumnIndex(int index) const
{
    if (columnIsNull(index)) return 0;
    return sqlite3_column_int(statement_, index);
}

std::int32_t DBResultSet::intForColumn(std::string_view name) const { return intForColumnIndex(columnIndexForName(name)); }

std::int64_t DBResultSet::longForColumnIndex(int index) const
{
    if (columnIsNull(index)) return 0;
    return sqlite3_column_int64(statement_, index);
}

std::int64_t DBResultSet::longForColumn(std::string_view name) const { return longForColumnIndex(columnIndexForName(name)); }

double DBResultSet::doubleForColumnIndex(int index) const
{
    if (columnIsNull(index)) return 0;
    return sqlite3_column_double(statement_, index);
}

double DBResultSet::doubleForColumn(std::string_view name) const { return doubleForColumnIndex(columnIndexForName(name)); }

std::optional<ns::Date> DBResultSet::dateForColumn(std::string_view name) const
{
    const int index = columnIndexForName(name);
    if (columnIsNull(index)) return std::nullopt;
    return ns::Date(sqlite3_column_double(statement_, index));
}
