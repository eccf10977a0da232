// Single-chat messages (MU_SUCMsg): storing by direction, paging a conversation, counting,
// marking read and deleting; the latest message of one peer and of every peer.
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMSUCMsg.h"

namespace {

// Insert and replace share one column order, but the rewrite statement below has its own: MsgID
// comes second, and MTime stands before Msg. A list of values cannot be moved from one to the
// other unchanged.
constexpr std::string_view kSUCMsgInsert =
    "insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
    "values(?, ?, ?,?, ?, ?, ?, ?, ?)";
// SQLite's replace removes a row that clashes on a unique constraint before it inserts, so the
// surviving row has a new RecordID.
constexpr std::string_view kSUCMsgReplace =
    "replace into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
    "values(?, ?, ?,?, ?, ?, ?, ?, ?)";
constexpr std::string_view kSUCMsgRewrite =
    "update MU_SUCMsg set Type = ?, MsgID = ?, Status = ?, UserJID = ?, UserName = ?, Stamp = ?, Face = ?, "
    "MTime = ?, Msg = ? where RecordID = ?";
constexpr std::string_view kSUCMsgSelectByID = "select * from MU_SUCMsg where RecordID=?";
// The newest row of a peer; the first row is all that is read, so the limit changes no result.
constexpr std::string_view kSUCMsgSelectLatest = "select * from MU_SUCMsg where UserJID = ? order by RecordID desc limit 1";
// The inner query counts back from the newest row and the outer one turns the page round to oldest
// first. For a peer with ids 1 to 10 and a count of 3, offset 0 gives 8, 9, 10 and offset 3 gives
// 5, 6, 7.
constexpr std::string_view kSUCMsgSelectPage =
    "select * from (select * from MU_SUCMsg where UserJID = ? order by recordID desc limit ?, ?) "
    "order by recordID ASC";
// "Last" goes by record id, so it is the message stored last, which need not be the one with the
// latest Stamp.
constexpr std::string_view kSelectLastRecv =
    "select MsgID from MU_SUCMsg where Type = 2 or Type = 3 order by recordID desc limit 1";
constexpr std::string_view kSelectIDByMsgID = "select recordID from mu_sucmsg  where msgid = ?";
constexpr std::string_view kCountPeer = "select count(*) from MU_SUCMsg where UserJID = ?";
constexpr std::string_view kCountPeerBelow = "select count(*) from MU_SUCMsg where UserJID = ? and RecordID < ?";
constexpr std::string_view kSUCMsgUpdateStatusByID = "update MU_SUCMsg set Status = ? where RecordID = ?";
constexpr std::string_view kSUCMsgUpdateStatusByStatus = "update MU_SUCMsg set Status = ? where Status = ?";
// Only rows with status 1 move to 2; a message in any other state keeps it. The unread counts
// below test for the same status 1, so they drop to zero for this peer.
constexpr std::string_view kMarkPeerRead = "update MU_SUCMsg set Status = 2 where UserJID = ? and Status = 1";
// Matches MsgRecordID without looking at MsgType, so an entry of any kind with this key has its
// counter reset.
constexpr std::string_view kRecentZeroUnread = "update MU_RecentMsg set UnReadMsgCount = 0 where MsgRecordID = ?";
// The peer is bound, never written into the statement's text.
constexpr std::string_view kSumUnreadAll = "select count(Status) from MU_SUCMsg where Status = 1";
constexpr std::string_view kSumUnreadPeer = "select count(Status) from MU_SUCMsg where Status = 1 and UserJID = ?";
constexpr std::string_view kSUCMsgDeleteByID = "delete from MU_SUCMsg where RecordID = ?";
constexpr std::string_view kDeletePeer = "delete from MU_SUCMsg where UserJID = ?";
constexpr std::string_view kSUCMsgDeleteAll = "delete from MU_SUCMsg";
// The newest row of each peer: max(RecordID) per peer (a well-defined aggregate), newest
// written peer first.
constexpr std::string_view kSelectLatestPerPeer =
    "select s.* from MU_SUCMsg s join (select max(RecordID) as rid from MU_SUCMsg group by UserJID) m "
    "on s.RecordID = m.rid order by s.MTime desc, s.RecordID desc limit ?, ?";


// Fills a message from a row. The peer is kept in FromJID in both directions; FromUID is the
// part of it before "@". The paged read leaves Mid out.
void sucMsgFillFromRow(CEIMSUCMsg& msg, const DBResultSet& rs, bool withMid)
{
    msg.setRecordID(rs.intForColumn("RecordID"));
    msg.setMsgSubType(rs.intForColumn("Type"));
    // Without the flag, the message's Mid is left as it was, which for a newly made message means
    // its initial value. Code that needs the Mid has to use a read that passes true.
    if (withMid) msg.setMid(rs.stringForColumn("MsgID").value_or(""));
    msg.setStatus(rs.intForColumn("Status"));
    const auto jid = rs.stringForColumn("UserJID");
    // The peer stands here for sent messages as well, so FromJID does not tell who wrote the
    // message. The direction is in MsgSubType.
    msg.setFromJID(jid.value_or(""));
    msg.setFromUID(CMobileDB::UIDFromJID(jid).value_or(""));
    msg.setFromName(rs.stringForColumn("UserName").value_or(""));
    msg.setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    msg.setFace(rs.intForColumn("Face"));
    msg.setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
    msg.setMsg(rs.stringForColumn("Msg").value_or(""));
}

std::shared_ptr<CEIMSUCMsg> sucMsgMessageFromRow(const DBResultSet& rs, bool withMid)
{
    auto msg = std::make_shared<CEIMSUCMsg>();
    sucMsgFillFromRow(*msg, rs, withMid);
    return msg;
}

}  // namespace

