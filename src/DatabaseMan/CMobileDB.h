#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "DatabaseMan/CMobileDBDelegate.h"
#include "DatabaseMan/DBDriver/DBError.h"
#include "DatabaseMan/DBSchema.h"
#include "platform/foundation/Date.h"

class DBQueue;
class DBWork;
class DBConnection;

// The local database: the device-wide system file (MS_ tables) and the current account's user
// file (MU_ tables), each an encrypted SQLCipher file entered only through its own serial
// queue. Every table operation is a method of this class (the table operations are added by
// their own files); this file holds the frame: opening and closing, the unit-of-work helpers,
// the shared helpers, and the creation and version steps (CMobileDBVersion.cpp).
//
// Thread-safe: any thread may call any method; each file's work is serialised by its queue.
// A unit of work must not call a public operation of the same file: that throws
// dispatch::ReentrantSyncError. The delegate is not owned and is called on the file's queue.
class CMobileDB {
public:
    CMobileDB();
    ~CMobileDB();
    CMobileDB(const CMobileDB&) = delete;
    CMobileDB& operator=(const CMobileDB&) = delete;

    // ---- files ----
    // Opens the file with the key (DBQueue::openWithKey: creates it encrypted when missing,
    // encrypts a plain copy in place, refuses a wrong key with SQLITE_NOTADB and leaves the file
    // untouched) and keeps it as the system / user file, replacing (and closing) the one held.
    // False when the open failed: the file is then absent, `error` and the delegate say why,
    // and later operations on it fail visibly. An empty key opens without a key.
    [[nodiscard]] bool MS_OpenDBwithKey(const std::filesystem::path& path, std::string_view key,
                                        DBError* error = nullptr);
    void MS_CloseDB();
    [[nodiscard]] bool MU_OpenDBwithKey(const std::filesystem::path& path, std::string_view key,
                                        DBError* error = nullptr);
    void MU_CloseDB();
    bool isOpen(DBFile file) const;

    CMobileDBDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(CMobileDBDelegate* delegate) { delegate_.store(delegate); }

    // ---- units of work (the frame of every table operation) ----
    // Runs `work` as one exclusive transaction on the file's queue, synchronously. Returns true
    // when the file is open, the transaction committed (or rolled back on request) and no
    // checked statement failed. With the file closed, nothing runs, the delegate hears of it
    // and false comes back.
    [[nodiscard]] bool inTransaction(DBFile file, const std::function<void(DBWork&)>& work);
    // Runs `work` as plain work (reads) on the file's queue; the same result rules.
    [[nodiscard]] bool inDatabase(DBFile file, const std::function<void(DBWork&)>& work);

    // Tells the delegate, if set, of a failure (DBWork calls this after a failed statement).
    void reportError(const DBError& error);

    // ---- shared helpers ----
    // The part of a JID before / after its first "@"; nullopt when absent or without "@".
    static std::optional<std::string> UIDFromJID(const std::optional<std::string>& jid);
    static std::optional<std::string> CIDFromJID(const std::optional<std::string>& jid);
    // The start of the date's day (local zone) less `days` days; nullopt for a negative count.
    static std::optional<ns::Date> dateWithDaysagowithDate(int days, ns::Date date);
    // The greatest RecordID of a user table: 0 for an empty table, -1 when no row came back
    // (no user file, an unknown table name, a failed query).
    int MU_MaxIdentityID(const std::optional<std::string>& table);
    // The same on a connection already running on the user file's queue.
    static int MU_MaxIdentityIDPrivatewith(const std::optional<std::string>& table, DBConnection& db);

    // ---- creation and version steps ----
    // Create the missing tables (indexes, triggers) of the file and write its default rows.
    // True when every checked statement succeeded.
    [[nodiscard]] bool SysDbTableCreate();
    [[nodiscard]] bool UserDbTableCreate();
    // The stored version of the file (configuration row 1); nullopt when none can be read.
    std::optional<std::string> storedVersion(DBFile file);
    // Steps the file from its stored version to the current one ("2.1.1"; `target` is what the
    // owner asks for). False when the file is closed or a checked statement failed.
    bool SysDBUpdateWithVersion(std::string_view target);
    bool UserDBUpdateWithVersion(std::string_view target);
    // The step chains, entered at the stored version; an unknown version runs nothing.
    bool SysDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool UserDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool SysDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool UserDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view target);

    // Rewrites the stored transfer-task paths onto the current Documents folder. Runs inside
    // the caller's unit of work on the user file.
    static void updateFilePathData(DBWork& work);

    // ---- system tables, chats, system messages, broadcasts, transfer tasks, receivers,
    //      recent list, locations and search (defined in CMobileDB_*.cpp files) ----

    // ---- company, directory, partner and group tables, rooms, room messages and
    //      user-defined groups (defined in CMobileDB_*.cpp files) ----

private:
    std::shared_ptr<DBQueue> queue(DBFile file) const;
    bool openFile(DBFile file, const std::filesystem::path& path, std::string_view key, DBError* error);
    void closeFile(DBFile file);
    bool runChain(DBFile file, bool phone, std::string_view version);

    mutable std::mutex mutex_;           // guards the two queue pointers, not the files
    std::shared_ptr<DBQueue> sysDBQueue_;
    std::shared_ptr<DBQueue> userDBQueue_;
    std::atomic<CMobileDBDelegate*> delegate_{nullptr};
};
