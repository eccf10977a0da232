#include "DatabaseMan/CMobileDB.h"

#include <sqlcipher/sqlite3.h>

#include <fmt/format.h>

#include <utility>

#include "DatabaseMan/DBDriver/DBConnection.h"
#include "DatabaseMan/DBDriver/DBQueue.h"
#include "DatabaseMan/DBJoinedTransaction.h"
#include "DatabaseMan/DBWork.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/SystemLog.h"

namespace {

const char* fileName(DBFile file) { return file == DBFile::System ? "system" : "user"; }

// The joined transaction running on this thread, if any (see DBJoinedTransaction.h): the
// database object and file it runs on, and its unit of work. Table operations of that object on
// that file run inside the unit instead of entering the file's queue again (which would fail as
// re-entrant).
struct JoinedUnit {
    const CMobileDB* owner = nullptr;
    DBFile file = DBFile::User;
    DBWork* work = nullptr;
};
thread_local JoinedUnit joinedUnit;

DBWork* joinedWorkFor(const CMobileDB* owner, DBFile file)
{
    return joinedUnit.owner == owner && joinedUnit.file == file ? joinedUnit.work : nullptr;
}

}  // namespace

CMobileDB::CMobileDB() = default;

CMobileDB::~CMobileDB()
{
    setDelegate(nullptr);
    closeFile(DBFile::User);
    closeFile(DBFile::System);
}

// ---- files -------------------------------------------------------------------------------

bool CMobileDB::MS_OpenDBwithKey(const std::filesystem::path& path, std::string_view key, DBError* error)
{
    return openFile(DBFile::System, path, key, error);
}

bool CMobileDB::MU_OpenDBwithKey(const std::filesystem::path& path, std::string_view key, DBError* error)
{
    return openFile(DBFile::User, path, key, error);
}

void CMobileDB::MS_CloseDB() { closeFile(DBFile::System); }
void CMobileDB::MU_CloseDB() { closeFile(DBFile::User); }

bool CMobileDB::isOpen(DBFile file) const
{
    const auto q = queue(file);
    return q && q->isOpen();
}

std::shared_ptr<DBQueue>& CMobileDB::slot(DBFile file)
{
    return file == DBFile::System ? sysDBQueue_ : userDBQueue_;
}

bool& CMobileDB::opening(DBFile file) const
{
    return openingFile_[file == DBFile::System ? 0 : 1];
}

std::shared_ptr<DBQueue> CMobileDB::queue(DBFile file) const
{
    std::unique_lock lock(mutex_);
    openDone_.wait(lock, [&] { return !opening(file); });
    return file == DBFile::System ? sysDBQueue_ : userDBQueue_;
}

// The file held before stays in place while the new one is opened (the key derivation, and a
// first encryption, take a while), and is closed once the new one has replaced it, or, when the
// open failed, once it has been taken away: either way it is closed, not merely dropped. Meanwhile
// the file counts as being opened: operations on it wait for the outcome (queue()) instead of
// finding it closed, so that a write arriving while an account's file is opened lands in it.
// Opens and closes of one file run one at a time. The old queue is closed only after the mark is
// lifted: work still running on it may ask for the file without waiting on this open.
bool CMobileDB::openFile(DBFile file, const std::filesystem::path& path, std::string_view key, DBError* error)
{
    {
        std::unique_lock lock(mutex_);
        openDone_.wait(lock, [&] { return !opening(file); });
        opening(file) = true;
    }
    DBError openError;
    std::shared_ptr<DBQueue> opened = DBQueue::openWithKey(path, key, &openError);
    const bool ok = opened != nullptr;
    std::shared_ptr<DBQueue> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(slot(file), std::move(opened));
        opening(file) = false;
    }
    openDone_.notify_all();
    if (old) old->close();
    if (!ok) {
        ns::logError("[DBDriver] cannot open the {} database: code {}, {}", fileName(file), openError.code,
                     openError.message);
        if (error) *error = openError;
        reportError(openError);
    }
    return ok;
}

// Waits for an open of the file in progress, then closes what it left.
void CMobileDB::closeFile(DBFile file)
{
    std::shared_ptr<DBQueue> old;
    {
        std::unique_lock lock(mutex_);
        openDone_.wait(lock, [&] { return !opening(file); });
        old = std::exchange(slot(file), nullptr);
    }
    if (old) old->close();
}

// ---- units of work -------------------------------------------------------------------------