// Stores by direction. The new row's id comes from the connection right after the insert in
// the same transaction, so it is the id of the row this call wrote, whatever other rows exist.
std::int64_t CMobileDB::MU_SUCMsg_InsertDatawithStatus(const CEIMSUCMsg* msg, std::int32_t status)
{
    // The result has three ranges: a positive row id on success, 0 for a null message or a failed
    // transaction, and -1 for a direction that is not supported.
    if (msg == nullptr) return 0;
    const std::int32_t direction = msg->MsgSubType();
    // Only a sent message that already has a row is written over, as when it is sent again. A
    // received or offline message takes the insert or replace path even if it carries a record id.
    const bool rewrite = direction == kMsgSubTypeSent && msg->RecordID() != 0;
    // Refused before the transaction starts, so an unsupported direction leaves the database
    // untouched.
    if (direction != kMsgSubTypeSent && direction != kMsgSubTypeReceived && direction != kMsgSubTypeOffline) return -1;
    std::int64_t result = 0;
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        const auto stamp = LocalDateToUTC(msg->Stamp());
        // The status comes from the parameter in both paths, and the message's own Status is
        // ignored. MTime becomes the present time, so a rewritten message counts as freshly
        // written in the list of all peers.
        if (rewrite) {
            (void)w.update(kSUCMsgRewrite, {direction, msg->Mid(), status, msg->FromJID(), msg->FromName(), stamp, msg->Face(),
                                      DBStoredTextOfNow(), msg->Msg(), msg->RecordID()});
            // The row keeps its id, so the caller's reference to the message stays valid after the
            // rewrite.
            result = msg->RecordID();
            return;
        }
        // Offline messages go through replace, so one that clashes with a stored row on a unique
        // constraint takes its place and does not fail the insert. The last insert id is valid
        // after either statement.
        const std::string_view sql = direction == kMsgSubTypeOffline ? kSUCMsgReplace : kSUCMsgInsert;
        if (w.update(sql, {direction, msg->FromJID(), msg->FromName(), status, msg->Mid(), stamp, msg->Face(),
                           msg->Msg(), DBStoredTextOfNow()}))
            result = w.db().lastInsertRowId();
    });
    // An id set inside the lambda is worthless if the transaction did not commit, so 0 is returned
    // then.
    return committed ? result : 0;
}

// Uses the rewrite statement too, but takes Status and MTime from the message, where the storing
// method uses its parameter and the present time. The message must therefore hold a complete set
// of values, best read from the row first.
bool CMobileDB::MU_SUCMsg_UpdateData(const CEIMSUCMsg* msg)
{
    if (msg == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kSUCMsgRewrite, {msg->MsgSubType(), msg->Mid(), msg->Status(), msg->FromJID(), msg->FromName(),
                                  LocalDateToUTC(msg->Stamp()), msg->Face(), LocalDateToUTC(msg->MTime()), msg->Msg(),
                                  msg->RecordID()});
    });
}

bool CMobileDB::MU_SUCMsg_QueryDatadataInfo(std::int64_t recordID, CEIMSUCMsg* msg)
{
    if (msg == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSUCMsgSelectByID, {recordID});
        // When no row has this id the message keeps its old contents, and that alone does not make
        // the result false. The caller can compare the message's RecordID with the one it asked
        // for.
        if (rs.next()) sucMsgFillFromRow(*msg, rs, true);
    });
}

// A second spelling of the method below; both give the same result.
std::shared_ptr<CEIMSUCMsg> CMobileDB::MU_SUCMsg_QueryLatestWithJID(const std::optional<std::string>& jid)
{
    return MU_SucMsg_QueryLatestWithJID(jid);
}

std::shared_ptr<CEIMSUCMsg> CMobileDB::MU_SucMsg_QueryLatestWithJID(const std::optional<std::string>& jid)
{
    if (!jid) return nullptr;
    std::shared_ptr<CEIMSUCMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { msg = MU_SucMsg_QueryLatestWithJIDPrivatewith(jid, w); });
    return msg;
}

// Runs in the caller's unit of work. The recent list uses it with the entry's key as the peer, and
// gets null when the peer has no messages.
std::shared_ptr<CEIMSUCMsg> CMobileDB::MU_SucMsg_QueryLatestWithJIDPrivatewith(const std::optional<std::string>& jid,
                                                                               DBWork& work)
{
    if (!jid) return nullptr;
    DBResultSet rs = work.query(kSUCMsgSelectLatest, {jid});
    return rs.next() ? sucMsgMessageFromRow(rs, true) : nullptr;
}

