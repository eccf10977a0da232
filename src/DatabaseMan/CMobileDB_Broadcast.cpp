// Broadcasts and their replies (MU_ExtMsg) with their receivers, and the history of broadcasts
// and system messages.
#include <fmt/format.h>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToInfo.h"

namespace {

// Stores and reads broadcasts in MU_ExtMsg, where a reply is a row of its own that names the
// broadcast it answers in Re_Mid. Public methods open a DBWork on the user database through
// inDatabase or a transaction and hand it to the helpers, so that one call's queries share one
// connection. Reading turns rows into CEIMBrtMsg objects first, then fetches receivers by RecordID
// and replies by Mid with further queries. Saving or deleting a broadcast also changes its
// receiver rows in MU_MsgTosInfo within the same transaction. The combined history takes its order
// from MU_MsgIndex and loads each broadcast or system message from there.
#define KV_EXTMSG_COLS                                                                                        \
    "Mid, Type, NcType, NcStatus, Status, FromJID, FromName, Stamp, FormType, RoomID, Face, Subject,Msg, "   \
    "Re_Mid, Re_Stamp, Re_FormType, Re_RoomID, Re_Face, Re_Subject, Re_Msg, MTime"
// One mark for each of the 21 columns above. A new column needs a mark here, a place in
// kBroadcastRewrite and a value in both argument lists that use these statements.
#define KV_EXTMSG_MARKS "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"
constexpr std::string_view kBroadcastInsert = "insert into MU_ExtMsg(" KV_EXTMSG_COLS ") values(" KV_EXTMSG_MARKS ")";
// A row that collides on a unique key is removed before the new one goes in. RecordID is not among
// the columns, so the id has to be read back after the write.
constexpr std::string_view kBroadcastReplace = "replace into MU_ExtMsg(" KV_EXTMSG_COLS ") values(" KV_EXTMSG_MARKS ")";
#undef KV_EXTMSG_COLS
#undef KV_EXTMSG_MARKS
// Takes the same 21 values in the same order as the insert, so one argument list serves both, with
// RecordID added as the 22nd.
constexpr std::string_view kBroadcastRewrite =
    "update MU_ExtMsg set Mid = ?, Type = ?, NcType = ?, NcStatus = ?, Status = ?, FromJID = ?, FromName = ?, "
    "Stamp = ?, FormType = ?, RoomID = ?, Face = ?, Subject = ?,Msg = ?, Re_Mid = ?, Re_Stamp = ?, "
    "Re_FormType = ?, Re_RoomID = ?, Re_Face = ?, Re_Subject = ?, Re_Msg = ?, MTime = ? where RecordID = ?";
constexpr std::string_view kTouchAnswered = "update MU_ExtMsg set MTime = ? where Mid = ?";
constexpr std::string_view kBroadcastUpdateStatus = "update MU_ExtMsg set Status=? where RecordID=?";
constexpr std::string_view kBroadcastUpdateStatusByStatus = "update MU_ExtMsg set Status = ? where Status = ?";
constexpr std::string_view kBroadcastUpdateMid = "update MU_ExtMsg set Mid=? where RecordID=?";
constexpr std::string_view kUpdateNcStatus = "update MU_ExtMsg set NcStatus = ? where Mid = ?";
constexpr std::string_view kUpdateNcType = "update MU_ExtMsg set NcType=? where RecordID = ?";
// Both marks take the same Mid: the first matches the broadcast itself, the second the replies to
// it.
constexpr std::string_view kDeleteByMid = "delete from MU_ExtMsg where Mid = ? or Re_Mid = ?";
constexpr std::string_view kBroadcastDeleteByID = "delete from MU_ExtMsg where RecordID = ?";
constexpr std::string_view kBroadcastDeleteAll = "delete from MU_ExtMsg";
// The 2 is the same kind as kReceiverKindBroadcast and has to change with it. Without this
// condition the receivers of other message kinds would go too.
constexpr std::string_view kDeleteAllReceivers = "delete from MU_MsgTosInfo where MsgType = 2";
// NcType 3 marks a reply row. The handler reads these columns by position, so their order here is
// part of its contract.
constexpr std::string_view kSelectReplies =
    "select Re_Mid, Re_Stamp, Re_FormType, Re_RoomID, Re_Face, Re_Subject, Re_Msg, MTime from MU_ExtMsg "
    "where NcType = 3";
constexpr std::string_view kCountByMid = "select count(*) as count from MU_ExtMsg where Mid = ?";
// Equal MTime (one-second resolution): the later stored first, so pages do not overlap.
constexpr std::string_view kBroadcastSelectPage =
    "select * from MU_ExtMsg where NcType != 3 order by MTime desc, RecordID desc limit ?,?";
constexpr std::string_view kBroadcastSelectByID = "select * from MU_ExtMsg where RecordID = ?";
constexpr std::string_view kBroadcastSelectByMid = "select * from MU_ExtMsg where Mid = ? limit 1";
constexpr std::string_view kSelectRevert =
    "select * from MU_ExtMsg where Re_Mid = ? order by MTime desc, RecordID desc";
// Stored order, oldest row first; the caller decides at which end of its list each reply goes.
constexpr std::string_view kSelectRevertStored = "select * from MU_ExtMsg where Re_Mid = ? order by RecordID";
constexpr std::string_view kBroadcastSumUnread = "select count(Status) from MU_ExtMsg where Status = 1";
constexpr std::string_view kTotal = "select count(*) as count from MU_ExtMsg";
constexpr std::string_view kExist = "select Mid as count from MU_ExtMsg where RecordID = ?";
constexpr std::string_view kExistMid = "select Mid as count from MU_ExtMsg where Mid = ?";
constexpr std::string_view kRecordIDByMid = "select RecordID from MU_ExtMsg where Mid = ?";
// The join on MU_ExtMsg is there to keep replies (NcType 3) out, since the index row alone does
// not tell them apart. System messages need no such test. MsgType and MsgRecordID settle equal
// stamps, so that successive pages keep one order. The literals 3 and 5 have to agree with
// kMsgTypeBrt and kMsgTypeSys, which the reader compares them with.
constexpr std::string_view kHistory =
    "select * from (select a.MsgType, a.MsgRecordID, a.MsgStamp from MU_MsgIndex a, MU_ExtMsg b "
    "where a.MsgType=3 and a.MsgRecordID=b.RecordID and b.NcType!=3 union "
    "select a.MsgType, a.MsgRecordID, a.MsgStamp from MU_MsgIndex a where a.MsgType=5) "
    "order by MsgStamp desc, MsgType, MsgRecordID desc limit ?, ?";

// Not the number used in MU_MsgIndex, where a broadcast has MsgType 3.
constexpr std::int32_t kReceiverKindBroadcast = 2;  // MU_MsgTosInfo.MsgType of a broadcast

// The receiver helpers take the record id as text, so 42 is passed as "42". Insert, lookup and
// delete have to use this one form to find the same rows.
std::string recordKey(std::int64_t id) { return fmt::format("{}", id); }

// An empty id is an absent one: stored as NULL, so it never matches a lookup by Mid.
std::optional<std::string> present(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Sets the fields that come from the row and leaves receivers and the list of replies alone;
// callers add those afterwards. Times are stored in UTC and become local here, the reverse of what
// MU_ExtMsg_InsertData does on writing.
void broadcastFillFromRow(CEIMBrtMsg& msg, const DBResultSet& rs)
{
    const std::int32_t type = rs.intForColumn("Type");
    msg.setRecordID(rs.intForColumn("RecordID"));
    msg.setMid(rs.stringForColumn("Mid").value_or(""));
    msg.setMsgType(kMsgTypeBrt);
    // Two values only: whatever is not the sent type counts as received. The raw number is kept
    // beside it as the BrtType.
    msg.setMsgSubType(type == kMsgSubTypeSent ? kMsgSubTypeSent : kMsgSubTypeReceived);
    msg.setBrtType(static_cast<std::int16_t>(type));
    msg.setNcType(static_cast<std::int16_t>(rs.intForColumn("NcType")));
    msg.setNcStatus(static_cast<std::int16_t>(rs.intForColumn("NcStatus")));
    msg.setStatus(rs.intForColumn("Status"));
    const auto from = rs.stringForColumn("FromJID");
    msg.setFromJID(from.value_or(""));
    msg.setFromUID(CMobileDB::UIDFromJID(from).value_or(""));
    msg.setFromName(rs.stringForColumn("FromName").value_or(""));
    msg.setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    msg.setFormType(static_cast<std::int16_t>(rs.intForColumn("FormType")));
    msg.setRoomID(rs.stringForColumn("RoomID").value_or(""));
    msg.setFace(rs.intForColumn("Face"));
    msg.setSubject(rs.stringForColumn("Subject").value_or(""));
    msg.setMsg(rs.stringForColumn("Msg").value_or(""));
    // Created even when the Re_ columns are NULL, so a filled message has a reply part, and an
    // empty Mid in it means that nothing is answered.
    auto re = std::make_shared<CEIMBrtReMsg>();
    re->setMid(rs.stringForColumn("Re_Mid").value_or(""));
    re->setStamp(UTCToLocalDate(rs.stringForColumn("Re_Stamp")));
    re->setFormType(static_cast<std::int16_t>(rs.intForColumn("Re_FormType")));
    re->setRoomID(rs.stringForColumn("Re_RoomID"));
    re->setFace(static_cast<std::int16_t>(rs.intForColumn("Re_Face")));
    re->setSubject(rs.stringForColumn("Re_Subject").value_or(""));
    re->setMsg(rs.stringForColumn("Re_Msg").value_or(""));
    msg.setReBrtMsg(std::move(re));
    msg.setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
}

// The rows of a query as broadcasts; with a company id each gets its receivers (read after the
// rows, on the same connection).
std::vector<std::shared_ptr<CEIMBrtMsg>> readBroadcasts(DBWork& w, std::string_view sql,
                                                        std::initializer_list<DBValue> args,
                                                        const std::optional<std::string>* companyID)
{
    std::vector<std::shared_ptr<CEIMBrtMsg>> out;
    {
        // The inner block ends the result set before the receivers are queried on the same
        // connection.
        DBResultSet rs = w.query(sql, args);
        while (rs.next()) {
            auto msg = std::make_shared<CEIMBrtMsg>();
            broadcastFillFromRow(*msg, rs);
            out.push_back(std::move(msg));
        }
    }
    // The pointer carries two separate facts: null means no receivers are wanted, while a pointer
    // to an empty optional still loads them, only without a company id.
    if (companyID != nullptr) {
        for (auto& msg : out) {
            if (!msg->Tos()) msg->setTos(std::make_shared<CEIMToInfo>());
            CMobileDB::MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(
                msg->Tos().get(), recordKey(msg->RecordID()), *companyID, w);
        }
    }
    return out;
}

// Appends the replies to the broadcast of `mid`, newest first, each with its receivers.
void appendReplies(DBWork& w, std::vector<std::shared_ptr<CEIMBrtMsg>>& list, const std::string& mid,
                   const std::optional<std::string>& companyID)
{
    for (auto& reply : readBroadcasts(w, kSelectRevert, {mid}, &companyID)) list.push_back(std::move(reply));
}

void addReplies(CEIMBrtMsg& msg, DBWork& w, const std::optional<std::string>& companyID)
{
    // A broadcast without a Mid cannot be named by a reply, so there is nothing to look for.
    if (msg.Mid().empty()) return;
    // Works on a copy and keeps what the list already held. Running this twice on one object would
    // therefore list its replies twice.
    auto replies = msg.RevertMsgList();
    appendReplies(w, replies, msg.Mid(), companyID);
    msg.setRevertMsgList(std::move(replies));
}

// The broadcast of `recordID` with its receivers, and its replies when it asks for them; null
// when there is none.
std::shared_ptr<CEIMBrtMsg> broadcastWithRecordID(DBWork& w, std::int64_t recordID, const std::optional<std::string>& companyID)
{
    auto found = readBroadcasts(w, kBroadcastSelectByID, {recordID}, &companyID);
    if (found.empty()) return nullptr;
    auto msg = found.front();
    // Other kinds come back with the list of replies untouched, which spares them a second query.
    if (msg->NcType() == kNcTypeAsksReply) addReplies(*msg, w, companyID);
    return msg;
}

}  // namespace

// ---- writes ---------------------------------------------------------------------------------

// Own broadcast already stored: rewritten in place under its id. Otherwise a new row, whose id
// is the connection's last insert id in this same transaction. The receivers are rewritten
// (never doubled); a reply moves the broadcast it answers to the top of the list.
std::int64_t CMobileDB::MU_ExtMsg_InsertData(const CEIMBrtMsg* msg)
{
    if (msg == nullptr) return -1;
    std::int64_t result = -1;
    // The lambda leaves the id in result, but it is returned only after a commit, so a caller does
    // not get the id of a row that was rolled back.
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        const auto re = msg->ReBrtMsg() ? msg->ReBrtMsg() : std::make_shared<CEIMBrtReMsg>();
        // Taken once, so that a reply and the broadcast it answers get exactly the same MTime.
        const std::string now = DBStoredTextOfNow();
        const bool own = msg->BrtType() == kBrtSent;
        // The order has to follow KV_EXTMSG_COLS. The values are bound by position, so a swap
        // would go unnoticed and store them in the wrong columns.
        const std::initializer_list<DBValue> values = {
            present(msg->Mid()), msg->BrtType(), msg->NcType(), msg->NcStatus(), msg->Status(), msg->FromJID(),
            msg->FromName(), LocalDateToUTC(msg->Stamp()), msg->FormType(), msg->RoomID(), msg->Face(),
            msg->Subject(), msg->Msg(), present(re->Mid()), LocalDateToUTC(re->Stamp()), re->FormType(),
            re->RoomID(), re->Face(), re->Subject(), re->Msg(), now};
        // An own broadcast with RecordID 42 is updated in row 42 and 42 is returned; with RecordID
        // 0 it is inserted and gets a new id. For a received one the RecordID is ignored and the
        // replace statement is used.
        if (own && msg->RecordID() != 0) {
            std::vector<DBValue> args(values);
            args.emplace_back(msg->RecordID());
            (void)w.db().executeUpdate(kBroadcastRewrite, std::span<const DBValue>(args));
            (void)w.check();
            result = msg->RecordID();
            // The old receivers have to go first, because the shared step below inserts the full
            // set again.
            MU_MsgTosInfo_DeleteDataPrivatewith(recordKey(result), w);
        } else {
            // On failure result is still -1, so the caller gets -1 whatever becomes of the
            // transaction.
            if (!w.update(own ? kBroadcastInsert : kBroadcastReplace, values)) return;
            // Has to be read before the receivers are stored: their inserts on this connection
            // would change the last insert id.
            result = w.db().lastInsertRowId();
        }
        MU_MsgTosInfo_InsertDataPrivatemsgRecordIDMidmsgTypemsgSubTypewith(
            msg->Tos().get(), recordKey(result), std::nullopt, kReceiverKindBroadcast, own ? 1 : 2, w);
        // Replies do not show on the broadcast page themselves, so the answered row takes the new
        // MTime and sorts first there. If that broadcast is not stored, the update matches no row.
        if (msg->NcType() == kNcTypeReply && !re->Mid().empty())
            (void)w.updateUnchecked(kTouchAnswered, {now, re->Mid()});
    });
    return committed ? result : -1;
}

