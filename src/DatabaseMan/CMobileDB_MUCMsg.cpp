// Room messages (MU_MUCMsg) and the lookups of the message index (MU_MsgIndex).
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"

namespace {

// Keeps room messages and the latest-message fields of their room's row in step, and reads both
// messages and index entries back as objects. The main path is MU_MUCMsg_InsertDatawithStatus: the
// direction and RecordID decide between a new row and a rewrite, and the room's row follows in the
// same transaction. The other writes leave MU_MUCRoom alone and, but for one that also resets a
// recent entry, are single statements run by mucMsgUpdateOnce. Reads fill local variables or the
// caller's list inside inDatabase, so the work must finish before the method returns.
constexpr std::string_view kMUCMsgMsgTable = "MU_MUCMsg";

constexpr std::string_view kSelectIndexStatus = "select Status from MU_MsgIndex where Mid=?";
// Selects entries of MsgType 4, and of MsgType 3 just those with subtype 10 or 14. The brackets
// matter, since without them the subtypes would be matched for other types too.
constexpr std::string_view kSelectSysIndex =
    "select * from MU_MsgIndex where MsgType = 4 or (MsgType = 3 and (MsgSubType = 10 or MsgSubType = 14)) "
    "order by MTime desc limit ?, ?";
constexpr std::string_view kMUCMsgInsertMsg =
    "insert into MU_MUCMsg(RoomID, Type, Status, MsgID, FromUID, FromName, Stamp, Face, MTime, Msg) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Has the same ten columns in the same order as the insert, with RecordID added last for the where
// clause. Keep the two lists in step, because the values are bound by position.
constexpr std::string_view kRewriteMsg =
    "update MU_MUCMsg set RoomID = ?, Type = ?, Status = ?, MsgID = ?, FromUID = ?, FromName = ?, Stamp = ?, "
    "Face = ?, MTime = ?, Msg = ? where RecordID = ?";
constexpr std::string_view kSetRoomStamp = "update MU_MUCRoom set MsgStamp = ? where RoomID = ?";
constexpr std::string_view kSetRoomMsgID = "update MU_MUCRoom set MsgID = ? where RoomID = ?";
constexpr std::string_view kMUCMsgSetMsgID = "update MU_MUCMsg set MsgID = ? where RecordID = ?";
constexpr std::string_view kMUCMsgSetStatus = "update MU_MUCMsg set Status = ? where RecordID = ?";
constexpr std::string_view kMUCMsgMoveStatus = "update MU_MUCMsg set Status = ? where Status = ?";
constexpr std::string_view kMarkRoomRead = "update MU_MUCMsg set Status = 2 where RoomID = ? and Status = 1";
constexpr std::string_view kZeroRecentUnread = "update MU_RecentMsg set UnReadMsgCount = 0 where RecordID = ?";
constexpr std::string_view kCountUnreadOfRoom = "select count(Status) from MU_MUCMsg where Status = 1 and RoomID = ?";
constexpr std::string_view kMUCMsgCountUnread = "select count(Status) from MU_MUCMsg where Status = 1";
constexpr std::string_view kMUCMsgSelectMsgID = "select MsgID from MU_MUCMsg where MsgID = ?";
// Both a null and an empty MsgID count as missing, because an object without an id writes an empty
// string.
constexpr std::string_view kSelectOwnWithoutID =
    "select RecordID from MU_MUCMsg where RoomID = ? and Type = 1 and (MsgID is null or MsgID = '') and Msg = ? "
    "order by RecordID";
// Uses MTime, the time of the last write here, and not Stamp. The aggregate folds the room into
// one row, and SQLite takes MsgID from the row with the greatest MTime.
constexpr std::string_view kSelectLatestID =
    "select MsgID, MTime=max(MTime) from MU_MUCMsg where RoomID = ? and Status != 5";
constexpr std::string_view kSelectLastMsg =
    "select * from MU_MUCMsg where RoomID = ? order by Stamp desc, RecordID desc limit 1";
constexpr std::string_view kSelectRoomMsgs = "select * from MU_MUCMsg where RoomID = ?";
// The page is cut by Stamp in the innermost select, offset before count; the outer selects just
// reorder those rows.
constexpr std::string_view kMUCMsgSelectPage =
    "select * from (select * from (select * from MU_MUCMsg where RoomID = ? order by Stamp desc limit ?, ?) "
    "order by recordID desc) order by Stamp desc";
constexpr std::string_view kMUCMsgDeleteMsg = "delete from MU_MUCMsg where RecordID = ?";
constexpr std::string_view kDeleteRoomMsgs = "delete from MU_MUCMsg where RoomID = ?";
constexpr std::string_view kDeleteAllMsgs = "delete from MU_MUCMsg";

// Directions: 1 sent by this user, 2 to 6 received.
constexpr std::int32_t kSent = 1;
// Of the received directions, this one also moves the room's MsgID; 3 to 6 move just its MsgStamp.
constexpr std::int32_t kReceivedLive = 2;
constexpr std::int32_t kReceivedLast = 6;

// Expects rs to stand on a row. Null text becomes an empty string, and the Type column, which
// holds the direction, goes into MsgSubType.
std::shared_ptr<CEIMMUCMsg> mucMsgReadMsg(const DBResultSet& rs)
{
    auto m = std::make_shared<CEIMMUCMsg>();
    m->setRecordID(rs.intForColumn("RecordID"));
    m->setRoomID(rs.stringForColumn("RoomID").value_or(""));
    m->setMsgSubType(rs.intForColumn("Type"));
    m->setStatus(rs.intForColumn("Status"));
    m->setMsgID(rs.stringForColumn("MsgID").value_or(""));
    m->setFromUID(rs.stringForColumn("FromUID").value_or(""));
    m->setFromName(rs.stringForColumn("FromName").value_or(""));
    m->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    m->setFace(rs.intForColumn("Face"));
    m->setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
    m->setMsg(rs.stringForColumn("Msg").value_or(""));
    return m;
}

// Takes open work instead of starting its own, so the insert can call it inside its transaction
// and see the row it has just written. With no counted message in the room the aggregate row has a
// null MsgID, and the result is nullopt.
std::optional<std::string> latestMsgID(DBWork& w, const std::optional<std::string>& roomID)
{
    DBResultSet rs = w.query(kSelectLatestID, {roomID});
    if (!rs.next()) return std::nullopt;
    return rs.stringForColumn("MsgID");
}

// Returns 1 or 0 from what inTransaction gives back; whether the statement matched a row is not
// reported.
std::int32_t mucMsgUpdateOnce(CMobileDB& db, std::string_view sql, std::initializer_list<DBValue> args)
{
    return db.inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(sql, args); }) ? 1 : 0;
}

}  // namespace

