/*
 * Steps through the rows of a prepared statement and converts columns to C++ values. next() drives
 * it: it leaves the statement on a row, or at the end or on an error reports to the connection and
 * closes, which hands the statement back. Closing sets columnCount_ to 0, and since the readers by
 * index check against it, they give their empty value from then on without touching SQLite.
 * Readers by name go through a name-to-index map built on the first lookup.
 */
#include "DatabaseMan/DBDriver/DBResultSet.h"

#include <sqlcipher/sqlite3.h>

#include <utility>

#include "DatabaseMan/DBDriver/DBConnection.h"

namespace {

// Folds A to Z only, as SQLite does for names; other bytes, those of UTF-8 sequences included,
// compare exactly.
unsigned char lowerASCII(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

std::size_t DBResultSet::NameHash::operator()(std::string_view name) const
{
    std::size_t h = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
    // The cast keeps bytes above 127 from being sign-extended before they enter the hash.
    for (const char c : name) h = (h ^ lowerASCII(static_cast<unsigned char>(c))) * 1099511628211ull;
    return h;
}

// Must fold exactly as NameHash does: names that compare equal have to hash equal, or find() would
// miss them.
bool DBResultSet::NameEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(static_cast<unsigned char>(a[i])) != lowerASCII(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

DBResultSet::DBResultSet(DBConnection* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement), columnCount_(statement ? sqlite3_column_count(statement) : 0)
{
}

DBResultSet DBResultSet::failedSet()
{
    DBResultSet set;
    set.failed_ = true;
    return set;
}

DBResultSet::~DBResultSet() { close(); }

// The member initialisers give an empty set first, so the close() in the assignment finds no
// statement to release.
DBResultSet::DBResultSet(DBResultSet&& other) noexcept { *this = std::move(other); }

DBResultSet& DBResultSet::operator=(DBResultSet&& other) noexcept
{
    if (this != &other) {
        close();
        connection_ = std::exchange(other.connection_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
        // Copied, not cleared: the moved-from set still answers failed() as before.
        failed_ = other.failed_;
        columnCount_ = std::exchange(other.columnCount_, 0);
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
        // Read before close(), since releasing the statement may replace the connection's message.
        connection_->recordStepError(rc, sqlite3_errmsg(connection_->handle()));
    }
    close();
    return false;
}

void DBResultSet::close()
{
    if (statement_ != nullptr) {
        connection_->releaseStatement(statement_);
        statement_ = nullptr;
        columnCount_ = 0;
    }
}

int DBResultSet::columnCount() const { return columnCount_; }

int DBResultSet::columnIndexForName(std::string_view name) const
{
    if (statement_ == nullptr) return -1;
    // An empty map means not built yet. A set that has been closed answers -1 above, though the
    // map is kept.
    if (columnNames_.empty()) {
        columnNames_.reserve(static_cast<std::size_t>(columnCount_));
        for (int i = 0; i < columnCount_; ++i) {
            const char* col = sqlite3_column_name(statement_, i);
            if (col) columnNames_.emplace(col, i);  // the first of equal names wins
        }
    }
    const auto it = columnNames_.find(name);
    return it == columnNames_.end() ? -1 : it->second;
}

bool DBResultSet::columnIsNull(int index) const
{
    // An index out of range, such as the -1 of an unknown name, reads as NULL and does not reach
    // SQLite.
    return index < 0 || index >= columnCount_ || sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

// Two calls for a value: its text, then its size. The text is a null pointer for NULL (and for
// an empty blob, told apart by a third call only then).
std::optional<std::string> DBResultSet::stringForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount_) return std::nullopt;
    // Text before size: the text call may convert the value to UTF-8, and the size then counts
    // those bytes. Building from the size keeps zero bytes inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    if (text == nullptr) {
        // An empty blob also reads as a null pointer; only NULL is nullopt.
        if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
        return std::string();
    }
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
}

std::optional<std::string> DBResultSet::stringForColumn(std::string_view name) const
{
    return stringForColumnIndex(columnIndexForName(name));
}

std::int32_t DBResultSet::intForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount_) return 0;  // SQLite reads NULL as 0 itself
    return sqlite3_column_int(statement_, index);
}

std::int32_t DBResultSet::intForColumn(std::string_view name) const { return intForColumnIndex(columnIndexForName(name)); }

std::int64_t DBResultSet::longForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount_) return 0;  // SQLite reads NULL as 0 itself
    return sqlite3_column_int64(statement_, index);
}

std::int64_t DBResultSet::longForColumn(std::string_view name) const { return longForColumnIndex(columnIndexForName(name)); }

double DBResultSet::doubleForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount_) return 0;  // SQLite reads NULL as 0 itself
    return sqlite3_column_double(statement_, index);
}

double DBResultSet::doubleForColumn(std::string_view name) const { return doubleForColumnIndex(columnIndexForName(name)); }

std::optional<ns::Date> DBResultSet::dateForColumn(std::string_view name) const
{
    const int index = columnIndexForName(name);
    if (columnIsNull(index)) return std::nullopt;
    return ns::Date(sqlite3_column_double(statement_, index));
}