bool CMobileDB::MU_ExtMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kBroadcastUpdateStatus, {status, recordID}); });
}

// The new value comes first, the old one second. With oldStatus 1 it acts on exactly the rows that
// MU_ExtMsg_SumUnReadCount counts.
bool CMobileDB::MU_ExtMsg_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kBroadcastUpdateStatusByStatus, {status, oldStatus}); });
}

bool CMobileDB::MU_ExtMsg_UpdateMidwithRecordID(const std::optional<std::string>& mid, std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kBroadcastUpdateMid, {mid, recordID});
        // The receiver rows carry the Mid as well, so both tables are changed in one transaction
        // to stay in agreement.
        MU_MsgTosInfo_UpdateMidPrivatewithMsgRecordIDwith(mid, recordID, w);
        (void)w.check();
    });
}

// Finds the row by Mid, unlike the neighbouring updates that go by RecordID, and so refuses an
// absent one.
bool CMobileDB::MU_ExtMsg_UpdateNcStatusstatus(const std::optional<std::string>& mid, std::int32_t ncStatus)
{
    if (!mid) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateNcStatus, {ncStatus, mid}); });
}

bool CMobileDB::MU_ExtMsg_UpdateNctypencType(std::int64_t recordID, std::int32_t ncType)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateNcType, {ncType, recordID}); });
}

