/*
 * Runs SQL for one unit of work and remembers whether any checked statement failed. Statements go
 * to the shared connection, and check() then reads that connection's last error, passing failures
 * through fail() to the owner. Errors that end a result set midway are found later, when failed()
 * compares step counters.
 */
#include "DatabaseMan/DBWork.h"

#include <sqlcipher/sqlite3.h>

#include <string>

#include "DatabaseMan/CMobileDB.h"

// The call's own result is dropped because check() decides from the connection's state, so no
// other statement may run between the two.
bool DBWork::update(std::string_view sql, std::initializer_list<DBValue> args)
{
    (void)db_.executeUpdate(sql, args);
    return check();
}

bool DBWork::updateUnchecked(std::string_view sql, std::initializer_list<DBValue> args)
{
    return db_.executeUpdate(sql, args);
}

DBResultSet DBWork::query(std::string_view sql, std::initializer_list<DBValue> args)
{
    DBResultSet rs = db_.executeQuery(sql, args);
    // This catches only a query that could not start; an error while rows are being read is left
    // for failed() to notice.
    if (rs.failed()) check();
    return rs;
}

bool DBWork::check()
{
    if (!db_.hadError()) return true;
    fail(db_.lastError());
    return false;
}

bool DBWork::failed()
{
    // Comparing counts reports a break once: if the count goes from 2 to 4, one report is made
    // with the latest step error, stepsSeen_ becomes 4, and a repeated call reports nothing new.
    if (db_.failedSteps() != stepsSeen_) {
        stepsSeen_ = db_.failedSteps();
        fail(db_.lastStepError());
    }
    return failed_;
}

// Sets the flag before telling the owner; nothing here clears it, so one failure marks the whole
// unit even if later statements succeed.
void DBWork::fail(const DBError& error)
{
    failed_ = true;
    owner_.reportError(error);
}

bool DBWork::fillIDList(const std::vector<std::string>& ids)
{
    // A temporary table lives in the connection's own temporary schema: no other connection
    // sees it and the file never stores it.
    if (!update("create temp table if not exists kv_id_list(ID text primary key)") ||
        !update("delete from temp.kv_id_list"))
        return false;
    // The delete above is needed because the table outlives this call on the same connection.
    // Duplicate ids are ignored by the primary key, an empty list leaves the table empty, and the
    // first failure stops with the list partly filled.
    for (const auto& id : ids)
        if (!update("insert or ignore into temp.kv_id_list(ID) values(?)", {id})) return false;
    return true;
}

void DBWork::refuse(std::string_view reason) { fail(DBError{SQLITE_CONSTRAINT, std::string(reason)}); }
