// Messages of the user-defined chat groups (MU_KVGroupMsg) and the notices about groups
// (MU_KVGroupNotificationMsg).
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"

namespace {

// Turns message and notice objects into rows of the user database and back, with the SQL kept in
// constants ahead of the code. Updates of one statement go through kvGroupMsgUpdateOnce and counts
// through kvGroupMsgCountOf. The inserts, and the delete that reports how many notices are left,
// use inAtomicTransaction, because a second query there has to see the state the write has just
// made. Stamps go in through LocalDateToUTC and come out through UTCToLocalDate, so both sides
// must change together. In both tables the unread counts look for Status 1.
constexpr std::string_view kKVGroupMsgMsgTable = "MU_KVGroupMsg";
constexpr std::string_view kNoticeTable = "MU_KVGroupNotificationMsg";
// Given to the object by readNotice and not stored, since the MsgType column of a notice row holds
// the subtype.
constexpr std::int32_t kNoticeMsgType = 7;

// With replace, a row that clashes on a unique key is deleted and a new one inserted, so columns
// missing from the list would not carry over from the old row.
constexpr std::string_view kKVGroupMsgInsertMsg =
    "replace into MU_KVGroupMsg(GroupID, Type, Status, MsgID, FromJID, FromName, Face, Font, Stamp, MTime, Msg) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kSetOutcome =
    "update MU_KVGroupMsg set Status = ?, MsgID = ?, Stamp = ? where RecordID = ?";
constexpr std::string_view kKVGroupMsgMoveStatus = "update MU_KVGroupMsg set Status = ? where Status = ?";
// Moves Status 1 to 2, which takes the rows out of both unread counts; rows in another status stay
// as they are.
constexpr std::string_view kMarkRead = "update MU_KVGroupMsg set Status = 2 where GroupID = ? and Status = 1";
constexpr std::string_view kCountUnreadOfGroup =
    "select count(Status) from MU_KVGroupMsg where Status = 1 and GroupID = ?";
constexpr std::string_view kKVGroupMsgCountUnread = "select count(Status) from MU_KVGroupMsg where Status = 1";
constexpr std::string_view kKVGroupMsgSelectMsgID = "select MsgID from MU_KVGroupMsg where MsgID = ?";
// Without a group by, the aggregate folds the group into one row, and SQLite takes the bare MsgID
// from the row holding the greatest Stamp. Rows with Status 5 have no part in it. A group with no
// matching rows still yields one row, with a null MsgID.
constexpr std::string_view kSelectLastID =
    "select MsgID, Stamp=max(Stamp) from MU_KVGroupMsg where GroupID = ? and Status != 5";
constexpr std::string_view kKVGroupMsgSelectLatest =
    "select * from MU_KVGroupMsg where GroupID = ? and Face != 7 order by Stamp desc, RecordID desc limit 1";
// The innermost select picks the page by Stamp, and the outer two only reorder the rows picked.
// The limit takes the offset first and the count second: 20, 10 skips the 20 newest messages and
// returns the next 10.
constexpr std::string_view kKVGroupMsgSelectPage =
    "select * from (select * from (select * from MU_KVGroupMsg where GroupID = ? order by Stamp desc limit ?, ?) "
    "order by recordID desc) order by Stamp desc";
constexpr std::string_view kKVGroupMsgDeleteMsg = "delete from MU_KVGroupMsg where RecordID = ?";
constexpr std::string_view kClearMsgs = "delete from MU_KVGroupMsg";
constexpr std::string_view kInsertNotice =
    "replace into MU_KVGroupNotificationMsg(GroupID, Mid, ProcessStatus, MsgType, Status, FromJID, FromName, Msg, "
    "Stamp, MTime) values(?,?,?,?,?,?,?,?,?,?)";
constexpr std::string_view kSelectMid = "select Mid from MU_KVGroupNotificationMsg where Mid = ?";
constexpr std::string_view kSetProcess = "update MU_KVGroupNotificationMsg set ProcessStatus = ? where RecordID = ?";
constexpr std::string_view kSetGroupProcess =
    "update MU_KVGroupNotificationMsg set ProcessStatus = ? where GroupID = ? and MsgType = ?";
constexpr std::string_view kSetNoticeStatus = "update MU_KVGroupNotificationMsg set Status = ? where RecordID = ?";
constexpr std::string_view kSetNoticeStamp = "update MU_KVGroupNotificationMsg set Stamp = ? where Mid = ?";
constexpr std::string_view kCountUnreadNotices = "select count(Status) from MU_KVGroupNotificationMsg where Status = 1";
constexpr std::string_view kSelectNoticePage =
    "select * from MU_KVGroupNotificationMsg order by Stamp desc limit ?,?";
// Has no limit; MU_KVGroup_Notification_Msg_QueryLatestPrivate reads the first row and drops the
// rest.
constexpr std::string_view kSelectLatestNotice = "select * from MU_KVGroupNotificationMsg order by Stamp desc";
constexpr std::string_view kDeleteNotice = "delete from MU_KVGroupNotificationMsg where RecordID = ?";
constexpr std::string_view kCountNotices = "select count(*) as count from MU_KVGroupNotificationMsg";
constexpr std::string_view kClearNotices = "delete from MU_KVGroupNotificationMsg";

// Expects rs to stand on a row, so next() must have returned true. Null text columns become empty
// strings, which means the object cannot show whether a column was null or empty.
std::shared_ptr<CEIMKVGroupMsg> kvGroupMsgReadMsg(const DBResultSet& rs)
{
    auto m = std::make_shared<CEIMKVGroupMsg>();
    m->setRecordID(rs.intForColumn("RecordID"));
    m->setgroupID(rs.stringForColumn("GroupID").value_or(""));
    m->setMsgSubType(rs.intForColumn("Type"));
    m->setFromJID(rs.stringForColumn("FromJID").value_or(""));
    m->setFromName(rs.stringForColumn("FromName").value_or(""));
    m->setStatus(rs.intForColumn("Status"));
    m->setFace(rs.intForColumn("Face"));
    m->setMsg(rs.stringForColumn("Msg").value_or(""));
    m->setmsgID(rs.stringForColumn("MsgID").value_or(""));
    m->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    m->setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
    return m;
}

// Expects rs to stand on a row. With withProcess false the object keeps whatever processStatus it
// was constructed with, so callers of that path must not read it as the stored value.
std::shared_ptr<CEIMKVGroupNotificationMsg> readNotice(const DBResultSet& rs, bool withProcess)
{
    auto n = std::make_shared<CEIMKVGroupNotificationMsg>();
    n->setRecordID(rs.intForColumn("RecordID"));
    n->setgroupID(rs.stringForColumn("GroupID").value_or(""));
    n->setmid(rs.stringForColumn("Mid").value_or(""));
    n->setMsgType(kNoticeMsgType);
    // The column named MsgType is the object's subtype: the insert writes MsgSubType there, and
    // the update by group compares it with msgSubType. Reading it into MsgType would break that
    // round trip.
    n->setMsgSubType(rs.intForColumn("MsgType"));
    n->setStatus(rs.intForColumn("Status"));
    n->setfromJID(rs.stringForColumn("FromJID").value_or(""));
    n->setfromName(rs.stringForColumn("FromName").value_or(""));
    n->setMsg(rs.stringForColumn("Msg").value_or(""));
    n->setstamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    if (withProcess) n->setprocessStatus(rs.intForColumn("ProcessStatus"));
    return n;
}

// Runs one statement in its own transaction and gives 1 or 0 from what inTransaction returns. The
// result of the statement is not passed on, so 1 does not tell whether a row matched. The values
// in args live until the end of the caller's full expression, which covers the call; do not keep
// them for later work.
std::int32_t kvGroupMsgUpdateOnce(CMobileDB& db, std::string_view sql, std::initializer_list<DBValue> args)
{
    return db.inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(sql, args); }) ? 1 : 0;
}