// With a Mid the broadcast goes together with the replies that name it. Without one only the row
// of its RecordID is removed, since no reply can be tied to it.
bool CMobileDB::MU_ExtMsg_DeleteData(const CEIMBrtMsg* msg)
{
    if (msg == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        if (!msg->Mid().empty())
            (void)w.update(kDeleteByMid, {msg->Mid(), msg->Mid()});
        else
            (void)w.update(kBroadcastDeleteByID, {msg->RecordID()});
        MU_MsgTosInfo_DeleteDataPrivatewith(recordKey(msg->RecordID()), w);
    });
}

// Removes this row and its receivers only. Replies to it stay stored, in contrast to
// MU_ExtMsg_DeleteData with a Mid.
bool CMobileDB::MU_ExtMsg_DeleteDataWithRecordID(std::int64_t recordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kBroadcastDeleteByID, {recordID});
        MU_MsgTosInfo_DeleteDataPrivatewith(recordKey(recordID), w);
    });
}

bool CMobileDB::MU_EXtMsg_ClearData()
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kBroadcastDeleteAll);
        (void)w.update(kDeleteAllReceivers);
    });
}

// One transaction: the replies are read, then each missing answered broadcast is inserted as
// this user's own; a second reply to the same broadcast finds the row just written. A reply
// that names no answered broadcast is skipped. Failures are not checked.
bool CMobileDB::MU_EXtMsg_HandleReplayExtMsgWithoutOriginalMsgcurrentUserName(const std::optional<std::string>& ownJID,
                                                                             const std::optional<std::string>& ownName)
{
    // The Re_ columns of one reply, which describe the broadcast it answers and become the plain
    // columns of the row inserted for it.
    struct Reply {
        std::string mid;
        std::optional<std::string> stamp, roomID, subject, msg, mtime;
        std::int32_t formType = 0, face = 0;
    };
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // Collected in full first, so that no insert into MU_ExtMsg happens while a result set
        // over the same table is open.
        std::vector<Reply> replies;
        {
            DBResultSet rs = w.query(kSelectReplies);
            while (rs.next()) {
                auto mid = rs.stringForColumnIndex(0);
                if (!mid) continue;
                // The values follow the member order of Reply, not the column order: the texts of
                // columns 1, 3, 5, 6 and 7 come before the numbers of columns 2 and 4.
                replies.push_back(Reply{*mid, rs.stringForColumnIndex(1), rs.stringForColumnIndex(3),
                                        rs.stringForColumnIndex(5), rs.stringForColumnIndex(6),
                                        rs.stringForColumnIndex(7), rs.intForColumnIndex(2), rs.intForColumnIndex(4)});
            }
        }
        // The inserted row is marked as asking for a reply and already answered, and its own Re_
        // columns stay empty. It takes the MTime of the reply, so it appears on the page at the
        // time of the answer and not at the time of this repair.
        for (const Reply& r : replies) {
            std::optional<std::int32_t> count;
            {
                DBResultSet rs = w.db().executeQuery(kCountByMid, {r.mid});
                if (rs.next()) count = rs.intForColumnIndex(0);
            }
            // An empty optional also differs from 0, so a count that could not be read skips the
            // reply and does not risk a second row for the same Mid.
            if (count != 0) continue;
            (void)w.updateUnchecked(kBroadcastInsert, {r.mid, std::int32_t{kBrtSent}, std::int32_t{kNcTypeAsksReply}, std::int32_t{kNcReplied},
                                              std::int32_t{kMsgStatusSent}, ownJID,
                                              ownName, r.stamp, r.formType, r.roomID, r.face, r.subject, r.msg,
                                              nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, r.mtime});
        }
    });
}

