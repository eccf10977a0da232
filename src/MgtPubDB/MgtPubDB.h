#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseMan/DBDriver/DBValue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class DBQueue;

class KMOMgtPubLoginInfo;
class KMOMgtPubUser;
class KMOMgtPubUserPhoto;
class KMOMgtPubvCard;
class MgtPubConfigure;
class MgtPubShortcutChannel;

// The management side's local store, one encrypted SQLite file ("Kovalt/MGTPub.db" under
// Documents): the schema version and the server's configuration addresses, the history of
// management logins, the index of downloaded avatars, the user's permissions, user cards and
// shortcut channels.
//
// Every operation runs synchronously on the file's serial queue (DBQueue), so any thread may
// call any of them. Every value is bound, never formatted into a statement. Each write is one
// exclusive transaction of its own; a failing write is rolled back, logged with its operation
// and SQLite's code (never the values: they hold password hashes), and reported by the return
// value only; callers of the management service ignore it. A failing query gives an empty
// result. Dates are kept as real seconds since 1970 GMT; in memory they are local-shifted.
class MgtPubDB : public ns::Object {
public:
    // Opens (creating when missing) the file with the page key; isOpen() tells whether it did.
    MgtPubDB(const std::filesystem::path& path, std::string_view key);
    ~MgtPubDB() override;
    const char* className() const override { return "MgtPubDB"; }
    bool isOpen() const { return db_ != nullptr; }

    // Brings the schema to `version` (see the .cpp: one transaction, steps by version).
    void updateDBWithVersion(std::string_view version);
    // The phone's upgrade chain: from "1.0.0" the version row to "1.1.0" and the permission
    // table; from anything else nothing. No caller.
    void updateDB4iPhoneWithDBVersiontargetVersion(std::string_view dbVersion, std::string_view targetVersion);
    // The stored schema version; "1.0.0" for a missing or empty row.
    std::string dbVersion();

    // ---- configuration rows ----
    bool configureInsert(const std::shared_ptr<MgtPubConfigure>& configure);
    std::vector<std::shared_ptr<MgtPubConfigure>> configures();

    // ---- login history ----
    // Writes the user's row (most recent first from now on); nothing without a user or a date.
    bool loginInfoReplacewithMgtTime(const std::shared_ptr<KMOMgtPubUser>& user, std::optional<ns::Date> mgtTime);
    bool loginInfoDelWithLoginName(const std::optional<std::string>& loginName);
    bool loginInfoDelPasswdWithLoginName(const std::optional<std::string>& loginName);
    // Every row, most recently written first; `lastTime` is not read.
    std::vector<std::shared_ptr<KMOMgtPubUser>> loginInfo();
    // The row as a login info: its user and `mgtTime` (local-shifted `lastTime`); null when
    // there is none.
    std::shared_ptr<KMOMgtPubLoginInfo> loginInfoWithLoginName(const std::optional<std::string>& loginName);
    // Rewrites the rows named in `infos` (dictionaries "name" and "infos": {"pswd",
    // "autoLogin"}) with the old password hash and automatic-login flag and the current date,
    // oldest row first, so that the rewritten rows keep their relative order.
    void dataMigration_1_0_0__2_0_0_WithInfo(const ns::Array& infos);

    // ---- user cards (no caller reaches them but vCardVersionWithJID) ----
    void vCardInsert(const std::shared_ptr<KMOMgtPubvCard>& card);
    bool vCardDelWithJID(const std::optional<std::string>& jid);
    std::optional<std::string> vCardVersionWithJID(const std::optional<std::string>& jid);

    // ---- avatars ----
    bool userPhotoInsert(const std::shared_ptr<KMOMgtPubUserPhoto>& photo);
    bool userPhotoDelWithJID(const std::optional<std::string>& jid);
    std::shared_ptr<KMOMgtPubUserPhoto> userPhotoWithJID(const std::optional<std::string>& jid);
    std::optional<std::string> userPhotoVersionWithJID(const std::optional<std::string>& jid);

    // ---- shortcut channels (no caller) ----
    // Stored only when the JID splits at "@" into exactly two parts with a non-empty second.
    bool shortcutChannelInsert(const std::shared_ptr<MgtPubShortcutChannel>& channel);
    // Stores a new list through `out` when there are rows; leaves it untouched otherwise.
    void shortcutChannelQueryDatawithJID(std::vector<std::shared_ptr<MgtPubShortcutChannel>>* out,
                                         const std::optional<std::string>& jid);
    // The stored order; 0 without a row, -1 without a JID.
    std::int32_t shortcutChannelForderWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid);
    // Channel id -1 deletes every shortcut of the JID.
    bool shortcutChannelDeleteWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid);
    bool shortcutChannelUpdateOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                        const std::optional<std::string>& jid);

    // ---- permissions ----
    bool permInsertWithPermIDwithValuewithJID(std::uint32_t permID, const std::optional<std::string>& value,
                                              const std::optional<std::string>& jid);
    std::optional<std::string> permValueWithPermIDwithJID(std::uint32_t permID, const std::optional<std::string>& jid);

    // One write as its own exclusive transaction; false (logged with `operation` and the code)
    // when it fails or the file is not open.
    bool executeUpdate(std::string_view operation, std::string_view sql, std::initializer_list<DBValue> args);

    // The local shift of dates, through the project's one helper pair; none stays none.
    static std::optional<ns::Date> localDateWithGMTDate(std::optional<ns::Date> date);
    static std::optional<ns::Date> GMTDateWithLocalDate(std::optional<ns::Date> date);

    // The queue of the file (tests read the file through it); null when it did not open.
    const std::shared_ptr<DBQueue>& db() const { return db_; }

private:
    std::shared_ptr<DBQueue> db_;
};