// Reads the first column of the first row. The count stays 0 when there is no row or the work does
// not run, so a caller cannot tell a failed read from an empty result.
std::int32_t kvGroupMsgCountOf(CMobileDB& db, std::string_view sql, std::initializer_list<DBValue> args)
{
    std::int32_t count = 0;
    (void)db.inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(sql, args);
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

}  // namespace

// Returns the RecordID of the stored row, or -1 for a null message or a transaction that did not
// commit. Font is bound as null, and MTime is the moment of the call, whatever the object holds.
std::int32_t CMobileDB::MU_KVGroupMsg_InsertData(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return -1;
    const CEIMKVGroupMsg& m = *msg;
    std::int32_t id = -1;
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kKVGroupMsgInsertMsg, {m.groupID(), m.MsgSubType(), m.Status(), m.msgID(), m.FromJID(), m.FromName(),
                                    m.Face(), nullptr, LocalDateToUTC(m.Stamp()),
                                    DBStoredTextOfInstant(ns::Date::now()), m.Msg()});
        // Asked for inside the same transaction as the insert, so that a row added by a later
        // write is not taken for this one.
        id = MU_MaxIdentityIDPrivatewith(std::string(kKVGroupMsgMsgTable), w.db());
    });
    return committed ? id : -1;
}