// ---- reads ----------------------------------------------------------------------------------

// The page and the replies of each broadcast are read in one pass, so they agree.
bool CMobileDB::MU_ExtMsg_QueryDatarangecompanyid(std::vector<std::shared_ptr<CEIMBrtMsg>>* list, std::int32_t offset,
                                                  std::int32_t count, const std::optional<std::string>& companyID)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        // Offset comes before count, as the limit clause expects: 20 and 10 give the 21st to 30th
        // broadcast. The null pointer leaves the page's own broadcasts without receivers; only
        // their replies get them.
        for (auto& msg : readBroadcasts(w, kBroadcastSelectPage, {offset, count}, nullptr)) {
            // Wider than the test in the single lookups: replies are looked up for every kind
            // except kNcTypeNone.
            if (msg->NcType() != kNcTypeNone) addReplies(*msg, w, companyID);
            list->push_back(std::move(msg));
        }
    });
}

// Null stands for both a missing row and a failed read.
std::shared_ptr<CEIMBrtMsg> CMobileDB::MU_ExtMsg_QueryDataWithRecordIDcompanyid(std::int64_t recordID,
                                                                                const std::optional<std::string>& companyID)
{
    std::shared_ptr<CEIMBrtMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { msg = broadcastWithRecordID(w, recordID, companyID); });
    return msg;
}

