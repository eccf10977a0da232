// Multi-user chat rooms (MU_MUCRoom) and their members (MU_MUCMember).
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"

namespace {

// Room statuses of rooms that are not finished: being created, running, creation failed.
constexpr std::int32_t kRoomCreating = 1;
constexpr std::int32_t kRoomRunning = 2;
constexpr std::int32_t kRoomCreateFailed = 3;
// The MsgType of a room's entry in MU_RecentMsg. The query kCountRecentRows has the same 2 written
// into its text, so change both together.
constexpr std::int32_t kRecentKindRoom = 2;
constexpr std::int32_t kMemberLeft = 2;

// A replaced room gets all nine columns anew, including MsgStamp and MsgID, so storing a room
// again resets what its messages had set there.
constexpr std::string_view kReplaceRoom =
    "replace into MU_MUCRoom(RoomID, AdminJID, AdminName, Status, StartTime, EndTime, MsgStamp, Subject, MsgID) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kMUCRoomSetStatus = "update MU_MUCRoom set Status = ? where RoomID = ?";
constexpr std::string_view kMUCRoomMoveStatus = "update MU_MUCRoom set Status = ? where Status = ?";
constexpr std::string_view kSetEndTime = "update MU_MUCRoom set EndTime = ? where RoomID = ?";
constexpr std::string_view kMUCRoomSetMsgID = "update MU_MUCRoom set MsgID = ? where RoomID = ?";
// A room goes with its messages and members: one statement per table, in this order.
constexpr std::string_view kDeleteRoom[] = {
    "delete from MU_MUCMsg where RoomID = ?",
    "delete from MU_MUCRoom where RoomID = ?",
    "delete from MU_MUCMember where RoomID = ?",
};
// Takes no values: rooms, members and messages go for good, while the recent entries stay.
constexpr std::string_view kClearRooms[] = {
    "delete from MU_MUCRoom",
    "delete from MU_MUCMember",
    "delete from MU_MUCMsg",
};
// The tables whose rows are removed for rooms outside a kept set, with the statement head to
// which the kept ids are appended as bound values.
constexpr std::string_view kDeleteRoomsExceptListed[] = {
    "delete from MU_MUCRoom where RoomID not in (select ID from temp.kv_id_list)",
    "delete from MU_MUCMember where RoomID not in (select ID from temp.kv_id_list)",
    "delete from MU_MUCMsg where RoomID not in (select ID from temp.kv_id_list)",
};
constexpr std::string_view kSelectFailedRooms = "select RoomID from MU_MUCRoom where Status = ? or Status = ?";
constexpr std::string_view kDeleteRecentRow = "delete from MU_RecentMsg where MsgType = ? and MsgRecordID = ?";
constexpr std::string_view kSelectRoom = "select * from MU_MUCRoom where RoomID = ?";
constexpr std::string_view kSelectMembersByRole = "select * from MU_MUCMember where RoomID = ? order by MUCRole desc";
constexpr std::string_view kMUCRoomSelectMembers = "select * from MU_MUCMember where RoomID = ?";
constexpr std::string_view kSelectRunning = "select * from MU_MUCRoom where Status = ?";
// The numbers written here are the three statuses of unfinished rooms named above. RoomID settles
// equal stamps, so that rooms do not jump between pages.
constexpr std::string_view kSelectFinishedPage =
    "select * from MU_MUCRoom where Status != 2 and Status != 3 and Status != 1 order by MsgStamp desc, RoomID "
    "limit ?,?";
// Names its columns and leaves out MsgID, so rows must be read with withMsgID false. The test on
// EndTime drops empty values and nulls alike.
constexpr std::string_view kSelectStartedBefore =
    "select RoomID, AdminJID, AdminName, Status, StartTime, EndTime, Subject from MU_MUCRoom where StartTime <= ? "
    "and EndTime != '' order by StartTime desc limit ? offset ?";
constexpr std::string_view kSelectRoomIndex =
    "select RoomID, AdminJID, AdminName, StartTime, Subject from MU_MUCRoom where ( (StartTime is not null) or "
    "(StartTime != '') ) and ( (EndTime is not null) or (EndTime != '') ) order by StartTime desc limit ? offset ?";
constexpr std::string_view kSelectMsgStamp = "select MsgStamp from MU_MUCRoom where RoomID = ?";
constexpr std::string_view kMUCRoomSelectMsgID = "select MsgID from MU_MUCRoom where RoomID = ?";
constexpr std::string_view kSelectOtherMembers =
    "select RoomID, Name from MU_MUCMember where JID != ? order by MUCRole desc";
constexpr std::string_view kCountRecentRows =
    "select count(RecordID) from MU_RecentMsg where MsgType = 2 and MsgRecordID = ?";
// LeaveTime is not listed, so a member row replaced on re-entry loses the old leave time.
constexpr std::string_view kMUCRoomReplaceMember =
    "replace into MU_MUCMember(RoomID, JID, Name, MUCRole, Status, EnterTime) values(?, ?, ?, ?, ?, ?)";
constexpr std::string_view kSetLeaveTime = "update MU_MUCMember set LeaveTime = ? where RoomID = ? and JID = ?";
constexpr std::string_view kSetLeft = "update MU_MUCMember set Status = ? where RoomID = ? and JID = ?";
constexpr std::string_view kMoveMemberStatus = "update MU_MUCMember set Status = ? where Status = ? ";
constexpr std::string_view kSetMemberStatus = "update MU_MUCMember set Status = ? where RoomID = ? and JID = ?";
constexpr std::string_view kSelectMember = "select * from MU_MUCMember where RoomID = ? and JID = ?";

// The creator of a room stored without one: "<prefix>_<uid>@<host>.<companyID>..." gives
// "<uid>@<companyID...>"; nullopt when the id lacks a ".", an "@" or a "_".
std::optional<std::string> adminJIDFromRoomID(const std::string& roomID)
{
    const auto dot = roomID.find('.');
    const auto at = roomID.find('@');
    const auto underscore = roomID.rfind('_');
    if (dot == std::string::npos || at == std::string::npos || underscore == std::string::npos) return std::nullopt;
    // An underscore after the "@" would make the unsigned length below wrap round to a huge
    // number, so such an id is refused.
    if (underscore + 1 > at) return std::nullopt;
    return roomID.substr(underscore + 1, at - underscore - 1) + "@" + roomID.substr(dot + 1);
}

// Expects rs to stand on a row. Pass withMsgID true just for queries that select the MsgID column.
// Member lists are not filled here; readMemberLists does that and needs the RoomID and AdminJID
// set by this function.
std::shared_ptr<CEIMMUCRoom> readRoom(const DBResultSet& rs, bool withMsgID)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(rs.stringForColumn("RoomID").value_or(""));
    room->setAdminName(rs.stringForColumn("AdminName").value_or(""));
    room->setStatus(rs.intForColumn("Status"));
    room->setStartTime(UTCToLocalDate(rs.stringForColumn("StartTime")));
    room->setEndTime(UTCToLocalDate(rs.stringForColumn("EndTime")));
    room->setSubject(rs.stringForColumn("Subject").value_or(""));
    if (withMsgID) room->setMsgID(rs.stringForColumn("MsgID").value_or(""));
    auto admin = rs.stringForColumn("AdminJID");
    // Applies to a null creator; a stored empty string is kept. RoomID must be set before this
    // point because the creator is worked out from it.
    if (!admin) admin = adminJIDFromRoomID(room->RoomID());
    room->setAdminJID(admin.value_or(""));
    return room;
}

