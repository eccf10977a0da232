// Receiver rows of broadcasts and file tasks (MU_MsgTosInfo), and the latest-message reads of
// rooms and user-defined groups that the recent list attaches.
#include <algorithm>
#include <sstream>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"

namespace {

// The eight placeholders follow the column list, so a new column needs its value at the same
// position in the insert lambda further down. ToName is bound as null there, so rows written by
// that lambda carry no receiver name.
constexpr std::string_view kReceiversInsert =
    "insert into MU_MsgTosInfo(MsgType, MsgSubType, MsgRecordID, Mid, ToType, CompanyID, ToID, ToName) "
    "values(?, ?, ?, ?, ?, ?, ?, ?)";
// Ordering by RecordID returns the receivers in row order, which keeps the joined id lists rebuilt
// by the read the same from one call to the next.
constexpr std::string_view kSelect = "select ToType, CompanyID, ToID from MU_MsgTosInfo where MsgRecordID = ? "
                                     "order by RecordID";
constexpr std::string_view kReceiversCount = "select count(*) as count from MU_MsgTosInfo where MsgRecordID = ?";
constexpr std::string_view kReceiversUpdateMid = "update MU_MsgTosInfo set Mid = ? where MsgRecordID = ?";
constexpr std::string_view kDelete = "delete from MU_MsgTosInfo where MsgRecordID = ?";
constexpr std::string_view kMucLatest = "select * from MU_MUCMsg where roomID = ? order by Stamp desc limit 1";
// File messages (content kind 7) are never a group's latest message.
constexpr std::string_view kKVGroupLatest =
    "select * from MU_KVGroupMsg where GroupID = ? and Face != 7 order by Stamp desc, RecordID desc limit 1";

// Receiver kinds (MU_MsgTosInfo.ToType).
enum ToType : std::int32_t { kToCompany = 1, kToUser = 2, kToDept = 3, kToTitle = 4, kToStranger = 5 };

// The non-empty ids of a ","-joined list.
std::vector<std::string> receiversSplitIDs(const std::string& joined)
{
    // Empty pieces are dropped, so "a,,b," gives "a" and "b", and an empty text gives no ids and
    // therefore no rows. Spaces are not trimmed: "a, b" gives "a" and " b".
    std::vector<std::string> ids;
    std::string id;
    std::istringstream in(joined);
    while (std::getline(in, id, ','))
        if (!id.empty()) ids.push_back(id);
    return ids;
}

// The reverse of receiversSplitIDs, one id at a time. The first id goes in without a comma, so ""
// then "u1" then "u2" becomes "u1" and then "u1,u2".
std::string appendID(const std::string& joined, const std::string& id)
{
    return joined.empty() ? id : joined + "," + id;
}

}  // namespace

// Strangers first, then per company element either the whole company or its users,
// departments and titles. Each row is checked; a failure is reported and the rest still runs.
void CMobileDB::MU_MsgTosInfo_InsertDataPrivatemsgRecordIDMidmsgTypemsgSubTypewith(
    const CEIMToInfo* tos, const std::string& msgRecordID, const std::optional<std::string>& mid,
    std::int32_t msgType, std::int32_t msgSubType, DBWork& work)
{
    if (tos == nullptr) return;
    // The message's kinds, record id and mid are the same in each row; only the receiver kind,
    // company and receiver id change. The captures are references, so the lambda must not outlive
    // this call.
    const auto insert = [&](std::int32_t toType, const std::optional<std::string>& company,
                            const std::optional<std::string>& toID) {
        (void)work.update(kReceiversInsert, {msgType, msgSubType, msgRecordID, mid, toType, company, toID, nullptr});
    };
    // A stranger belongs to no company element, so CompanyID is stored as NULL. The read handles
    // this kind before it looks at the company.
    for (const auto& id : receiversSplitIDs(tos->ToStrangers())) insert(kToStranger, std::nullopt, id);
    for (const auto& element : tos->ToElementList()) {
        if (!element) continue;
        const std::string& company = element->CompanyID();
        // The whole company covers its members: one row without a ToID is written and the
        // element's users, departments and titles are not stored. Reading such a message back
        // therefore gives the company flag but not those lists.
        if (element->ToCompany()) {
            insert(kToCompany, company, std::nullopt);
            continue;
        }
        // One row is written per id. An element with users "u1,u2", departments "d1" and no titles
        // gives three rows that share the CompanyID, and the read uses that to join them again.
        for (const auto& id : receiversSplitIDs(element->ToUsers())) insert(kToUser, company, id);
        for (const auto& id : receiversSplitIDs(element->ToDepts())) insert(kToDept, company, id);
        for (const auto& id : receiversSplitIDs(element->ToTitles())) insert(kToTitle, company, id);
    }
}