std::shared_ptr<CEIMBrtMsg> CMobileDB::MU_ExtMsg_QueryDataWithMidcompanyid(const std::optional<std::string>& mid,
                                                                           const std::optional<std::string>& companyID)
{
    if (!mid) return nullptr;
    std::shared_ptr<CEIMBrtMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // The receivers are still found by the RecordID of the row, not by this Mid.
        auto found = readBroadcasts(w, kBroadcastSelectByMid, {mid}, &companyID);
        if (found.empty()) return;
        msg = found.front();
        if (msg->NcType() == kNcTypeAsksReply) addReplies(*msg, w, companyID);
    });
    return msg;
}

// Fills `msg` from its row with receivers; a broadcast asking for replies gets them in stored
// order, at the end for a received broadcast and at the front for an own one (newest first).
bool CMobileDB::MU_ExtMsg_QueryDataPrivatedataInfowithLocCompanyIDwith(std::int64_t recordID, CEIMBrtMsg* msg,
                                                                       const std::optional<std::string>& companyID,
                                                                       DBWork& work)
{
    if (msg == nullptr) return false;
    {
        // If no row matches, the message keeps the values the caller gave it and the steps below
        // go on with those.
        DBResultSet rs = work.query(kBroadcastSelectByID, {recordID});
        if (rs.next()) broadcastFillFromRow(*msg, rs);
    }
    if (!msg->Tos()) msg->setTos(std::make_shared<CEIMToInfo>());
    MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(msg->Tos().get(), recordKey(recordID),
                                                                          companyID, work);
    // Replies are looked up only for a sent or received broadcast that asks for them and has a
    // Mid. Leaving early is still a success.
    const auto brt = msg->BrtType();
    if (msg->NcType() != kNcTypeAsksReply || (brt != kBrtSent && brt != kBrtReceived) || msg->Mid().empty())
        return true;
    auto list = msg->RevertMsgList();
    for (auto& reply : readBroadcasts(work, kSelectRevertStored, {msg->Mid()}, &companyID)) {
        // With replies stored as 1, 2, 3, a received broadcast gets 1, 2, 3 after whatever its
        // list held, while an own one gets 3, 2, 1 in front of it.
        if (brt == kBrtReceived)
            list.push_back(std::move(reply));
        else
            list.insert(list.begin(), std::move(reply));
    }
    msg->setRevertMsgList(std::move(list));
    return true;
}

