/*
 * Opens a SQLite file, plain or with a key, and then lets one piece of work at a time use its
 * connection. openWithKey runs on the calling thread: it converts a plain file first when a key is
 * given, opens the file, sets the key and reads the schema to prove the key before it builds the
 * object. From then on inDatabase, inTransaction and close reach connection_ through a synchronous
 * call on queue_, and a null connection_ there means closed.
 */
#include "DatabaseMan/DBDriver/DBQueue.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

#include "DatabaseMan/DBDriver/DBConnection.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Setting a key does not check it; the first read of the schema does, because SQLite must then
// decrypt page one.
constexpr std::string_view kProbe = "select name from sqlite_master where type='table'";
// An encrypted file has SQLCipher's salt in these first 16 bytes, so the comparison tells the two
// kinds apart.
constexpr std::array<char, 16> kPlainHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

void setError(DBError* error, DBError value)
{
    if (error) *error = std::move(value);
}

// Reads the schema: fails with SQLITE_NOTADB on an encrypted file read without (or with a
// wrong) key.
bool probe(DBConnection& db)
{
    DBResultSet rs = db.executeQuery(kProbe);
    while (rs.next()) {
    }
    // next() gives false both at the end and on an error, so the loop's end alone proves nothing.
    return !rs.failed() && !db.hadError();
}

// Flushes a folder's entries (the rename) to disk; best effort.
void syncDirectory(const std::filesystem::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool DBQueue::isPlainDatabaseFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> header{};
    // A missing file or one under 16 bytes counts as not plain, so openWithKey goes straight to
    // the keyed open.
    if (!in.read(header.data(), header.size())) return false;
    return header == kPlainHeader;
}

std::shared_ptr<DBQueue> DBQueue::openWithKey(const std::filesystem::path& path, std::string_view key, DBError* error)
{
    // Comes before the open: the rename swaps the file under the path, and a connection opened
    // earlier would stay on the old one.
    if (!key.empty() && isPlainDatabaseFile(path) && !encryptInPlace(path, key, error)) {
        return nullptr;
    }
    DBError openError;
    std::unique_ptr<DBConnection> db = DBConnection::open(path, &openError);
    if (!db) {
        setError(error, openError);
        return nullptr;
    }
    if (!key.empty() && !db->setKey(key)) {
        setError(error, db->lastError());
        return nullptr;
    }
    if (!probe(*db)) {
        // A wrong key or a file that is no database: nothing has been written to it.
        setError(error, db->lastError());
        return nullptr;
    }
    return std::shared_ptr<DBQueue>(new DBQueue(std::move(db), path));
}

bool DBQueue::encryptInPlace(const std::filesystem::path& path, std::string_view key, DBError* error)
{
    std::filesystem::path temp = path;
    // Beside the original, so the rename stays within one file system and can be atomic.
    temp += ".encrypting";
    std::error_code ec;
    std::filesystem::remove(temp, ec);  // a leftover of an interrupted run

    bool ok = false;
    {
        DBError openError;
        std::unique_ptr<DBConnection> plain = DBConnection::open(path, &openError);
        if (!plain) {
            setError(error, openError);
            return false;
        }
        int userVersion = 0;
        {
            DBResultSet rs = plain->executeQuery("pragma user_version");
            if (rs.next()) userVersion = rs.intForColumnIndex(0);
        }
        const std::string setVersion = "pragma encrypted.user_version = " + std::to_string(userVersion);
        // One transaction for the whole export: a commit (and its syncs) per schema object
        // would cost seconds on a slow disk.
        ok = probe(*plain) &&
             plain->executeUpdate("ATTACH DATABASE ?1 AS encrypted KEY ?2", {temp.string(), std::string(key)}) &&
             plain->executeUpdate("begin immediate transaction") &&
             plain->executeUpdate("select sqlcipher_export('encrypted')") && plain->executeUpdate(setVersion) &&
             plain->executeUpdate("commit transaction") && plain->executeUpdate("DETACH DATABASE encrypted");
        if (!ok) {
            const DBError failure = plain->lastError();
            (void)plain->executeUpdate("rollback transaction");
            setError(error, failure);
            ns::logError("[DBDriver] error on rekey: {}", failure.code);
            ns::logError("[DBDriver] {}", failure.message);
        }
    }  // the plain connection is closed here, before the rename
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            setError(error, DBError{SQLITE_IOERR, "cannot replace the file by its encrypted copy: " + ec.message()});
            ok = false;
        } else {
            syncDirectory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
        }
    }
    // Also reached after a failed rename; the plain file is then still in place.
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

DBQueue::DBQueue(std::unique_ptr<DBConnection> connection, std::filesystem::path path)
    : connection_(std::move(connection)),
      path_(std::move(path)),
      queue_(dispatch::Queue::makeSerial("kovalt.db." + path_.filename().string()))
{
}

DBQueue::~DBQueue()
{
    try {
        close();
    } catch (const dispatch::ReentrantSyncError&) {
        // Dropped from inside one of its own units of work: close on this thread.
        connection_.reset();
    }
}

bool DBQueue::isOpen() const { return open_.load(); }

void DBQueue::close()
{
    // Of several callers exactly one sees true here and closes; the others return at once, perhaps
    // before the connection is gone.
    if (!open_.exchange(false)) return;
    queue_->sync([this] { connection_.reset(); });
}

bool DBQueue::inDatabase(const std::function<void(DBConnection&)>& work)
{
    bool ran = false;
    queue_->sync([&] {
        // Tested on the queue, because a close() queued earlier may have run since the caller
        // looked at isOpen().
        if (!connection_) return;
        ran = true;
        work(*connection_);
    });
    return ran;
}

bool DBQueue::inTransaction(const std::function<void(DBConnection&, bool& rollback)>& work, DBError* error)
{
    bool ok = false;
    queue_->sync([&] {
        if (!connection_) {
            setError(error, DBError{SQLITE_MISUSE, "database is closed"});
            return;
        }
        DBConnection& db = *connection_;
        if (!db.executeUpdate("begin exclusive transaction")) {
            setError(error, db.lastError());
            return;
        }
        bool rollback = false;
        try {
            work(db, rollback);
        } catch (...) {
            (void)db.executeUpdate("rollback transaction");
            throw;
        }
        if (rollback) {
            (void)db.executeUpdate("rollback transaction");
            // A rollback asked for by the work counts as success, so true does not by itself mean
            // that anything was stored.
            ok = true;
            return;
        }
        // A failed commit can leave the transaction open, and the next begin would then fail,
        // hence the rollback below.
        if (!db.executeUpdate("commit transaction")) {
            setError(error, db.lastError());
            (void)db.executeUpdate("rollback transaction");
            return;
        }
        ok = true;
    });
    return ok;
}
