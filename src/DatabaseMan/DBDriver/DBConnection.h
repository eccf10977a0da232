#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DatabaseMan/DBDriver/DBError.h"
#include "DatabaseMan/DBDriver/DBResultSet.h"
#include "DatabaseMan/DBDriver/DBValue.h"

struct sqlite3;
struct sqlite3_stmt;

// One open SQLCipher connection. Statements are prepared once per text and kept; each call
// binds its "?" placeholders in order from the arguments and resets the statement afterwards.
//
// Not thread-safe: a connection is used by one thread at a time, which DBQueue guarantees by
// running every unit of work on its serial queue. Move-less; owned by its DBQueue.
class DBConnection {
public:
    // Opens (creating when missing) the file. nullptr when SQLite cannot open it; `error` then
    // holds SQLite's code and message.
    static std::unique_ptr<DBConnection> open(const std::filesystem::path& path, DBError* error = nullptr);
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // Applies the page key (sqlite3_key) before any other statement. False on failure.
    [[nodiscard]] bool setKey(std::string_view key);

    // Runs one statement that returns no rows (or whose rows are ignored) with the arguments
    // bound in order. True on success; otherwise lastError() tells why.
    [[nodiscard]] bool executeUpdate(std::string_view sql, std::initializer_list<DBValue> args = {});
    [[nodiscard]] bool executeUpdate(std::string_view sql, std::span<const DBValue> args);

    // Runs a query with the arguments bound in order. A statement that fails to prepare or bind
    // gives a failed, empty result set and sets lastError().
    DBResultSet executeQuery(std::string_view sql, std::initializer_list<DBValue> args = {});
    DBResultSet executeQuery(std::string_view sql, std::span<const DBValue> args);

    // True when the last call failed: its result code lies between 1 and 99.
    bool hadError() const { return lastCode_ >= 1 && lastCode_ <= 99; }
    int lastErrorCode() const { return lastCode_; }
    const std::string& lastErrorMessage() const { return lastMessage_; }
    DBError lastError() const { return DBError{lastCode_, lastMessage_}; }
    std::int64_t lastInsertRowId() const;
    // How many result sets of this connection ended on an error while stepping, and the last
    // such error. A read whose loop meets the error stops as if the rows had run out, so a unit
    // of work compares the count before and after to tell a broken-off read from a whole one.
    std::uint64_t failedSteps() const { return failedSteps_; }
    const DBError& lastStepError() const { return lastStepError_; }

    const std::filesystem::path& path() const { return path_; }
    sqlite3* handle() const { return db_; }

private:
    friend class DBResultSet;

    DBConnection(sqlite3* db, std::filesystem::path path);
    // The cached statement for the text (prepared on first use), bound with the arguments; a
    // fresh one when the cached statement is held by an open result set. nullptr on failure.
    sqlite3_stmt* prepareBound(std::string_view sql, std::span<const DBValue> args);
    // Hands a statement back: cached ones are reset and freed for reuse, others finalised.
    void releaseStatement(sqlite3_stmt* statement);
    void recordResult(int code);
    void recordError(int code, std::string message);
    void recordStepError(int code, std::string message);

    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    // Looks a statement's text up without copying it into a string first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
    // The cached statements by handle, so that handing one back needs no lookup by its text.
    std::unordered_map<sqlite3_stmt*, Cached*> byStatement_;
    int lastCode_ = 0;
    std::string lastMessage_;
    std::uint64_t failedSteps_ = 0;
    DBError lastStepError_;
};
