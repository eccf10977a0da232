// The recent-conversation list (MU_RecentMsg): one row per chat, room and group, one shared row
// each for broadcasts, system messages and group notices; reads attach each row's latest message.
#include <charconv>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"

namespace {

// One column list serves both insert and replace, so the two cannot drift apart. It has eleven
// columns for eleven placeholders, and the values bound below must keep this order. VisibleFlag is
// not listed, so a new row gets the table's default for it.
#define KV_RECENT_COLS "MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, FromName, MsgRecordID, RoomID, MsgStamp, Msg, MTime"
constexpr std::string_view kRecentMsgInsert =
    "insert into MU_RecentMsg(" KV_RECENT_COLS ") values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// In SQLite, replace deletes the row that clashes on a unique constraint and inserts a new one.
// RecordID is not in the column list, so the new row gets a fresh id, and VisibleFlag falls back
// to its default.
constexpr std::string_view kRecentMsgReplace =
    "replace into MU_RecentMsg(" KV_RECENT_COLS ") values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
#undef KV_RECENT_COLS
// Leaves MsgType, MsgSubType and VisibleFlag as stored; used when an entry with a known id is
// saved through the insert method.
constexpr std::string_view kUpdateKeepKind =
    "update MU_RecentMsg set UnReadMsgCount = ?, Status = ?, FromJID = ?, FromName = ?, MsgRecordID = ?, "
    "RoomID = ?, MsgStamp = ?, Msg = ?, MTime = ? where RecordID = ?";
constexpr std::string_view kUpdateAll =
    "update MU_RecentMsg set MsgType = ?, MsgSubType = ?, UnReadMsgCount = ?, Status = ?, FromJID = ?, "
    "FromName = ?, MsgRecordID = ?, RoomID = ?, MsgStamp = ?, Msg = ?, MTime = ? where RecordID = ?";
// Leaves out the Msg column as well as the two kind columns, so the preview text already stored
// survives.
constexpr std::string_view kUpdateWithoutMsg =
    "update MU_RecentMsg set UnReadMsgCount = ?, Status = ?, FromJID = ?, FromName = ?, MsgRecordID = ?, "
    "RoomID = ?, MsgStamp = ?, MTime = ? where RecordID = ?";
constexpr std::string_view kUpdateUnread = "update MU_RecentMsg set UnReadMsgCount = ? where RecordID = ?";
constexpr std::string_view kRecentMsgUpdateStatus = "update MU_RecentMsg set status = ? where RecordID = ?";
constexpr std::string_view kRecentMsgUpdateStatusByStatus = "update MU_RecentMsg set Status = ? where Status = ?";
constexpr std::string_view kUpdateFlag = "update MU_RecentMsg set VisibleFlag = ? where RecordID = ?";
// The MsgSubType condition limits the change to entries whose last recorded message has sub type
// 1; if another sub type has taken over the row since, its status stays.
constexpr std::string_view kSucFailed =
    "update MU_RecentMsg set Status = 5 where MsgType = 1 and MsgSubType = 1 and FromJID = ?";
constexpr std::string_view kMucFailed =
    "update MU_RecentMsg set Status = 5 where MsgType = 2 and MsgSubType = 1 and RoomID = ?";
constexpr std::string_view kRecentMsgDeleteByID = "delete from MU_RecentMsg where RecordID = ?";
constexpr std::string_view kDeleteByKey = "delete from MU_RecentMsg where MsgType = ? and MsgRecordID = ?";
constexpr std::string_view kRecentMsgDeleteAll = "delete from MU_RecentMsg";
// SQL's sum() over no rows is NULL and not 0, but it still arrives as one row. Hidden entries are
// left out of the total.
constexpr std::string_view kRecentMsgSumUnread = "select  sum(UnReadMsgCount) from MU_RecentMsg where visibleFlag = 1";
// SQLite reads "limit a, b" as offset first, then count, so offset is bound before count in each
// paged read. RecordID as second sort key gives entries with equal stamps a fixed order, so they
// do not change places between pages.
constexpr std::string_view kPageAny =
    "select * from MU_RecentMsg order by MsgStamp desc, RecordID desc limit ?, ?";
constexpr std::string_view kPageKind =
    "select * from MU_RecentMsg where MsgType = ? order by MsgStamp desc, RecordID desc limit ?, ?";
constexpr std::string_view kPageFlagKind =
    "select * from MU_RecentMsg where VisibleFlag == ? and MsgType = ? order by MsgStamp desc, RecordID desc "
    "limit ?, ?";
constexpr std::string_view kPageFlag =
    "select * from MU_RecentMsg where VisibleFlag == ? order by MsgStamp desc, RecordID desc limit ?, ?";
constexpr std::string_view kRecentMsgSelectByID = "select * from MU_RecentMsg where RecordID = ?";
constexpr std::string_view kSelectByKey = "select * from MU_RecentMsg where MsgType = ? and MsgRecordID = ? limit 1";
// Sorted by MTime, the time the row was last written, where the other pages sort by the message's
// stamp.
constexpr std::string_view kSelectRoomLive =
    "select * from MU_RecentMsg where MsgType = 2 and MsgSubType = 2 order by MTime desc, RecordID desc limit ?, ?";
constexpr std::string_view kSelectFlag =
    "select VisibleFlag from MU_RecentMsg where MsgType = ? and MsgRecordID = ? limit 1";
constexpr std::string_view kNewestBroadcast =
    "select RecordID from MU_ExtMsg where NcType != 3 order by MTime desc, RecordID desc limit 1";


// A missing key or peer is written as "0" by the inserts (the start-up clean-up removes such
// rows) and as NULL by the updates.
std::string orZero(const std::string& text) { return text.empty() ? std::string("0") : text; }
// For columns where an update stores "no value" as NULL. Such a row can no longer be found by
// comparing the column with "" or "0".
std::optional<std::string> orNull(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Accepts the text only if all of it is a number that fits 64 bits. "42" gives 42, while "",
// "42a", " 42" and a number that is too large give no value, because from_chars skips no spaces
// and the end pointer must reach the end of the text.
std::optional<std::int64_t> parseID(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}


// All is for the paged list and attaches the latest message for each kind handled below. SingleRow
// leaves group and group notice entries without a message object, and with it no entry is dropped.
enum class Attach { All, SingleRow };

// Attaches the latest message of the entry's conversation on the running unit of work. False
// for a group without any message (the paged read drops that entry).
bool attachLatest(CEIMRecentMsg& entry, const std::optional<std::string>& companyID, Attach attach, DBWork& w)
{
    const std::string key = entry.MsgRecordID();
    switch (entry.MsgType()) {
    // The wrapper is attached even when the peer has no message, with a null message inside. The
    // entry stays in the list, so readers must check the inner message before using it.
    case kMsgTypeSUC: {
        auto suc = std::make_shared<CEIMSUC>();
        suc->setSUCMsg(CMobileDB::MU_SucMsg_QueryLatestWithJIDPrivatewith(key, w));
        entry.setMsgObj(std::move(suc));
        return true;
    }
    // Two lookups share the key, one for the latest message and one for the room itself; each may
    // come back null without the entry being dropped.
    case kMsgTypeMUC: {
        auto muc = std::make_shared<CEIMMUC>();
        muc->setMUCMsg(CMobileDB::MU_MucMsg_QueryLatestWithRoomIDPrivatewith(key, w));
        muc->setMUCRoom(CMobileDB::MU_MUCRoom_QueryDataWithRoomIDPrivatewith(key, w));
        entry.setMsgObj(std::move(muc));
        return true;
    }
    case kMsgTypeBrt: {
        // The shared row's key is a fixed text: the broadcast shown is then the newest one.
        std::optional<std::int64_t> id = parseID(key);
        // A numeric key names one broadcast directly. Any other text leads to the newest row that
        // the statement allows, and the result set ends with this block, before the details are
        // read.
        if (!id) {
            DBResultSet rs = w.query(kNewestBroadcast);
            if (rs.next()) id = rs.longForColumnIndex(0);
        }
        // Created before anything is known about the broadcast, so an entry without one still gets
        // an object, only an unfilled one. This branch is the only one that uses companyID.
        auto brt = std::make_shared<CEIMBrtMsg>();
        if (id) (void)CMobileDB::MU_ExtMsg_QueryDataPrivatedataInfowithLocCompanyIDwith(*id, brt.get(), companyID, w);
        entry.setMsgObj(std::move(brt));
        return true;
    }
    case kMsgTypeSys: entry.setMsgObj(CMobileDB::MU_SysMsg_QueryLatestPrivate(w)); return true;
    case kMsgTypeKVGroup: {
        // Returns before the lookup, so a single read still finds a group that has no messages,
        // where the paged read would drop it.
        if (attach == Attach::SingleRow) return true;
        auto msg = CMobileDB::MU_KVGroupMsg_QueryLatestWithGroupIDPrivatewith(key, w);
        if (!msg) return false;
        entry.setMsgObj(std::move(msg));
        return true;
    }
    case kMsgTypeKVGroupNotice:
        if (attach == Attach::All) entry.setMsgObj(CMobileDB::MU_KVGroup_Notification_Msg_QueryLatestPrivate(w));
        return true;
    // An entry of an unknown kind is kept with its row data and no message object.
    default: return true;
    }
}

// The rows of a query as entries (the stored status as it is), then their latest messages.
std::vector<std::shared_ptr<CEIMRecentMsg>> readEntries(DBWork& w, std::string_view sql,
                                                        std::initializer_list<DBValue> args,
                                                        const std::optional<std::string>& companyID, Attach attach)
{
    // The read has two passes. All rows are first copied into entries, and the inner block closes
    // the result set before attachLatest runs further queries on the same unit of work.
    std::vector<std::shared_ptr<CEIMRecentMsg>> entries;
    {
        DBResultSet rs = w.query(sql, args);
        while (rs.next()) {
            auto e = std::make_shared<CEIMRecentMsg>();
            e->setRecordID(rs.intForColumn("RecordID"));
            e->setMsgType(rs.intForColumn("MsgType"));
            e->setMsgSubType(rs.intForColumn("MsgSubType"));
            e->setUnReadMsgCount(rs.intForColumn("UnReadMsgCount"));
            e->setStatus(rs.intForColumn("Status"));
            e->setFromJID(rs.stringForColumn("FromJID").value_or(""));
            e->setFromName(rs.stringForColumn("FromName").value_or(""));
            // A key stored as NULL by an update arrives as "", while one stored by an insert
            // arrives as "0". Code that tests for a missing key has to know both forms.
            e->setMsgRecordID(rs.stringForColumn("MsgRecordID").value_or(""));
            e->setMsg(rs.stringForColumn("Msg").value_or(""));
            e->setMsgStamp(UTCToLocalDate(rs.stringForColumn("MsgStamp")));
            entries.push_back(std::move(e));
        }
    }
    // Dropping happens after the database has applied limit and offset, so a page can be shorter
    // than asked for. With a count of 20 and two groups without messages, 18 entries come back.
    // The next page still starts at offset 20, not 18, and a short page does not prove that the
    // list has ended.
    std::vector<std::shared_ptr<CEIMRecentMsg>> kept;
    for (auto& e : entries)
        if (attachLatest(*e, companyID, attach, w)) kept.push_back(std::move(e));
    return kept;
}

}  // namespace

// ---- writes ---------------------------------------------------------------------------------

// A new row's id is the connection's last insert id inside the same transaction.
std::int64_t CMobileDB::MU_RecentMsg_InsertData(const CEIMRecentMsg* entry)
{
    if (entry == nullptr) return 0;
    std::int64_t result = 0;
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        // The key is written to both MsgRecordID and RoomID. The failed-room update and the delete
        // that keeps certain rooms search by RoomID, so the two columns have to be set together.
        const std::string key = entry->MsgRecordID();
        const auto stamp = LocalDateToUTC(entry->MsgStamp());
        // An id below 1 marks an entry that has no row yet. With an id, the branch below updates
        // that row and leaves its kind unchanged, whatever MsgType the entry carries.
        if (entry->RecordID() < 1) {
            if (w.update(kRecentMsgInsert, {entry->MsgType(), entry->MsgSubType(), entry->UnReadMsgCount(), entry->Status(),
                                   orZero(entry->FromJID()), entry->FromName(), orZero(key), orZero(key), stamp,
                                   entry->Msg(), DBStoredTextOfNow()}))
                result = w.db().lastInsertRowId();
            return;
        }
        (void)w.update(kUpdateKeepKind, {entry->UnReadMsgCount(), entry->Status(), orNull(entry->FromJID()),
                                         entry->FromName(), orNull(key), orZero(key), stamp, entry->Msg(), DBStoredTextOfNow(),
                                         entry->RecordID()});
        // The entry's own id is the result even if no row has that id; the update then changes
        // nothing and inserts nothing.
        result = entry->RecordID();
    });
    // The id counts only once the transaction has committed. After a failure the caller gets 0 and
    // not the id of a row that does not exist.
    return committed ? result : 0;
}