bool CMobileDB::MU_MsgTosInfo_InsertDatamsgRecordIDMidmsgTypemsgSubType(const CEIMToInfo* tos,
                                                                        const std::string& msgRecordID,
                                                                        const std::optional<std::string>& mid,
                                                                        std::int32_t msgType, std::int32_t msgSubType)
{
    // Checked before the transaction opens, because the private method just returns on null and
    // the empty transaction could then be reported as success.
    if (tos == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        MU_MsgTosInfo_InsertDataPrivatemsgRecordIDMidmsgTypemsgSubTypewith(tos, msgRecordID, mid, msgType, msgSubType, w);
    });
}

// Rebuilds the receiver lists from the rows of one message. It adds to what the object already
// holds, so calling it twice on the same object doubles the ids in its lists. Pass an object that
// does not carry these receivers yet.
void CMobileDB::MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(
    CEIMToInfo* tos, const std::optional<std::string>& recordIDOrMid, const std::optional<std::string>& localCompanyID,
    DBWork& work)
{
    if (tos == nullptr || !recordIDOrMid || !localCompanyID) return;
    // This copies the list but not the elements behind its pointers. An element that is already
    // present is changed in place, while a new one reaches the object only through the setter at
    // the end.
    auto elements = tos->ToElementList();
    std::string strangers = tos->ToStrangers();
    // The value is compared with MsgRecordID alone, so a mid finds rows only if it equals a stored
    // record id.
    DBResultSet rs = work.query(kSelect, {recordIDOrMid});
    while (rs.next()) {
        const std::int32_t type = rs.intForColumnIndex(0);
        const std::string company = rs.stringForColumnIndex(1).value_or("");
        const std::optional<std::string> toID = rs.stringForColumnIndex(2);
        // Strangers are taken out first because their kind, 5, lies outside the range check below
        // and they need no company element.
        if (type == kToStranger) {
            if (toID) strangers = appendID(strangers, *toID);
            continue;
        }
        // Skipped before the company lookup, so that a row of an unknown kind does not leave an
        // empty element behind.
        if (type < kToCompany || type > kToTitle) continue;
        // The first row of a company creates its element and later rows join it. The rows (user,
        // c1, u1), (department, c1, d1), (user, c2, u9) give two elements: c1 with one user and
        // one department, and c2 with one user.
        auto it = std::find_if(elements.begin(), elements.end(),
                               [&](const auto& e) { return e && e->CompanyID() == company; });
        if (it == elements.end()) {
            auto element = std::make_shared<CEIMToElementInfo>();
            element->setCompanyID(company);
            elements.push_back(element);
            // The push_back may move the vector's storage, which makes the old iterator invalid,
            // so it is taken again from the new end.
            it = elements.end() - 1;
        }
        CEIMToElementInfo& e = **it;
        if (type == kToCompany) {
            e.setToCompany(true);
            // Whether a company is the own one or a partner is not stored. It is worked out on
            // each read from the local company id passed in, so the same rows can give another
            // type under another id.
            e.setCompanyType(company == *localCompanyID ? kToOwnCompany : kToPartnerCompany);
        } else if (toID) {
            if (type == kToUser) e.setToUsers(appendID(e.ToUsers(), *toID));
            if (type == kToDept) e.setToDepts(appendID(e.ToDepts(), *toID));
            if (type == kToTitle) e.setToTitles(appendID(e.ToTitles(), *toID));
        }
    }
    // Both setters run once after the loop, since the strangers and any new elements exist only in
    // the local copies until then.
    tos->setToStrangers(std::move(strangers));
    tos->setToElementList(std::move(elements));
}

void CMobileDB::MU_MsgTosInfo_QueryDatawithRecordIDOrMidwithLocalCompanyID(CEIMToInfo* tos,
                                                                           const std::optional<std::string>& recordIDOrMid,
                                                                           const std::optional<std::string>& localCompanyID)
{
    // Repeats the private method's check so that the database is not entered for a call that
    // cannot read anything.
    if (tos == nullptr || !recordIDOrMid || !localCompanyID) return;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(tos, recordIDOrMid, localCompanyID, w);
    });
}

// The id binds as a number and matches the decimal text through the column's text affinity.
std::int32_t CMobileDB::MU_MsgTosInfo_QuerySumCountWithRecordID(std::int64_t recordID)
{
    // Minus one stays when the query gives no row, for instance because it failed. A message
    // without receivers gives 0, because count(*) returns a row even when nothing matches.
    std::int32_t count = -1;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kReceiversCount, {recordID});
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

