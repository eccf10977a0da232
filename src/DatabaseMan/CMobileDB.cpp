#include "DatabaseMan/CMobileDB.h"

#include <sqlcipher/sqlite3.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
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

// The threads of background opens still running, for the exit handler, which waits (bounded) for
// them before the library state they use (SQLite's, the crypto library's) is torn down by the
// exit handlers registered before it. Never destroyed: the handler runs while static objects are
// being destroyed.
struct Openers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool exiting = false;
};
Openers& openers()
{
    static auto* shared = new Openers;
    return *shared;
}
thread_local bool tOpener = false;  // this thread is a background open's
constexpr auto kOpenerExitWait = std::chrono::seconds(5);

DBWork* joinedWorkFor(const CMobileDB* owner, DBFile file)
{
    return joinedUnit.owner == owner && joinedUnit.file == file ? joinedUnit.work : nullptr;
}

}  // namespace

CMobileDB::CMobileDB() = default;

CMobileDB::~CMobileDB()
{
    {
        // A background open's thread uses this object until it has counted itself out.
        std::unique_lock lock(mutex_);
        openDone_.wait(lock, [&] { return backgroundOpens_ == 0; });
    }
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

void CMobileDB::MU_OpenDBwithKeyInBackground(const std::filesystem::path& path, std::string_view key,
                                             std::function<void(bool opened, const DBError& error)> done)
{
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] {
        std::atexit([] {
            Openers& o = openers();
            std::unique_lock lock(o.mutex);
            o.exiting = true;
            const int own = tOpener ? 1 : 0;  // an exit called from an open's own report
            (void)o.idle.wait_for(lock, kOpenerExitWait, [&] { return o.running <= own; });
        });
    });
    // Marked here, before the call returns: whatever the caller does next with the file waits.
    markOpening(DBFile::User);
    {
        std::lock_guard lock(mutex_);
        ++backgroundOpens_;
    }
    struct Job {
        CMobileDB* db;
        std::filesystem::path path;
        std::string key;
        std::function<void(bool, const DBError&)> done;
        void run()
        {
            DBError error;
            const bool opened = db->finishOpen(DBFile::User, path, key, &error);
            {
                // Signalled under the lock: a destructor waiting for it cannot go on before this
                // thread has let go of the lock, and from here on the job uses nothing of the
                // database object.
                std::lock_guard lock(db->mutex_);
                --db->backgroundOpens_;
                db->openDone_.notify_all();
            }
            if (done) done(opened, error);
        }
    };
    auto job = std::make_unique<Job>(Job{this, path, std::string(key), std::move(done)});
    Openers& o = openers();
    bool threaded = false;
    {
        // Once the process exits, no thread is started: the open runs here.
        std::lock_guard lock(o.mutex);
        threaded = !o.exiting;
        if (threaded) ++o.running;
    }
    if (threaded) {
        try {
            std::thread([job = std::move(job)]() mutable {
                tOpener = true;
                job->run();
                job.reset();
                Openers& all = openers();
                std::lock_guard lock(all.mutex);
                --all.running;
                all.idle.notify_all();
            }).detach();
            return;
        } catch (const std::system_error&) {
            std::lock_guard lock(o.mutex);
            --o.running;
        }
    }
    // No thread to be had (or the process is exiting): the open runs here, and the mark is
    // lifted all the same.
    if (job) job->run();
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
    markOpening(file);
    return finishOpen(file, path, key, error);
}

void CMobileDB::markOpening(DBFile file)
{
    std::unique_lock lock(mutex_);
    openDone_.wait(lock, [&] { return !opening(file); });
    opening(file) = true;
}

bool CMobileDB::finishOpen(DBFile file, const std::filesystem::path& path, std::string_view key, DBError* error)
{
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