// The result is 1 even when the id is unknown; attr.exists carries the answer. Without a match
// attr is left untouched, so the caller must pass one whose exists is false.
std::int32_t CMobileDB::MU_MsgIndex_QueryAttrattr(const std::optional<std::string>& msgID, T_MU_MsgIndexAttr& attr)
{
    if (!msgID) return 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectIndexStatus, {msgID});
        if (rs.next()) {
            attr.status = rs.intForColumnIndex(0);
            attr.exists = true;
        }
    });
    return 1;
}

// Appends entries to list by latest MTime, without clearing it. The return value is 1 in each
// case.
std::int32_t CMobileDB::MU_MsgIndex_QuerySysDatacountLimitoffset(std::vector<std::shared_ptr<CEIMSysMsg>>& list,
                                                                std::int32_t count, std::int32_t offset)
{
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // The statement has the form "limit offset, count", so the two values are bound in the
        // reverse of the parameter order.
        DBResultSet rs = w.query(kSelectSysIndex, {offset, count});
        while (rs.next()) {
            auto m = std::make_shared<CEIMSysMsg>();
            m->setRecordID(rs.intForColumn("RecordID"));
            m->setSysMsgType(rs.intForColumn("MsgType"));
            m->setMsgSubType(rs.intForColumn("MsgSubType"));
            m->setMid(rs.stringForColumn("Mid").value_or(""));
            m->setStatus(rs.intForColumn("Status"));
            m->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
            m->setSubject(rs.stringForColumn("Subject").value_or(""));
            m->setMsg(rs.stringForColumn("Msg").value_or(""));
            list.push_back(std::move(m));
        }
    });
    return 1;
}

