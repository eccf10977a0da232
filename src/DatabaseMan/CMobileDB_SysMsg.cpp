// System messages (MU_SysMsg): partner-company notices, organisation changes, service notices
// and memos; one shared recent-list row shows the newest.
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMSysMsg.h"

namespace {

// RecordID is not among the columns, so the database assigns it. The eight values are bound by
// position and must keep this column order. MTime takes the moment of writing, while Stamp takes
// the message's own time.
constexpr std::string_view kSysMsgInsert =
    "insert into MU_SysMsg(MsgType, MsgSubType, Mid, Status, Stamp, Subject, Msg, MTime) "
    "values(?, ?, ?, ?, ?, ?, ?, ?)";
// The two-value limit reads the offset first and the row count second, the reverse of the
// parameter order in the paging method. Offset 40 with count 20 skips the 40 newest rows and
// returns up to 20 after them.
constexpr std::string_view kSysMsgSelectPage = "select * from MU_SysMsg order by Stamp desc limit ?, ?";
constexpr std::string_view kSysMsgSelectByID = "select * from MU_SysMsg where RecordID = ?";
constexpr std::string_view kSysMsgSelectByMid = "select * from MU_SysMsg where Mid = ? limit 1";
constexpr std::string_view kSysMsgUpdateStatus = "update MU_SysMsg set Status = ? where RecordID = ?";
constexpr std::string_view kSysMsgDeleteByID = "delete from MU_SysMsg where RecordID = ?";
constexpr std::string_view kSysMsgCount = "select count(*) as count from MU_SysMsg";
constexpr std::string_view kSysMsgDeleteAll = "delete from MU_SysMsg";
// Status 1 is what counts as unread here. MU_SysMsg_UpdateStatusstatus with another value takes a
// message out of this sum.
constexpr std::string_view kSysMsgSumUnread = "select count(Status) from MU_SysMsg where Status = 1";
// Equal stamps: the later stored first, so the choice is stable.
constexpr std::string_view kSysMsgSelectLatest = "select * from MU_SysMsg order by Stamp desc, RecordID desc limit 1";

// Builds a message from the row the cursor stands on, so next() must have returned true first.
// Null text columns become empty strings. Stamp is turned from UTC back to local time, the reverse
// of what the insert does, and MTime is not carried into the object.
std::shared_ptr<CEIMSysMsg> sysMsgMessageFromRow(const DBResultSet& rs)
{
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setRecordID(rs.intForColumn("RecordID"));
    msg->setSysMsgType(rs.intForColumn("MsgType"));
    msg->setMsgSubType(rs.intForColumn("MsgSubType"));
    msg->setMid(rs.stringForColumn("Mid").value_or(""));
    msg->setStatus(rs.intForColumn("Status"));
    msg->setStamp(UTCToLocalDate(rs.stringForColumn("Stamp")));
    msg->setSubject(rs.stringForColumn("Subject").value_or(""));
    msg->setMsg(rs.stringForColumn("Msg").value_or(""));
    return msg;
}

}  // namespace

// The insert and the read of the new row's id share one transaction: the id is the one of the
// row written here, not the table's greatest id at some later moment.
std::int64_t CMobileDB::MU_SysMsg_InsertData(const CEIMSysMsg* msg)
{
    // -1 is the one failure answer, for a null message, a failed insert or a failed commit.
    if (msg == nullptr) return -1;
    std::int64_t result = -1;
    // The id is taken only after the insert reports success. Otherwise lastInsertRowId could name
    // a row from an earlier insert.
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        if (w.update(kSysMsgInsert, {msg->SysMsgType(), msg->MsgSubType(), msg->Mid(), msg->Status(),
                               LocalDateToUTC(msg->Stamp()), msg->Subject(), msg->Msg(),
                               DBStoredTextOfInstant(ns::Date::now())}))
            result = w.db().lastInsertRowId();
    });
    // An id read before a failed commit belongs to no stored row, so it is dropped.
    return committed ? result : -1;
}

bool CMobileDB::MU_SysMsg_QueryDatacountLimitoffset(std::vector<std::shared_ptr<CEIMSysMsg>>* list, std::int32_t count,
                                                    std::int32_t offset)
{
    // Rows are appended and the list is not cleared, so a caller can gather several pages in one
    // list.
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSysMsgSelectPage, {offset, count});
        while (rs.next()) list->push_back(sysMsgMessageFromRow(rs));
    });
}

std::shared_ptr<CEIMSysMsg> CMobileDB::MU_SysMsg_QueryDataWithRecordID(std::optional<std::int64_t> recordID)
{
    if (!recordID) return nullptr;
    std::shared_ptr<CEIMSysMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { msg = MU_SysMsg_QueryDataWithRecordIDPrivatewith(*recordID, w); });
    // Null covers both no matching row and a failed read.
    return msg;
}

// Works on the caller's DBWork, so it can run inside database work that is already open.
std::shared_ptr<CEIMSysMsg> CMobileDB::MU_SysMsg_QueryDataWithRecordIDPrivatewith(std::int64_t recordID, DBWork& work)
{
    DBResultSet rs = work.query(kSysMsgSelectByID, {recordID});
    return rs.next() ? sysMsgMessageFromRow(rs) : nullptr;
}

std::shared_ptr<CEIMSysMsg> CMobileDB::MU_SysMsg_QueryDataWithMid(const std::optional<std::string>& mid)
{
    // In SQL a comparison with null is never true, so a missing Mid could match no row and the
    // query is skipped.
    if (!mid) return nullptr;
    std::shared_ptr<CEIMSysMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSysMsgSelectByMid, {mid});
        if (rs.next()) msg = sysMsgMessageFromRow(rs);
    });
    return msg;
}

bool CMobileDB::MU_SysMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status)
{
    // The update's own result is dropped. The answer is that of the transaction and does not tell
    // whether a row had this id.
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSysMsgUpdateStatus, {status, recordID}); });
}

// Counts what is left inside the deleting transaction, so no other write changes the answer.
std::int32_t CMobileDB::MU_SysMsg_DeleteMsg(std::int64_t recordID)
{
    // Stays -1 if the count gives no row, which keeps failure apart from 0, the answer when the
    // last message was deleted.
    std::int32_t left = -1;
    const bool committed = inAtomicTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kSysMsgDeleteByID, {recordID});
        DBResultSet rs = w.query(kSysMsgCount);
        if (rs.next()) left = rs.intForColumnIndex(0);
    });
    // After a failed commit the count would describe a deletion that was not kept, so -1 is
    // returned in its place.
    return committed ? left : -1;
}

bool CMobileDB::MU_SysMsg_Clear()
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSysMsgDeleteAll); });
}

std::uint32_t CMobileDB::MU_SysMsg_SumUnReadCount()
{
    std::uint32_t count = 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSysMsgSumUnread);
        if (rs.next()) count = static_cast<std::uint32_t>(rs.longForColumnIndex(0));
    });
    // 0 means either nothing unread or a failed read.
    return count;
}

std::shared_ptr<CEIMSysMsg> CMobileDB::MU_SysMsg_QueryLatest()
{
    std::shared_ptr<CEIMSysMsg> msg;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { msg = MU_SysMsg_QueryLatestPrivate(w); });
    return msg;
}

// Lets code already holding a DBWork find the newest message within the same work. Null means the
// table has no rows.
std::shared_ptr<CEIMSysMsg> CMobileDB::MU_SysMsg_QueryLatestPrivate(DBWork& work)
{
    DBResultSet rs = work.query(kSysMsgSelectLatest);
    return rs.next() ? sysMsgMessageFromRow(rs) : nullptr;
}