// Fills role, times and status from a full member row. JID and name are not put into the object,
// so callers read those columns themselves and use them as key or separate output.
std::shared_ptr<CEIMMUCContact> readMember(const DBResultSet& rs)
{
    auto m = std::make_shared<CEIMMUCContact>();
    m->setisAdmin(rs.intForColumn("MUCRole") == 1);
    m->setLeaveTime(UTCToLocalDate(rs.stringForColumn("LeaveTime")));
    m->setEnterTime(UTCToLocalDate(rs.stringForColumn("EnterTime")));
    m->setStatus(rs.intForColumn("Status"));
    return m;
}

// Puts commas between the parts: "a" and "b" give "a,b", and an empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ',';
        out += p;
    }
    return out;
}

// Sets the room's member JIDs and names from its member rows (members without a JID or a name
// left out, the two lists aligned); with adminFirst the creator leads both lists.
void readMemberLists(DBWork& w, CEIMMUCRoom& room, bool adminFirst)
{
    std::vector<std::string> jids, names;
    DBResultSet rs = w.query(kSelectMembersByRole, {room.RoomID()});
    while (rs.next()) {
        auto jid = rs.stringForColumn("JID");
        auto name = rs.stringForColumn("Name");
        // Skipping the row as a whole keeps both lists aligned; leaving out just the missing half
        // would shift the names against the JIDs.
        if (!jid || !name) continue;
        if (adminFirst && *jid == room.AdminJID()) {
            // Both inserts go to the front together, so position 0 of either list is the creator.
            // The other members keep the order of the query, highest MUCRole first.
            jids.insert(jids.begin(), *jid);
            names.insert(names.begin(), *name);
        } else {
            jids.push_back(*jid);
            names.push_back(*name);
        }
    }
    room.setMembersJID(joined(jids));
    room.setMembersName(joined(names));
}