bool CMobileDB::inTransaction(DBFile file, const std::function<void(DBWork&)>& work)
{
    if (DBWork* joined = joinedWorkFor(this, file)) {
        work(*joined);
        return !joined->failed();
    }
    const auto q = queue(file);
    if (!q || !q->isOpen()) {
        reportError(DBError{SQLITE_MISUSE, fmt::format("the {} database is not open", fileName(file))});
        return false;
    }
    bool failed = false;
    DBError txError;
    const bool committed = q->inTransaction(
        [&](DBConnection& db, bool& rollback) {
            DBWork w(*this, db);
            work(w);
            failed = w.failed();
            rollback = w.rollback();
        },
        &txError);
    if (!committed) reportError(txError);
    return committed && !failed;
}

bool CMobileDB::inAtomicTransaction(DBFile file, const std::function<void(DBWork&)>& work)
{
    return inTransaction(file, [&](DBWork& w) {
        work(w);
        if (w.failed()) w.setRollback();
    });
}

bool CMobileDB::inDatabase(DBFile file, const std::function<void(DBWork&)>& work)
{
    if (DBWork* joined = joinedWorkFor(this, file)) {
        work(*joined);
        return !joined->failed();
    }
    const auto q = queue(file);
    bool failed = false;
    const bool ran = q && q->inDatabase([&](DBConnection& db) {
        DBWork w(*this, db);
        work(w);
        failed = w.failed();
    });
    if (!ran) reportError(DBError{SQLITE_MISUSE, fmt::format("the {} database is not open", fileName(file))});
    return ran && !failed;
}

// The caller's code runs inside the unit of work, with the thread running it marked, so that
// the operations it calls join the unit. The mark is taken back on every exit, an exception
// included.
bool inJoinedTransaction(CMobileDB& db, DBFile file, const std::function<void()>& work)
{
    if (DBWork* joined = joinedWorkFor(&db, file)) {
        work();
        return !joined->failed();
    }
    return db.inAtomicTransaction(file, [&](DBWork& w) {
        struct Mark {
            JoinedUnit previous = joinedUnit;
            ~Mark() { joinedUnit = previous; }
        } mark;
        joinedUnit = JoinedUnit{&db, file, &w};
        work();
    });
}

void CMobileDB::reportError(const DBError& error)
{
    if (CMobileDBDelegate* d = delegate()) d->mobileDBerror(*this, error);
}

void CMobileDB::refuseWrite(std::string_view reason) { reportError(DBError{SQLITE_CONSTRAINT, std::string(reason)}); }

// ---- shared helpers ----------------------------------------------------------------------

std::optional<std::string> CMobileDB::UIDFromJID(const std::optional<std::string>& jid)
{
    if (!jid) return std::nullopt;
    const auto at = jid->find('@');
    if (at == std::string::npos) return std::nullopt;
    return jid->substr(0, at);
}

std::optional<std::string> CMobileDB::CIDFromJID(const std::optional<std::string>& jid)
{
    if (!jid) return std::nullopt;
    const auto at = jid->find('@');
    if (at == std::string::npos) return std::nullopt;
    return jid->substr(at + 1);
}

std::optional<ns::Date> CMobileDB::dateWithDaysagowithDate(int days, ns::Date date)
{
    if (days < 0) return std::nullopt;
    const ns::DateFormatter dayFormat("yyyy-d-M", ns::TimeZone::local());
    const std::optional<ns::Date> dayStart = dayFormat.dateFromString(dayFormat.stringFromDate(date));
    if (!dayStart) return std::nullopt;
    return dayStart->dateByAddingTimeInterval(-86400.0 * days);
}

int CMobileDB::MU_MaxIdentityID(const std::optional<std::string>& table)
{
    int result = -1;
    const auto q = queue(DBFile::User);
    if (!table || !q) return -1;
    if (DBWork* joined = joinedWorkFor(this, DBFile::User)) return MU_MaxIdentityIDPrivatewith(table, joined->db());
    (void)q->inDatabase([&](DBConnection& db) { result = MU_MaxIdentityIDPrivatewith(table, db); });
    return result;
}

// The table name is formatted into the statement only after it is found among the user
// file's declared tables, so no outside text reaches the SQL.
int CMobileDB::MU_MaxIdentityIDPrivatewith(const std::optional<std::string>& table, DBConnection& db)
{
    if (!table) return -1;
    const DBTableDef* def = DBSchema::table(*table);
    if (def == nullptr || def->name.rfind("MU_", 0) != 0) return -1;
    DBResultSet rs = db.executeQuery(fmt::format("select max(RecordID) as RecordID from {}", def->name));
    if (!rs.next()) return -1;
    return rs.intForColumnIndex(0);
}