// Opens the database pass for the private variant, which takes a DBWork so that it can also run
// inside a caller's pass. The answer tells whether the pass succeeded, not whether the row was
// found.
bool CMobileDB::MU_ExtMsg_QueryDatadataInfowithLocCompanyID(std::int64_t recordID, CEIMBrtMsg* msg,
                                                            const std::optional<std::string>& companyID)
{
    if (msg == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        (void)MU_ExtMsg_QueryDataPrivatedataInfowithLocCompanyIDwith(recordID, msg, companyID, w);
    });
}

// Adds to the caller's list without clearing it, newest reply first.
bool CMobileDB::MU_ExtMsg_QueryRevertMsgwithReMidcompanyID(std::vector<std::shared_ptr<CEIMBrtMsg>>* list,
                                                           const std::optional<std::string>& reMid,
                                                           const std::optional<std::string>& companyID)
{
    if (list == nullptr || !reMid || reMid->empty()) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) { appendReplies(w, *list, *reMid, companyID); });
}

std::uint32_t CMobileDB::MU_ExtMsg_SumUnReadCount()
{
    // Stays 0 when the read fails, so the caller cannot tell a failure from having nothing unread.
    std::uint32_t count = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kBroadcastSumUnread);
        if (rs.next()) count = static_cast<std::uint32_t>(rs.longForColumnIndex(0));
    });
    return count;
}