// A listing: every room row with its member lists, creator first.
void readRoomList(DBWork& w, DBResultSet rs, bool withMsgID, std::vector<std::shared_ptr<CEIMMUCRoom>>& list)
{
    // Rooms are collected first and their members read in a second pass, so that the member
    // queries do not run while the room rows are still being stepped through.
    std::vector<std::shared_ptr<CEIMMUCRoom>> rooms;
    while (rs.next()) rooms.push_back(readRoom(rs, withMsgID));
    rs.close();
    for (auto& room : rooms) {
        readMemberLists(w, *room, true);
        list.push_back(std::move(room));
    }
}

// Splits at commas and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives
// one empty id. Blanks are not trimmed, so "a, b" yields " b", which does not match room "b".
std::vector<std::string> mucRoomSplitIDs(const std::string& text)
{
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        ids.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

}  // namespace

// Writes the room or replaces the stored one, and returns 0 for a null room.
std::int32_t CMobileDB::MU_MUCRoom_InsertData(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return 0;
    const CEIMMUCRoom& r = *room;
    // Bound twice, as StartTime and as MsgStamp, so a room without messages takes its place in
    // listings by its start. Storing a message in the room later moves MsgStamp.
    const auto start = LocalDateToUTC(r.StartTime());
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kReplaceRoom, {r.RoomID(), r.AdminJID(), r.AdminName(), r.Status(), start,
                                      LocalDateToUTC(r.EndTime()), start, r.Subject(), r.MsgID()});
    }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_MUCRoom_UpdateStatusstatus(const std::optional<std::string>& roomID, std::int32_t status)
{
    if (!roomID) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMUCRoomSetStatus, {status, roomID}); }) ? 1 : 0;
}

// Touches all rooms in oldStatus; the new status is the first argument.
std::int32_t CMobileDB::MU_MUCRoom_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMUCRoomMoveStatus, {status, oldStatus}); }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_MUCRoom_UpdateEndTimevalue(const std::optional<std::string>& roomID,
                                                     const std::optional<ns::Date>& endTime)
{
    if (!roomID) return 0;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kSetEndTime, {LocalDateToUTC(endTime), roomID}); }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_MUCRoom_UpdateMsgIDmsgID(const std::optional<std::string>& roomID,
                                                   const std::optional<std::string>& msgID)
{
    if (!roomID) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMUCRoomSetMsgID, {msgID, roomID}); }) ? 1 : 0;
}

// Removes the room's messages, the room and its members in one transaction, each statement taking
// the same id. The entry in MU_RecentMsg is not part of this.
std::int32_t CMobileDB::MU_MUCRoom_DeleteData(const std::optional<std::string>& roomID)
{
    if (!roomID) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        for (std::string_view sql : kDeleteRoom) (void)w.update(sql, {roomID});
    }) ? 1 : 0;
}

