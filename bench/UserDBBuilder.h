#pragma once

// The user database at scale, shared by the benchmarks that read it: 1,000,000 single-chat
// messages over 1,000 peers ("u<n>@corp", message n to peer n mod 1,000, every other one sent)
// and 10,000 recent-list rows, the first 1,000 of them the peers' rows and newest. Written in
// one transaction into an open user database (its tables made already).

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBWork.h"

namespace userdbbench {

// A copy of the plain user-database template at `file`, encrypted in place as an account's file
// is (opened once through the database layer), then opened and keyed on a raw connection for
// the baselines. Aborts when any step fails: a baseline on a broken file measures nothing.
inline sqlite3* openRawUserDBCopy(const std::filesystem::path& templateFile, const std::filesystem::path& file)
{
    std::filesystem::copy_file(templateFile, file);
    const std::string key = DBKey::databaseKey();
    {
        CMobileDB encrypting;
        if (!encrypting.MU_OpenDBwithKey(file, key)) std::abort();
        encrypting.MU_CloseDB();
    }
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_key(raw, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        std::abort();
    return raw;
}

constexpr int kMessages = 1'000'000;
constexpr int kPeers = 1'000;
constexpr int kRecentRows = 10'000;

// "<prefix><n><suffix>" (built by appending: GCC 12 misreports "literal" + std::string).
inline std::string named(const char* prefix, long n, const char* suffix = "")
{
    std::string s(prefix);
    s += std::to_string(n);
    s += suffix;
    return s;
}

inline std::string peer(int n) { return named("u", n, "@corp"); }

// "2020-01-01 00:00:00 +0000" plus n seconds, in the stored text form (seconds < 10^8).
inline std::string stamp(int n)
{
    const int day = n / 86400, rest = n % 86400;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2020-%02d-%02d %02d:%02d:%02d +0000", 1 + (day / 28) % 12, 1 + day % 28,
                  rest / 3600, rest % 3600 / 60, rest % 60);
    return buf;
}

// Writes the messages and rows; false when the transaction failed.
inline bool fillMessagesAndRecentRows(CMobileDB& db)
{
    return db.inTransaction(DBFile::User, [](DBWork& w) {
        for (int i = 0; i < kMessages; ++i) {
            const std::string jid = peer(i % kPeers);
            (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                           "values(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           {i % 2 + 1, jid, "Name", 2, named("m", i), stamp(i), 0, named("message body number ", i),
                            stamp(i)});
        }
        for (int r = 0; r < kRecentRows; ++r) {
            const std::string jid = r < kPeers ? peer(r) : named("old", r, "@corp");
            (void)w.update("insert into MU_RecentMsg(MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, FromName, "
                           "MsgRecordID, RoomID, MsgStamp, Msg, MTime) values(1, 2, 0, 2, ?, 'Name', ?, ?, ?, "
                           "'text', ?)",
                           {jid, jid, jid, stamp(kMessages + (r < kPeers ? kRecentRows + r : r)), stamp(0)});
        }
    });
}

// The raw side of a page read: the columns the layer reads, as plain values, from
// "select RecordID, Type, Status, Face, UserJID, UserName, Stamp, Msg, MTime ...".
struct RawMessage {
    long long recordID = 0;
    int type = 0, status = 0, face = 0;
    std::string jid, name, stamp, msg, mtime;
};

inline std::string text(sqlite3_stmt* s, int i)
{
    const auto* p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

inline RawMessage rawMessage(sqlite3_stmt* s)
{
    return RawMessage{sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                      sqlite3_column_int(s, 3),   text(s, 4),               text(s, 5),
                      text(s, 6),                 text(s, 7),               text(s, 8)};
}

inline sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
}

// Runs a statement without results (begin, commit); aborts when it fails.
inline void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

}  // namespace userdbbench