// Ignores the entry's RecordID and does not hand back the id of the new row. An id held from an
// earlier read may be out of date after this call.
bool CMobileDB::MU_RecentMsg_ReplaceData(const CEIMRecentMsg* entry)
{
    if (entry == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        const std::string key = orZero(entry->MsgRecordID());
        (void)w.update(kRecentMsgReplace, {entry->MsgType(), entry->MsgSubType(), entry->UnReadMsgCount(), entry->Status(),
                                  orZero(entry->FromJID()), entry->FromName(), key, key,
                                  LocalDateToUTC(entry->MsgStamp()), entry->Msg(), DBStoredTextOfNow()});
    });
}

// Writes all columns of the entry including its kind, unlike the update inside the insert method.
// The row is found by RecordID alone, so an entry that was never stored matches nothing.
bool CMobileDB::MU_RecentMsg_UpdateData(const CEIMRecentMsg* entry)
{
    if (entry == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        const std::string key = entry->MsgRecordID();
        (void)w.update(kUpdateAll, {entry->MsgType(), entry->MsgSubType(), entry->UnReadMsgCount(), entry->Status(),
                                    orNull(entry->FromJID()), entry->FromName(), orNull(key), orZero(key),
                                    LocalDateToUTC(entry->MsgStamp()), entry->Msg(), DBStoredTextOfNow(), entry->RecordID()});
    });
}