// Keeps the rooms named in a comma-separated list and deletes the others with their members and
// messages. An absent list keeps nothing and clears all three tables. An empty string is a list of
// one empty id, so just rows with an empty RoomID would stay.
std::int32_t CMobileDB::MU_MUCRoom_DeleteDataExcluede(const std::optional<std::string>& keptRoomIDs)
{
    if (!keptRoomIDs) return MU_MUCRoom_ClearData();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // Must come before the deletes, which compare against temp.kv_id_list. If the list could
        // not be filled, going on would treat wanted rooms as unlisted, so the work stops before
        // deleting.
        if (!w.fillIDList(mucRoomSplitIDs(*keptRoomIDs))) return;
        for (std::string_view sql : kDeleteRoomsExceptListed) (void)w.update(sql);
    }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_MUCRoom_ClearData()
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        for (std::string_view sql : kClearRooms) (void)w.update(sql);
    }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_MUCRoom_DeleteCreateFailedRoom()
{
    // One unit: a room whose creation never completed goes with its messages, members and
    // recent row, or not at all.
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // The ids are copied out first because the deletes below change the very table the query
        // reads.
        std::vector<std::string> ids;
        DBResultSet rs = w.query(kSelectFailedRooms, {kRoomCreating, kRoomCreateFailed});
        while (rs.next()) ids.push_back(rs.stringForColumn("RoomID").value_or(""));
        rs.close();
        for (const auto& id : ids) {
            // Uses the same three statements as the delete of a single room, then removes the
            // recent entry. That last one needs the kind as well as the id, since other kinds
            // share the table.
            for (std::string_view sql : kDeleteRoom) (void)w.update(sql, {id});
            (void)w.update(kDeleteRecentRow, {kRecentKindRoom, id});
        }
    }) ? 1 : 0;
}

std::shared_ptr<CEIMMUCRoom> CMobileDB::MU_MUCRoom_QueryDataWithRoomID(const std::optional<std::string>& roomID)
{
    if (!roomID) return nullptr;
    std::shared_ptr<CEIMMUCRoom> room;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { room = MU_MUCRoom_QueryDataWithRoomIDPrivatewith(roomID, w); });
    return room;
}

// The form for callers that already have work open; the public method above wraps it in
// inDatabase. Returns null for an absent id or an unknown room.
std::shared_ptr<CEIMMUCRoom> CMobileDB::MU_MUCRoom_QueryDataWithRoomIDPrivatewith(
    const std::optional<std::string>& roomID, DBWork& work)
{
    if (!roomID) return nullptr;
    std::shared_ptr<CEIMMUCRoom> room;
    {
        // The inner scope ends the room's result set before the member query starts on the same
        // work.
        DBResultSet rs = work.query(kSelectRoom, {roomID});
        if (rs.next()) room = readRoom(rs, true);
    }
    // The creator is not moved to the front here, unlike in the listings; members stay in order of
    // MUCRole, highest first.
    if (room) readMemberLists(work, *room, false);
    return room;
}

std::int32_t CMobileDB::MU_MUCRoom_QueryRunningRoom(std::vector<std::shared_ptr<CEIMMUCRoom>>& list)
{
    (void)inDatabase(DBFile::User,
                     [&](DBWork& w) { readRoomList(w, w.query(kSelectRunning, {kRoomRunning}), true, list); });
    return 1;
}

// Pages through finished rooms, latest MsgStamp first, with location as offset and length as
// count. This listing reports a failed read with 0, where the others here return 1 regardless.
std::int32_t CMobileDB::MU_MUCRoom_QueryDatarange(std::vector<std::shared_ptr<CEIMMUCRoom>>& list, Range range)
{
    // Filled first and appended at the end, so a read that fails halfway leaves the caller's list
    // as it was.
    std::vector<std::shared_ptr<CEIMMUCRoom>> page;
    const bool read = inDatabase(DBFile::User, [&](DBWork& w) {
        readRoomList(w, w.query(kSelectFinishedPage, {range.location, range.length}), true, page);
    });
    if (!read) return 0;
    list.insert(list.end(), page.begin(), page.end());
    return 1;
}

// Lists rooms that have an end time and started no later than now, latest start first. The rooms
// come with member lists but without a MsgID.
std::int32_t CMobileDB::MU_MUCRoom_QueryDatacountLimitdayLimitoffset(std::vector<std::shared_ptr<CEIMMUCRoom>>& list,
                                                                    std::int32_t count, std::int32_t /*dayLimit*/,
                                                                    std::int32_t offset)
{
    // Produced in the stored text form because the query compares it with StartTime as text;
    // another format would order wrongly.
    const std::string now = DBStoredTextOfInstant(ns::Date::now());
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        readRoomList(w, w.query(kSelectStartedBefore, {now, count, offset}), false, list);
    });
    return 1;
}

