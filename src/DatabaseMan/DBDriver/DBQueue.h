#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "DatabaseMan/DBDriver/DBError.h"

class DBConnection;
namespace dispatch { class Queue; }

// One open SQLCipher file with a serial queue of its own: every unit of work on the file runs
// on that queue, synchronously, so two units never overlap and no other lock is needed.
//
// Re-entrance: a unit of work that enters its own file's queue again (directly or through a
// public operation of the same file) throws dispatch::ReentrantSyncError instead of waiting on
// itself forever. An exception leaving a unit of work rolls back its transaction and is rethrown
// to the caller of inDatabase / inTransaction.
//
// Thread-safe: any thread may call any method. Held by std::shared_ptr.
class DBQueue {
public:
    // The keyed open. With a key:
    //  - a missing or empty file is created encrypted with the key;
    //  - a plain SQLite file is encrypted in place first: exported to an encrypted copy beside it
    //    (ATTACH ... KEY, sqlcipher_export), which then replaces the file by an atomic rename;
    //    on any failure the copy is removed and the plain file is left as it was;
    //  - the file is opened with sqlite3_key and probed by reading its schema. A wrong key (or a
    //    file that is no database) fails with SQLITE_NOTADB and leaves the file untouched.
    // With an empty key the file is opened as it is (plain files stay plain; used to build the
    // templates). Returns nullptr on failure, with the reason in `error`. The key is never logged.
    static std::shared_ptr<DBQueue> openWithKey(const std::filesystem::path& path, std::string_view key,
                                                DBError* error = nullptr);

    ~DBQueue();
    DBQueue(const DBQueue&) = delete;
    DBQueue& operator=(const DBQueue&) = delete;

    // Runs `work` with the connection on the queue and returns when it has run. After close(),
    // `work` is not run and false is returned.
    bool inDatabase(const std::function<void(DBConnection&)>& work);

    // Runs `work` inside "begin exclusive transaction" ... "commit transaction" on the queue;
    // "rollback transaction" instead when `work` sets its rollback flag or throws. False when
    // the file is closed or the transaction could not begin or commit (`error` tells why).
    bool inTransaction(const std::function<void(DBConnection&, bool& rollback)>& work, DBError* error = nullptr);

    // Closes the connection on the queue. Later units of work are refused.
    void close();
    bool isOpen() const;

    const std::filesystem::path& path() const { return path_; }

    // True when the file starts with the plain SQLite header (an unencrypted database).
    static bool isPlainDatabaseFile(const std::filesystem::path& path);

private:
    DBQueue(std::unique_ptr<DBConnection> connection, std::filesystem::path path);
    // Encrypts a plain file in place with the key (see openWithKey).
    static bool encryptInPlace(const std::filesystem::path& path, std::string_view key, DBError* error);

    std::unique_ptr<DBConnection> connection_;  // touched only on queue_
    std::filesystem::path path_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::atomic<bool> open_{true};
};