bool CMobileDB::MU_RecentMsg_UpdateDataWithoutMsg(const CEIMRecentMsg* entry)
{
    if (entry == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        const std::string key = entry->MsgRecordID();
        // Taken once so that MsgStamp and MTime get exactly the same text. The entry's own
        // MsgStamp is ignored: the row is dated now, which moves it up in lists sorted by stamp.
        const std::string now = DBStoredTextOfNow();
        (void)w.update(kUpdateWithoutMsg, {entry->UnReadMsgCount(), entry->Status(), orNull(entry->FromJID()),
                                           entry->FromName(), orNull(key), orZero(key), now, now, entry->RecordID()});
    });
}

bool CMobileDB::MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(std::int32_t count, std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateUnread, {count, recordID}); });
}

bool CMobileDB::MU_RecentMsg_UpdateStatuswithRecordID(std::int32_t status, std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kRecentMsgUpdateStatus, {status, recordID}); });
}

// Changes all rows that have the old status, across all kinds and conversations.
bool CMobileDB::MU_RecentMsg_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kRecentMsgUpdateStatusByStatus, {status, oldStatus}); });
}

// The record id comes first in the parameters but second in the statement, so the values are bound
// in the opposite order.
bool CMobileDB::MU_RecentMsg_UpdateFlagWithRecordIDflag(std::int64_t recordID, std::int32_t flag)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateFlag, {flag, recordID}); });
}