// A light listing: five fields per room, without status, end time or member lists. Here the
// statement reads "limit ? offset ?", so count is bound before offset.
std::int32_t CMobileDB::MU_MUCRoomIndex_QueryDatacountLimitoffset(std::vector<std::shared_ptr<CEIMMUCRoom>>& list,
                                                                 std::int32_t count, std::int32_t offset)
{
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectRoomIndex, {count, offset});
        while (rs.next()) {
            auto room = std::make_shared<CEIMMUCRoom>();
            // The indexes follow the column order of kSelectRoomIndex; a column added in the
            // middle there shifts those after it.
            room->setRoomID(rs.stringForColumnIndex(0).value_or(""));
            room->setAdminJID(rs.stringForColumnIndex(1).value_or(""));
            room->setAdminName(rs.stringForColumnIndex(2).value_or(""));
            room->setStartTime(UTCToLocalDate(rs.stringForColumnIndex(3)));
            room->setSubject(rs.stringForColumnIndex(4).value_or(""));
            list.push_back(std::move(room));
        }
    });
    return 1;
}

// An unknown room and a room with a null stamp both leave text unset, so the caller cannot tell
// them apart.
std::optional<ns::Date> CMobileDB::MU_MUCRoom_QueryMsgStamp(const std::optional<std::string>& roomID)
{
    std::optional<std::string> text;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectMsgStamp, {roomID});
        if (rs.next()) text = rs.stringForColumnIndex(0);
    });
    return UTCToLocalDate(text);
}

std::optional<std::string> CMobileDB::MU_MUCRoom_QueryMsgIDWithRoomID(const std::optional<std::string>& roomID)
{
    std::optional<std::string> id;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kMUCRoomSelectMsgID, {roomID});
        if (rs.next()) id = rs.stringForColumnIndex(0);
    });
    return id;
}

// Adds to cache, per room, the names of members other than filterJID, for rooms that have a recent
// entry. Names are appended to what the map already holds, so passing the same map twice doubles
// them. Without a filterJID no row passes the comparison, as nothing is unequal to null in SQL,
// and the map stays as it was.
std::int32_t CMobileDB::MU_MUCRoom_QueryCacheDatafilterJID(std::map<std::string, std::vector<std::string>>& cache,
                                                          const std::optional<std::string>& filterJID)
{
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // Read to the end and closed before the counts below run on the same work.
        std::vector<std::pair<std::string, std::optional<std::string>>> rows;
        DBResultSet rs = w.query(kSelectOtherMembers, {filterJID});
        while (rs.next()) rows.emplace_back(rs.stringForColumnIndex(0).value_or(""), rs.stringForColumnIndex(1));
        rs.close();
        // Remembers the answer for each room, so that a room with thirty members costs one count
        // query and not thirty.
        std::map<std::string, bool> hasRecent;
        for (const auto& [roomID, name] : rows) {
            auto known = hasRecent.find(roomID);
            if (known == hasRecent.end()) {
                DBResultSet count = w.query(kCountRecentRows, {roomID});
                known = hasRecent.emplace(roomID, count.next() && count.intForColumnIndex(0) > 0).first;
            }
            if (!known->second) continue;
            // Creates the entry before the name is checked, so a room whose other members have no
            // names still appears, with an empty vector.
            auto& names = cache[roomID];
            if (name) names.push_back(*name);
        }
    });
    return 1;
}

// Room and JID are required, the name is not. A member stored without a name is left out of the
// lists that readMemberLists builds.
std::int32_t CMobileDB::MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(const std::optional<std::string>& roomID,
                                                                            const std::optional<std::string>& jid,
                                                                            const std::optional<std::string>& name,
                                                                            std::int32_t role, std::int32_t status,
                                                                            const std::optional<ns::Date>& enterTime)
{
    if (!roomID || !jid) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kMUCRoomReplaceMember, {roomID, jid, name, role, status, LocalDateToUTC(enterTime)});
    }) ? 1 : 0;
}