std::int32_t CMobileDB::MU_ExtMsg_TotalCount()
{
    // Unlike the unread count, a failed read gives -1 here, which keeps it apart from an empty
    // table.
    std::int32_t count = -1;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kTotal);
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

// Only the presence of a row counts. The selected Mid is not looked at, so a broadcast stored with
// a NULL Mid is found too. A failed read answers false.
bool CMobileDB::MU_ExtMsg_Exist(std::int64_t recordID)
{
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kExist, {recordID}).next(); });
    return exists;
}

bool CMobileDB::MU_ExtMsg_ExistWithMid(const std::optional<std::string>& mid)
{
    if (!mid) return false;
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kExistMid, {mid}).next(); });
    return exists;
}

// Gives -1 when no Mid is passed, 0 when no row has it or the read fails, and the RecordID
// otherwise. Callers have to test for more than -1.
std::int64_t CMobileDB::MU_ExtMsg_QueryRecordIDWithMid(const std::optional<std::string>& mid)
{
    if (!mid) return -1;
    std::int64_t id = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kRecordIDByMid, {mid});
        if (rs.next()) id = rs.longForColumnIndex(0);
    });
    return id;
}

// The index rows and then each message are read in one pass, so that the page agrees with the
// index and a failure anywhere (a closed or failing file) answers false rather than a short page,
// which would read as the end of the history. An index row whose message is gone is left out.
bool CMobileDB::MU_Global_QueryMsgrangecorpID(std::vector<std::shared_ptr<CEIMMsgBase>>* list, std::int32_t offset,
                                              std::int32_t count, const std::optional<std::string>& corpID)
{
    if (list == nullptr) return false;
    // Built apart from the caller's list, which therefore stays unchanged when the answer is
    // false.
    std::vector<std::shared_ptr<CEIMMsgBase>> page;
    const bool read = inDatabase(DBFile::User, [&](DBWork& w) {
        std::vector<std::pair<std::int32_t, std::int64_t>> keys;
        {
            DBResultSet rs = w.query(kHistory, {offset, count});
            while (rs.next()) {
                // Without a record id there is no message to load.
                if (rs.columnIsNull(1)) continue;
                keys.emplace_back(rs.intForColumnIndex(0), rs.longForColumnIndex(1));
            }
        }
        // Loaded in index order, which keeps the newest first across both kinds. Offset and count
        // apply to index rows, so if one of 20 system messages is gone the page holds 19; the next
        // offset should move by the count asked for, not by the number received.
        for (const auto& key : keys) {
            std::shared_ptr<CEIMMsgBase> msg;
            if (key.first == kMsgTypeBrt) msg = broadcastWithRecordID(w, key.second, corpID);
            // The private variant uses the open DBWork, so a failure here belongs to the same pass
            // as the index query.
            if (key.first == kMsgTypeSys) msg = MU_SysMsg_QueryDataWithRecordIDPrivatewith(key.second, w);
            if (msg) page.push_back(std::move(msg));
        }
    });
    if (!read) return false;
    list->insert(list->end(), page.begin(), page.end());
    return true;
}