// Finds the row by RecordID, so the object must already carry the id that the insert returned or a
// read filled in. Status, MsgID and Stamp are written together; the other columns keep their
// values.
std::int32_t CMobileDB::MU_KVGroupMsg_UpdateStatusAndMidForMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return 0;
    return kvGroupMsgUpdateOnce(*this, kSetOutcome, {msg->Status(), msg->msgID(), LocalDateToUTC(msg->Stamp()), msg->RecordID()});
}

// Works across all groups: with status 3 and oldStatus 0, each row at 0 goes to 3, whichever group
// it belongs to.
std::int32_t CMobileDB::MU_KVGroupMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return kvGroupMsgUpdateOnce(*this, kKVGroupMsgMoveStatus, {status, oldStatus});
}

std::int32_t CMobileDB::MU_KVGroupMsg_UpdateStatusToReadedWithGroupID(const std::optional<std::string>& groupID)
{
    if (!groupID) return 0;
    return kvGroupMsgUpdateOnce(*this, kMarkRead, {groupID});
}

// An absent groupID asks for the sum over all groups. An empty string is not the same: it counts
// rows whose GroupID is empty.
std::int32_t CMobileDB::MU_KVGroupMsg_SumUnReadCount(const std::optional<std::string>& groupID)
{
    if (groupID) return kvGroupMsgCountOf(*this, kCountUnreadOfGroup, {groupID});
    return kvGroupMsgCountOf(*this, kKVGroupMsgCountUnread, {});
}

// There is no check for an absent id: in SQL nothing equals null, so such a query finds no row and
// the answer is false.
bool CMobileDB::MU_KVGroupMsg_QueryMsgIsExistWithMsgID(const std::optional<std::string>& msgID)
{
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kKVGroupMsgSelectMsgID, {msgID}).next(); });
    return exists;
}

// Gives nullopt for an unknown group as well as for a group whose newest counted message has no
// MsgID yet, since the aggregate row then carries a null.
std::optional<std::string> CMobileDB::MU_KVGroupMsg_QueryLastMsgIDForGroupWithGID(
    const std::optional<std::string>& groupID)
{
    std::optional<std::string> id;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectLastID, {groupID});
        if (rs.next()) id = rs.stringForColumn("MsgID");
    });
    return id;
}

// Takes the message with the greatest Stamp, leaving out those with Face 7. RecordID settles ties:
// of rows 40 and 41 with an equal Stamp, 41 is returned. Null means no group id, no such message
// or a read that did not run.
std::shared_ptr<CEIMKVGroupMsg> CMobileDB::MU_KVGroupMsg_QueryLatestWithGroupID(const std::optional<std::string>& groupID)
{
    if (!groupID) return nullptr;
    std::shared_ptr<CEIMKVGroupMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kKVGroupMsgSelectLatest, {groupID});
        if (rs.next()) msg = kvGroupMsgReadMsg(rs);
    });
    return msg;
}

// The location of the range is the offset and its length the page size. Rows arrive with the
// newest Stamp first and are handed on one at a time together with interval. The result is 0 only
// for an absent group id; an empty page also returns 1, so look at the list.
std::int32_t CMobileDB::MU_KVGroupMsg_QueryDatagroupIDrangeinterval(std::vector<std::shared_ptr<CEIMKVGroupMsg>>& list,
                                                                   const std::optional<std::string>& groupID,
                                                                   Range range, double interval)
{
    if (!groupID) return 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kKVGroupMsgSelectPage, {groupID, range.location, range.length});
        while (rs.next()) {
            dbrow::prependWithDispTime(list, kvGroupMsgReadMsg(rs), interval);
        }
    });
    return 1;
}