// Fills in the mid on all receiver rows of a message at once. A record id of 0 counts as no
// message, so rows stored under 0 are not touched. It runs in the caller's unit of work and can
// share a transaction with other changes.
void CMobileDB::MU_MsgTosInfo_UpdateMidPrivatewithMsgRecordIDwith(const std::optional<std::string>& mid,
                                                                  std::int64_t recordID, DBWork& work)
{
    if (!mid || recordID == 0) return;
    (void)work.updateUnchecked(kReceiversUpdateMid, {mid, recordID});
}

bool CMobileDB::MU_MsgTosInfo_UpdateMidwithMsgRecordID(const std::optional<std::string>& mid, std::int64_t recordID)
{
    // Tested here as well because the private method skips silently; without this the caller would
    // get the result of a transaction that changed nothing.
    if (!mid || recordID == 0) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { MU_MsgTosInfo_UpdateMidPrivatewithMsgRecordIDwith(mid, recordID, w); });
}

// Removes the receivers inside the caller's unit of work, so they can go in the same transaction
// as other deletes. An absent id binds as NULL, and a comparison with NULL is never true in SQL,
// so nothing is deleted then.
void CMobileDB::MU_MsgTosInfo_DeleteDataPrivatewith(const std::optional<std::string>& msgRecordID, DBWork& work)
{
    (void)work.update(kDelete, {msgRecordID});
}

bool CMobileDB::MU_MsgTosInfo_DeleteData(const std::optional<std::string>& msgRecordID)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { MU_MsgTosInfo_DeleteDataPrivatewith(msgRecordID, w); });
}

// ---- latest room and group messages ------------------------------------------------------

std::shared_ptr<CEIMMUCMsg> CMobileDB::MU_MucMsg_QueryLatestWithRoomID(const std::optional<std::string>& roomID)
{
    // Null means that the room id is absent, that the room has no stored message, or that the read
    // failed; the three cases look alike to the caller.
    if (!roomID) return nullptr;
    std::shared_ptr<CEIMMUCMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { msg = MU_MucMsg_QueryLatestWithRoomIDPrivatewith(roomID, w); });
    return msg;
}

// Works on a unit of work that is already running. The recent list calls it for each room entry in
// the middle of its own read, where the public method would enter the database a second time.
std::shared_ptr<CEIMMUCMsg> CMobileDB::MU_MucMsg_QueryLatestWithRoomIDPrivatewith(const std::optional<std::string>& roomID,
                                                                                  DBWork& work)
{
    if (!roomID) return nullptr;
    DBResultSet rs = work.query(kMucLatest, {roomID});
    if (!rs.next()) return nullptr;
    auto msg = std::make_shared<CEIMMUCMsg>();
    // NULL text columns become empty strings, so callers cannot tell a missing name or text from
    // an empty one.
    msg->setRecordID(rs.intForColumn("RecordID"));
    msg->setRoomID(rs.stringForColumn("RoomID").value_or(""));
    msg->setMsgSubType(rs.intForColumn("Type"));
    msg->setFromUID(rs.stringForColumn("FromUID").value_or(""));
    msg->setFromName(rs.stringForColumn("FromName").value_or(""));
    msg->setStatus(rs.intForColumn("Status"));
    msg->setFace(rs.intForColumn("Face"));
    msg->setMsg(rs.stringForColumn("Msg").value_or(""));
    // Times are stored in UTC and handed out as local time. The statement sorts on the stored
    // text, so the conversion has no influence on which message counts as the latest.
    msg->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    msg->setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
    return msg;
}

std::shared_ptr<CEIMKVGroupMsg> CMobileDB::MU_KVGroupMsg_QueryLatestWithGroupIDPrivatewith(
    const std::optional<std::string>& groupID, DBWork& work)
{
    if (!groupID) return nullptr;
    DBResultSet rs = work.query(kKVGroupLatest, {groupID});
    // A group whose messages are all file messages also ends here, as the statement filters those
    // out. The paged recent list drops a group entry that gets null.
    if (!rs.next()) return nullptr;
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    // RecordID breaks ties in the statement: of two messages with the same Stamp, the one with the
    // higher id is returned.
    msg->setRecordID(rs.intForColumn("RecordID"));
    msg->setgroupID(rs.stringForColumn("GroupID").value_or(""));
    msg->setMsgSubType(rs.intForColumn("Type"));
    msg->setFromJID(rs.stringForColumn("FromJID").value_or(""));
    msg->setFromName(rs.stringForColumn("FromName").value_or(""));
    msg->setStatus(rs.intForColumn("Status"));
    msg->setFace(rs.intForColumn("Face"));
    msg->setMsg(rs.stringForColumn("Msg").value_or(""));
    msg->setmsgID(rs.stringForColumn("MsgID").value_or(""));
    msg->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    msg->setMTime(UTCToLocalDate(rs.stringForColumn("MTime")));
    return msg;
}