// Single chats are found by FromJID and rooms, in the next method, by RoomID. An absent id binds
// as NULL and matches no row.
bool CMobileDB::MU_RecentMsg_UpdateDataIfSendSucMsgFailed(const std::optional<std::string>& jid)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSucFailed, {jid}); });
}

bool CMobileDB::MU_RecentMsg_UpdateDataIfSendMucMsgFailed(const std::optional<std::string>& roomID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMucFailed, {roomID}); });
}

// Deletes only the list row; the statement does not touch the messages of the conversation.
bool CMobileDB::MU_RecentMsg_DeleteData(std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kRecentMsgDeleteByID, {recordID}); });
}

// The key is compared with "=", so a row whose key was set to NULL by an update cannot be removed
// this way, only by its RecordID.
bool CMobileDB::MU_RecentMsg_DeleteDatamsgRecordID(std::int32_t msgType, const std::optional<std::string>& key)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kDeleteByKey, {msgType, key}); });
}

// The kept room ids go through the connection's temporary id list (any number of them): rows of
// every kind whose RoomID is none of them go.
bool CMobileDB::MU_RecentMsg_DeleteExcluede(const std::optional<std::string>& roomIDs)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // An absent list keeps nothing and empties the whole table. Callers must not pass it to
        // mean "no change".
        if (!roomIDs) {
            (void)w.update(kRecentMsgDeleteAll);
            return;
        }
        // The delete depends on the list having been filled. "not in" an empty list is true for
        // each row, so running it after a failed fill would clear the table. The writes above
        // store "0" and not NULL in RoomID, which matters too: with a filled list, a NULL would
        // make the test unknown and the row would stay.
        if (w.fillIDList(dbrow::splitAll(*roomIDs)))
            (void)w.update("delete from MU_RecentMsg where RoomID not in (select ID from temp.kv_id_list)");
    });
}