bool CMobileDB::MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(std::vector<std::shared_ptr<CEIMSUCMsg>>* list,
                                                                   const std::optional<std::string>& jid,
                                                                   std::int32_t count, std::int32_t offset,
                                                                   double /*interval: not used*/)
{
    if (list == nullptr) return false;
    // Messages are appended oldest first, without clearing the list. A caller that loads older
    // pages into the same list gets them behind the newer ones. They carry no Mid, and an absent
    // peer matches no rows.
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSUCMsgSelectPage, {jid, offset, count});
        while (rs.next()) list->push_back(sucMsgMessageFromRow(rs, false));
    });
}

std::optional<std::string> CMobileDB::MU_SUCMsg_QueryLastRecvID()
{
    // Stays empty when there is no such message, when its MsgID is NULL or when the read fails.
    std::optional<std::string> mid;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectLastRecv);
        if (rs.next()) mid = rs.stringForColumnIndex(0);
    });
    return mid;
}

bool CMobileDB::MU_SUCMsg_QueryRecordIDwithMsgID(std::int32_t* recordID, const std::optional<std::string>& msgID)
{
    if (recordID == nullptr || !msgID) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectIDByMsgID, {msgID});
        // If nothing matches, the caller's variable is left alone, so it should be set to a known
        // value beforehand. If several rows share the MsgID, the statement does not fix which one
        // is returned.
        if (rs.next()) *recordID = rs.intForColumnIndex(0);
    });
}

std::int32_t CMobileDB::MU_SUCMsg_QueryCountrecordIDLimit(const std::optional<std::string>& jid,
                                                          std::int64_t recordIDLimit)
{
    if (!jid) return -1;
    std::int32_t count = -1;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // A limit of -1 counts all messages of the peer; otherwise only ids strictly below it
        // count. With ids 4, 7 and 9, a limit of 9 gives 2 and -1 gives 3. The result can serve as
        // the position of a message within its conversation.
        DBResultSet rs = recordIDLimit == -1 ? w.query(kCountPeer, {jid}) : w.query(kCountPeerBelow, {jid, recordIDLimit});
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

bool CMobileDB::MU_SUCMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSUCMsgUpdateStatusByID, {status, recordID}); });
}

// Applies to the messages of all peers, since the old status is the only condition.
bool CMobileDB::MU_SUCMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSUCMsgUpdateStatusByStatus, {status, oldStatus}); });
}

// An absent peer binds as NULL and matches nothing; it does not mark all conversations as read.
bool CMobileDB::MU_SUCMsg_UpdateStatusToReaded(const std::optional<std::string>& jid)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMarkPeerRead, {jid}); });
}

bool CMobileDB::MU_SucMsg_SetMsgReadedWithJID(const std::optional<std::string>& jid)
{
    return MU_SUCMsg_UpdateStatusToReaded(jid);
}

bool CMobileDB::updateSUCMsgAndRecntMsgSetUnReadCountToZerowithRecentMsgRecordID(
    const std::optional<std::string>& jid, const std::optional<std::string>& recentMsgRecordID)
{
    // Both updates share one transaction so that the messages and the counter in the recent list
    // change together. The second key is compared with MsgRecordID, the conversation's key, and
    // not with the list row's own RecordID.
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kMarkPeerRead, {jid});
        (void)w.update(kRecentZeroUnread, {recentMsgRecordID});
    });
}

std::uint32_t CMobileDB::MU_SucMsg_SumUnReadCount(const std::optional<std::string>& jid)
{
    std::uint32_t count = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // An absent peer means the total over all peers here, whereas marking as read treats it as
        // no match.
        DBResultSet rs = jid ? w.query(kSumUnreadPeer, {jid}) : w.query(kSumUnreadAll);
        if (rs.next()) count = static_cast<std::uint32_t>(rs.longForColumnIndex(0));
    });
    return count;
}

// Neither this delete nor the next one updates the recent list, so its stored text and unread
// count stay as they are until something else writes them.
bool CMobileDB::MU_SUCMsg_DeleteWithRecordID(std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSUCMsgDeleteByID, {recordID}); });
}

bool CMobileDB::MU_SUCMsg_DeleteData(const std::optional<std::string>& jid)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // An absent peer deletes the messages of all conversations. This differs from the other
        // methods that take a peer, so callers must be sure the value is present before they call.
        if (jid)
            (void)w.update(kDeletePeer, {jid});
        else
            (void)w.update(kSUCMsgDeleteAll);
    });
}

// Reads one message per peer, with offset before count in the parameters, the reverse of the
// paging method above. If peer a has ids 1 and 4 and peer b has 2 and 3, rows 4 and 3 are chosen,
// and their MTime then decides which comes first. Results are appended to the list and carry no
// Mid.
bool CMobileDB::MU_Global_QuerySucMsgrange(std::vector<std::shared_ptr<CEIMSUCMsg>>* list, std::int32_t offset,
                                           std::int32_t count)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectLatestPerPeer, {offset, count});
        while (rs.next()) list->push_back(sucMsgMessageFromRow(rs, false));
    });
}
