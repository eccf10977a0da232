/*
 * Runs SQL on one SQLCipher connection and keeps its prepared statements for reuse. Both execute
 * calls go through prepareBound, which finds or prepares the statement, marks it as taken and
 * binds the arguments. An update steps it to the end and hands it back at once, while a query
 * passes it to a DBResultSet that steps it later. Outcomes land in one shared last-error state
 * that later calls overwrite; errors met while stepping a result set are also counted and kept
 * apart. When a key is used, setKey has to come before any other statement.
 */
#include "DatabaseMan/DBDriver/DBConnection.h"

#include <sqlcipher/sqlite3.h>

#include <vector>

namespace {

// Binds every argument to its placeholder; the count must match. Returns SQLite's code.
int bindAll(sqlite3_stmt* st, std::span<const DBValue> args)
{
    // Checked first because SQLite treats an unbound placeholder as NULL, so a forgotten argument
    // would otherwise go unnoticed.
    if (sqlite3_bind_parameter_count(st) != static_cast<int>(args.size())) {
        return SQLITE_RANGE;
    }
    // SQLite numbers placeholders from 1.
    int index = 1;
    for (const DBValue& value : args) {
        int rc = SQLITE_OK;
        const auto& v = value.storage();
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(st, index);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(st, index, *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(st, index, *d);
        } else {
            const std::string_view s =
                std::holds_alternative<std::string>(v) ? std::string_view(std::get<std::string>(v)) : std::get<std::string_view>(v);
            // A null pointer would bind NULL: an empty view binds the empty text, as an empty string does.
            rc = sqlite3_bind_text64(st, index, s.data() != nullptr ? s.data() : "", s.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return rc;
        ++index;
    }
    return SQLITE_OK;
}

}  // namespace

std::unique_ptr<DBConnection> DBConnection::open(const std::filesystem::path& path, DBError* error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its message must be read
        // before the close, and the handle still has to be closed; closing null does nothing.
        if (error) *error = DBError{rc & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 0);
    return std::unique_ptr<DBConnection>(new DBConnection(db, path));
}

DBConnection::DBConnection(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

DBConnection::~DBConnection()
{
    // Cached statements belong to the connection and are finalised before it closes.
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.statement);
    sqlite3_close_v2(db_);
}

bool DBConnection::setKey(std::string_view key)
{
    // SQLCipher does not test the key here: a wrong one shows up only when the file is first read.
    const int rc = sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    recordResult(rc);
    return rc == SQLITE_OK;
}

bool DBConnection::executeUpdate(std::string_view sql, std::initializer_list<DBValue> args)
{
    return executeUpdate(sql, std::span<const DBValue>(args.begin(), args.size()));
}

bool DBConnection::executeUpdate(std::string_view sql, std::span<const DBValue> args)
{
    sqlite3_stmt* st = prepareBound(sql, args);
    if (st == nullptr) return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        recordResult(SQLITE_OK);
    } else {
        // The message is taken before the statement is released, while the failed step is still
        // the connection's latest call.
        recordError(rc, sqlite3_errmsg(db_));
    }
    releaseStatement(st);
    return rc == SQLITE_DONE;
}

DBResultSet DBConnection::executeQuery(std::string_view sql, std::initializer_list<DBValue> args)
{
    return executeQuery(sql, std::span<const DBValue>(args.begin(), args.size()));
}

DBResultSet DBConnection::executeQuery(std::string_view sql, std::span<const DBValue> args)
{
    sqlite3_stmt* st = prepareBound(sql, args);
    if (st == nullptr) return DBResultSet::failedSet();
    return DBResultSet(this, st);
}

std::int64_t DBConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

sqlite3_stmt* DBConnection::prepareBound(std::string_view sql, std::span<const DBValue> args)
{
    sqlite3_stmt* st = nullptr;
    auto it = cache_.find(sql);
    Cached* slot = it != cache_.end() ? &it->second : nullptr;
    // A cached statement still held by an open result set cannot be rebound without breaking that
    // read. The same text is then prepared a second time, and that copy stays out of the cache.
    if (slot != nullptr && !slot->inUse) {
        st = slot->statement;
    } else {
        const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
        if (rc != SQLITE_OK || st == nullptr) {
            // Text with only blanks or comments prepares without error but gives no statement, so
            // it is reported as misuse.
            recordError(rc == SQLITE_OK ? SQLITE_MISUSE : rc, rc == SQLITE_OK ? "empty statement" : sqlite3_errmsg(db_));
            sqlite3_finalize(st);
            return nullptr;
        }
        if (slot == nullptr) {
            slot = &cache_.emplace(std::string(sql), Cached{st, false}).first->second;
            // The pointer into cache_ stays valid as the map grows, because unordered_map does not
            // move its elements on a rehash.
            byStatement_.emplace(st, slot);
        }
    }
    // False for a second copy, whose slot belongs to the statement already in use.
    if (slot != nullptr && slot->statement == st) slot->inUse = true;
    const int rc = bindAll(st, args);
    if (rc != SQLITE_OK) {
        recordError(rc, rc == SQLITE_RANGE ? "wrong number of arguments for the statement" : sqlite3_errmsg(db_));
        releaseStatement(st);
        return nullptr;
    }
    return st;
}

void DBConnection::releaseStatement(sqlite3_stmt* st)
{
    if (st == nullptr) return;
    const auto it = byStatement_.find(st);
    if (it != byStatement_.end()) {
        sqlite3_reset(st);
        // Resetting alone keeps the bound values; clearing them frees the copied texts.
        sqlite3_clear_bindings(st);
        it->second->inUse = false;
    } else {
        sqlite3_finalize(st);
    }
}

void DBConnection::recordResult(int code)
{
    // The low byte is the primary code: 2067, a unique constraint failure, becomes 19, the general
    // constraint code.
    lastCode_ = code & 0xff;
    lastMessage_ = lastCode_ == SQLITE_OK ? std::string() : std::string(sqlite3_errstr(code));
}

void DBConnection::recordError(int code, std::string message)
{
    lastCode_ = code & 0xff;
    lastMessage_ = std::move(message);
}

void DBConnection::recordStepError(int code, std::string message)
{
    recordError(code, std::move(message));
    ++failedSteps_;
    // Kept separately because the next successful update clears the last error.
    lastStepError_ = lastError();
}
