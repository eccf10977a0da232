#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseMan/DBDriver/DBConnection.h"

class CMobileDB;

// One unit of work of a table operation, running on its file's queue: the connection, the
// failure check after each statement (a failure goes to CMobileDB's delegate and is remembered)
// and the rollback flag. A query whose rows break off with an error counts as a failure too: it
// is reported and remembered when failed() is next asked, at the latest when the unit ends.
// Made by CMobileDB::inTransaction / inDatabase; lives only inside them.
class DBWork {
public:
    DBWork(CMobileDB& owner, DBConnection& db) : owner_(owner), db_(db), stepsSeen_(db.failedSteps()) {}
    DBWork(const DBWork&) = delete;
    DBWork& operator=(const DBWork&) = delete;

    DBConnection& db() { return db_; }
    CMobileDB& owner() { return owner_; }

    // Runs an update, then the failure check. True when it succeeded.
    bool update(std::string_view sql, std::initializer_list<DBValue> args = {});
    // Runs an update where the operation checks nothing: a failure is neither reported nor
    // counted. True when it succeeded.
    bool updateUnchecked(std::string_view sql, std::initializer_list<DBValue> args = {});
    // Runs a query; a query that cannot run is reported like a failed update.
    DBResultSet query(std::string_view sql, std::initializer_list<DBValue> args = {});

    // Fills the connection's temporary id list ("temp.kv_id_list", one column "ID") with these
    // ids, replacing what it held, so that a statement can keep or drop rows by
    // "... not in (select ID from temp.kv_id_list)" for a list of any length (bound values and
    // expression depth both have limits that a list of placeholders soon reaches). True when
    // every statement succeeded; failures are reported like a failed update.
    bool fillIDList(const std::vector<std::string>& ids);

    // The failure check: when the connection's last result code lies between 1 and 99, tells
    // the delegate and remembers the failure. Returns true when there was none.
    bool check();
    // Reports a failure found by other means.
    void fail(const DBError& error);
    // Reports a write refused before it reached the file, as a constraint failure.
    void refuse(std::string_view reason);

    // True once any checked statement failed or a query's rows broke off with an error.
    bool failed();
    // Asks for the transaction to be rolled back instead of committed.
    void setRollback() { rollback_ = true; }
    bool rollback() const { return rollback_; }

private:
    CMobileDB& owner_;
    DBConnection& db_;
    bool failed_ = false;
    bool rollback_ = false;
    std::uint64_t stepsSeen_;  // the connection's count of broken-off result sets already reported
};