// ---- reads ----------------------------------------------------------------------------------

std::int32_t CMobileDB::MU_RecentMsg_SumUnReadCount()
{
    // Zero is returned when nothing is unread and also when the read fails.
    std::int32_t sum = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kRecentMsgSumUnread);
        if (rs.next()) sum = rs.intForColumnIndex(0);
    });
    return sum;
}

// Flag -1 and kind 0 each mean "any": the four combinations have their own statement.
bool CMobileDB::MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(
    std::vector<std::shared_ptr<CEIMRecentMsg>>* list, std::int32_t count, std::int32_t offset, std::int32_t visibleFlag,
    std::int32_t msgType, const std::optional<std::string>& companyID)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        std::vector<std::shared_ptr<CEIMRecentMsg>> page;
        // Order matters in this chain. The second branch is reached only with a real kind, and the
        // last two only with a real flag. For example, flag 1 and kind 0 fall through to the last
        // statement, which filters on the flag alone.
        if (visibleFlag == -1 && msgType == 0)
            page = readEntries(w, kPageAny, {offset, count}, companyID, Attach::All);
        else if (visibleFlag == -1)
            page = readEntries(w, kPageKind, {msgType, offset, count}, companyID, Attach::All);
        else if (msgType != 0)
            page = readEntries(w, kPageFlagKind, {visibleFlag, msgType, offset, count}, companyID, Attach::All);
        else
            page = readEntries(w, kPageFlag, {visibleFlag, offset, count}, companyID, Attach::All);
        // The page is added behind what the list already holds, so a caller can collect several
        // pages in one list and must clear it for a fresh read.
        list->insert(list->end(), page.begin(), page.end());
    });
}

std::shared_ptr<CEIMRecentMsg> CMobileDB::MU_RecentMsg_QueryDataWithRecordIDwithLocCompanyID(
    std::int64_t recordID, const std::optional<std::string>& companyID)
{
    std::shared_ptr<CEIMRecentMsg> entry;
    // A row may have been found before a later step failed, so the entry is handed out only if the
    // whole unit of work reports success.
    const bool ok = inDatabase(DBFile::User, [&](DBWork& w) {
        auto found = readEntries(w, kRecentMsgSelectByID, {recordID}, companyID, Attach::SingleRow);
        if (!found.empty()) entry = found.front();
    });
    return ok ? entry : nullptr;
}

std::shared_ptr<CEIMRecentMsg> CMobileDB::MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(
    std::int32_t msgType, const std::optional<std::string>& key, const std::optional<std::string>& companyID)
{
    std::shared_ptr<CEIMRecentMsg> entry;
    // An entry whose latest message could not be read is not handed out as whole.
    const bool ok = inTransaction(DBFile::User, [&](DBWork& w) {
        // Searches by kind and key together, since the same key text could appear under two kinds.
        auto found = readEntries(w, kSelectByKey, {msgType, key}, companyID, Attach::SingleRow);
        if (!found.empty()) entry = found.front();
    });
    return ok ? entry : nullptr;
}

bool CMobileDB::MU_RecentMsg_QueryBrtMsgcountLimitoffsetwithLocCompanyID(std::vector<std::shared_ptr<CEIMRecentMsg>>* list,
                                                                         std::int32_t count, std::int32_t offset,
                                                                         const std::optional<std::string>& companyID)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        // Selects rows with MsgType 2 and MsgSubType 2, whatever the method's name suggests.
        // SingleRow drops no entry, so here the page length matches the number of rows read.
        auto page = readEntries(w, kSelectRoomLive, {offset, count}, companyID, Attach::SingleRow);
        list->insert(list->end(), page.begin(), page.end());
    });
}

std::int32_t CMobileDB::MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(std::int32_t msgType,
                                                                         const std::optional<std::string>& key)
{
    // Minus one means that there is no such row or that the read failed. The paged read takes -1
    // as "any flag", so this result should be checked before it is passed on as a filter.
    std::int32_t flag = -1;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectFlag, {msgType, key});
        if (rs.next()) flag = rs.intForColumnIndex(0);
    });
    return flag;
}