// Returns the RecordID of the row written, or -1 when nothing was stored. The status argument is
// what goes into the row, not the Status of the object. Example: direction 1 with RecordID 0
// inserts a row, say 57; when the message comes again with RecordID 57, that row is rewritten and
// 57 is returned. Direction 3 inserts whatever RecordID the object has, and direction 0 or 7
// stores nothing.
std::int32_t CMobileDB::MU_MUCMsg_InsertDatawithStatus(const std::shared_ptr<CEIMMUCMsg>& msg, std::int32_t status)
{
    if (!msg) return -1;
    const CEIMMUCMsg& m = *msg;
    const std::int32_t direction = m.MsgSubType();
    const auto stamp = LocalDateToUTC(m.Stamp());
    const std::string now = DBStoredTextOfInstant(ns::Date::now());
    std::int32_t result = -1;
    // One unit: the message and its room's latest-message time and id move together, and a
    // message that is not stored leaves the room as it was.
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        const bool received = direction >= kReceivedLive && direction <= kReceivedLast;
        if (received || (direction == kSent && m.RecordID() == 0)) {
            if (!w.update(kMUCMsgInsertMsg, {m.RoomID(), direction, status, m.MsgID(), m.FromUID(), m.FromName(), stamp,
                                       m.Face(), now, m.Msg()}))
                return;
            // Read back before the commit, so that it belongs to the row inserted above.
            result = MU_MaxIdentityIDPrivatewith(std::string(kMUCMsgMsgTable), w.db());
        } else if (direction == kSent) {
            if (!w.update(kRewriteMsg, {m.RoomID(), direction, status, m.MsgID(), m.FromUID(), m.FromName(), stamp,
                                        m.Face(), now, m.Msg(), m.RecordID()}))
                return;
            result = m.RecordID();
        } else {
            return;
        }
        (void)w.update(kSetRoomStamp, {stamp, m.RoomID()});
        // Runs after the message is written, since latestMsgID has to see it. The id is looked up
        // again rather than copied from the message because rows with Status 5 do not count: a
        // message stored with that status leaves an earlier one as the latest.
        if (direction == kSent || direction == kReceivedLive)
            (void)w.update(kSetRoomMsgID, {latestMsgID(w, m.RoomID()), m.RoomID()});
    });
    return committed ? result : -1;
}

// Rewrites the row with Status 1 and with the present moment as both Stamp and MTime; the object's
// own Status and Stamp are not used. The room's row does not change.
std::int32_t CMobileDB::MU_MUCMsg_UpdateData(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    if (!msg) return 0;
    const CEIMMUCMsg& m = *msg;
    const std::string now = DBStoredTextOfInstant(ns::Date::now());
    return mucMsgUpdateOnce(*this, kRewriteMsg, {m.RoomID(), m.MsgSubType(), 1, m.MsgID(), m.FromUID(), m.FromName(), now,
                                           m.Face(), now, m.Msg(), m.RecordID()});
}

std::int32_t CMobileDB::MU_MUCMsg_UpdateMsgID(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    if (!msg) return 0;
    return mucMsgUpdateOnce(*this, kMUCMsgSetMsgID, {msg->MsgID(), msg->RecordID()});
}

// Takes recordID before status, while the statement has them the other way round; both are plain
// integers, so the compiler would not notice a swap.
std::int32_t CMobileDB::MU_MUCMsg_UpdateStatusstatus(std::int32_t recordID, std::int32_t status)
{
    return mucMsgUpdateOnce(*this, kMUCMsgSetStatus, {status, recordID});
}

// The new status comes first and the one to look for second. Rows of all rooms are affected.
std::int32_t CMobileDB::MU_MUCMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return mucMsgUpdateOnce(*this, kMUCMsgMoveStatus, {status, oldStatus});
}

// Needs a room: an absent id returns 0 without touching the database.
std::int32_t CMobileDB::MU_MUCMsg_UpdateStatusToReaded(const std::optional<std::string>& roomID)
{
    if (!roomID) return 0;
    return mucMsgUpdateOnce(*this, kMarkRoomRead, {roomID});
}

std::int32_t CMobileDB::MU_MUCMsg_UpdateStatusToReadedWithRoomID(const std::optional<std::string>& roomID)
{
    return MU_MUCMsg_UpdateStatusToReaded(roomID);
}