std::int32_t CMobileDB::MU_KVGroupMsg_DeleteWithRecordID(std::int32_t recordID)
{
    return kvGroupMsgUpdateOnce(*this, kKVGroupMsgDeleteMsg, {recordID});
}

// Removes the messages of all groups; the notices are kept in their own table and have their own
// clear method.
std::int32_t CMobileDB::MU_KVGroupMsg_ClearData()
{
    return kvGroupMsgUpdateOnce(*this, kClearMsgs, {});
}

// Returns the RecordID of the new row. The result is -1 for a null notice, a refused row or a
// transaction that did not commit, because id is set only after the update has succeeded.
std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_InsertData(
    const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice) return -1;
    const CEIMKVGroupNotificationMsg& n = *notice;
    std::int32_t id = -1;
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        // A notice without an id is refused by the table; it is not stored.
        const std::optional<std::string> mid = n.mid().empty() ? std::nullopt : std::optional<std::string>(n.mid());
        if (!w.update(kInsertNotice, {n.groupID(), mid, n.processStatus(), n.MsgSubType(), n.Status(), n.fromJID(),
                                      n.fromName(), n.Msg(), LocalDateToUTC(n.stamp()),
                                      DBStoredTextOfInstant(ns::Date::now())}))
            return;
        id = MU_MaxIdentityIDPrivatewith(std::string(kNoticeTable), w.db());
    });
    return committed ? id : -1;
}

bool CMobileDB::MU_KVGroup_Notification_Msg_QueryMsgIsExistWithMid(const std::optional<std::string>& mid)
{
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kSelectMid, {mid}).next(); });
    return exists;
}

std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(std::int32_t processStatus,
                                                                                   std::int32_t recordID)
{
    return kvGroupMsgUpdateOnce(*this, kSetProcess, {processStatus, recordID});
}

// Touches all notices of the group with that subtype, not just one, so several pending notices of
// the same kind change together.
std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(
    std::int32_t processStatus, const std::optional<std::string>& groupID, std::int32_t msgSubType)
{
    return kvGroupMsgUpdateOnce(*this, kSetGroupProcess, {processStatus, groupID, msgSubType});
}

std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_UpdateStatusforRecordID(std::int32_t status, std::int32_t recordID)
{
    return kvGroupMsgUpdateOnce(*this, kSetNoticeStatus, {status, recordID});
}

// Finds the notice by Mid rather than RecordID. The stamp is converted to the stored UTC form
// first, as the listings sort on that column.
std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_UpdateStampwithMid(const std::optional<ns::Date>& stamp,
                                                                      const std::optional<std::string>& mid)
{
    return kvGroupMsgUpdateOnce(*this, kSetNoticeStamp, {LocalDateToUTC(stamp), mid});
}

std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_SumUnReadCount()
{
    return kvGroupMsgCountOf(*this, kCountUnreadNotices, {});
}

// Appends to list, newest Stamp first, without clearing what the caller already has there. The
// result is 1 in each case, so an empty page shows only in the size of the list.
std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_QueryDatarange(
    std::vector<std::shared_ptr<CEIMKVGroupNotificationMsg>>& list, Range range)
{
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectNoticePage, {range.location, range.length});
        while (rs.next()) list.push_back(readNotice(rs, true));
    });
    return 1;
}

// Runs on the work the caller has open and starts none of its own, so it can be one step of a
// larger unit. The notice comes without its ProcessStatus.
std::shared_ptr<CEIMKVGroupNotificationMsg> CMobileDB::MU_KVGroup_Notification_Msg_QueryLatestPrivate(DBWork& work)
{
    DBResultSet rs = work.query(kSelectLatestNotice);
    if (!rs.next()) return nullptr;
    return readNotice(rs, false);
}

// Returns how many notices remain: with three stored, deleting one gives 2, and deleting an
// unknown RecordID gives 3. Deleting the last gives 0, and -1 means that the transaction did not
// commit.
std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_DeleteWithRecordID(std::int32_t recordID)
{
    std::int32_t left = -1;
    // One unit: the count is of the table right after this delete.
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeleteNotice, {recordID});
        DBResultSet rs = w.query(kCountNotices);
        if (rs.next()) left = rs.intForColumn("count");
    });
    return committed ? left : -1;
}

std::int32_t CMobileDB::MU_KVGroup_Notification_Msg_ClearData()
{
    return kvGroupMsgUpdateOnce(*this, kClearNotices, {});
}