// Sets the time and the status in one transaction, so a member is not left with a leave time while
// still counted as present. All three arguments are required.
std::int32_t CMobileDB::MU_MUCMember_UpdateLeaveTimewithRoomIDwithJID(const std::optional<ns::Date>& leaveTime,
                                                                     const std::optional<std::string>& roomID,
                                                                     const std::optional<std::string>& jid)
{
    if (!leaveTime || !roomID || !jid) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kSetLeaveTime, {LocalDateToUTC(leaveTime), roomID, jid});
        (void)w.update(kSetLeft, {kMemberLeft, roomID, jid});
    }) ? 1 : 0;
}

// Takes the old status first, the reverse of MU_MUCRoom_UpdateStatuswithOldStatus, and turns the
// order round for the statement. Members of all rooms are affected.
std::int32_t CMobileDB::MU_MUCMember_UpdateStatusnewStatus(std::int32_t oldStatus, std::int32_t newStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kMoveMemberStatus, {newStatus, oldStatus}); }) ? 1 : 0;
}

// Writes the status of each listed member in one transaction. A null room or an empty RoomID
// returns 0 before any work starts.
std::int32_t CMobileDB::MU_MUCMember_UpdateMemberStatus(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room || room->RoomID().empty()) return 0;
    const auto& members = room->MembersList();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // A room without a member list passes through with no updates and is not treated as an
        // error.
        for (std::int32_t i = 0; members && i < members->count(); ++i) {
            auto m = members->objectAtIndexAs<CEIMMUCContact>(i);
            if (!m) continue;
            // Without a contact there is no JID; the null bound in its place matches no row, so
            // that member is passed over and the rest go on.
            const auto& contact = m->Contact();
            (void)w.update(kSetMemberStatus, {m->Status(), room->RoomID(),
                                              contact ? std::optional<std::string>(contact->JID()) : std::nullopt});
        }
    }) ? 1 : 0;
}

// Returns null when the member is not found, and then leaves *name untouched. For a member whose
// stored name is null, *name becomes an empty string. Pass a null pointer when the name is not
// wanted.
std::shared_ptr<CEIMMUCContact> CMobileDB::MU_MUCMember_QueryroomIDname(const std::optional<std::string>& jid,
                                                                       const std::optional<std::string>& roomID,
                                                                       std::string* name)
{
    if (!jid || !roomID) return nullptr;
    std::shared_ptr<CEIMMUCContact> member;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectMember, {roomID, jid});
        if (!rs.next()) return;
        member = readMember(rs);
        if (name) *name = rs.stringForColumn("Name").value_or("");
    });
    return member;
}

// Fills two maps keyed by JID; names may be null. Entries already present under the same JID are
// overwritten and others stay, so start with empty maps to get just this room.
std::int32_t CMobileDB::MU_MUCMember_QueryDatanameDictroomID(
    std::map<std::string, std::shared_ptr<CEIMMUCContact>>& members, std::map<std::string, std::string>* names,
    const std::optional<std::string>& roomID)
{
    if (!roomID) return 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kMUCRoomSelectMembers, {roomID});
        while (rs.next()) {
            const auto jid = rs.stringForColumn("JID");
            if (!jid) continue;
            members[*jid] = readMember(rs);
            const auto name = rs.stringForColumn("Name");
            // A member without a name is in members but not in names, so look the name up with
            // find and do not expect the same keys in both.
            if (names && name) (*names)[*jid] = *name;
        }
    });
    return 1;
}

// Reads the same rows as the method above but keys them by the UID column, and rows without a UID
// are left out. The keys of the two maps are therefore not interchangeable.
std::int32_t CMobileDB::MU_MUCMember_QueryForOldVersionWithRoomIDdataSource(
    const std::optional<std::string>& roomID, std::map<std::string, std::shared_ptr<CEIMMUCContact>>& members)
{
    if (!roomID) return 0;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kMUCRoomSelectMembers, {roomID});
        while (rs.next()) {
            if (const auto uid = rs.stringForColumn("UID")) members[*uid] = readMember(rs);
        }
    });
    return 1;
}