// Marks the room's messages read and zeroes the counter of its recent entry in one transaction, so
// the two figures cannot drift apart. An absent roomID is not rejected here: it matches no
// message, and the recent entry is still reset.
std::int32_t CMobileDB::updateMUCMsgAndRecntMsgSetUnReadCountToZerowithRecentMsgRecordID(
    const std::optional<std::string>& roomID, std::int32_t recentRecordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kMarkRoomRead, {roomID});
        (void)w.update(kZeroRecentUnread, {recentRecordID});
    }) ? 1 : 0;
}

// Without a room id the count covers all rooms. A read that does not run leaves it at 0.
std::int32_t CMobileDB::MU_MucMsg_SumUnReadCount(const std::optional<std::string>& roomID)
{
    std::int32_t count = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = roomID ? w.query(kCountUnreadOfRoom, {roomID}) : w.query(kMUCMsgCountUnread);
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

bool CMobileDB::MU_MUCMsg_QueryExistWithMsgID(const std::optional<std::string>& msgID)
{
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kMUCMsgSelectMsgID, {msgID}).next(); });
    return exists;
}

// Finds sent messages that have no MsgID by their exact text. Rows come in ascending RecordID, so
// when the same text was sent twice as rows 12 and 15 the result is 12, 15 and the caller can take
// the first.
std::vector<std::int32_t> CMobileDB::MU_MUCMsg_QueryOwnWithoutMsgID(const std::string& roomID, const std::string& text)
{
    std::vector<std::int32_t> rows;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectOwnWithoutID, {roomID, text});
        while (rs.next()) rows.push_back(rs.intForColumnIndex(0));
    });
    return rows;
}

std::optional<std::string> CMobileDB::MU_MUCMsg_QueryLatestDataForRoom(const std::optional<std::string>& roomID)
{
    std::optional<std::string> id;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { id = latestMsgID(w, roomID); });
    return id;
}

// Goes by Stamp, with the higher RecordID winning a tie, and includes rows with Status 5. It can
// therefore name another message than MU_MUCMsg_QueryLatestDataForRoom, which goes by MTime.
std::shared_ptr<CEIMMUCMsg> CMobileDB::MU_MUCMsg_QueryLastMsgWithRoomID(const std::optional<std::string>& roomID)
{
    if (!roomID) return nullptr;
    std::shared_ptr<CEIMMUCMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectLastMsg, {roomID});
        if (rs.next()) msg = mucMsgReadMsg(rs);
    });
    return msg;
}

// Appends the whole room without paging. The statement has no order by, so callers must not rely
// on the order of the rows.
void CMobileDB::MU_MUCMsg_QueryDataroomID(std::vector<std::shared_ptr<CEIMMUCMsg>>& list,
                                          const std::optional<std::string>& roomID)
{
    if (!roomID) return;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectRoomMsgs, {roomID});
        while (rs.next()) list.push_back(mucMsgReadMsg(rs));
    });
}

// Here count and offset come as separate numbers and are bound offset first. An empty page still
// returns 1; 0 means that no room id was given.
std::int32_t CMobileDB::MU_MUCMsg_QueryDataroomIDcountLimitoffsetinterval(
    std::vector<std::shared_ptr<CEIMMUCMsg>>& list, const std::optional<std::string>& roomID, std::int32_t count,
    std::int32_t offset, double interval)
{
    if (!roomID) return 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kMUCMsgSelectPage, {roomID, offset, count});
        while (rs.next()) {
            dbrow::prependWithDispTime(list, mucMsgReadMsg(rs), interval);
        }
    });
    return 1;
}

std::int32_t CMobileDB::MU_MUCMsg_DeleteWithRecordID(std::int32_t recordID)
{
    return mucMsgUpdateOnce(*this, kMUCMsgDeleteMsg, {recordID});
}

// An absent room id deletes the messages of all rooms, unlike the methods above that then return
// 0. Check the id before calling when one room is meant.
std::int32_t CMobileDB::MU_MUCMsg_DeleteData(const std::optional<std::string>& roomID)
{
    if (roomID) return mucMsgUpdateOnce(*this, kDeleteRoomMsgs, {roomID});
    return mucMsgUpdateOnce(*this, kDeleteAllMsgs, {});
}
