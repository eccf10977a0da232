// The account data store: recent rows fetched on demand (one conversation's row by kind and key,
// the next page of a recent list), and their removal (clearing a kind of messages, deleting or
// closing one conversation, deleting the received files no transfer still needs) with the size
// of the received files.
//
// Removal touches files only inside the current account's home, and the names of the files that
// running transfers still use are compared as plain file names (the form in which the transfer
// centre stores them), never as paths.

#include <array>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferPaths.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPageRows = RecentMsgCenter::kPageSize;
// The clear kinds of clearMessage (plain values, never combined).
constexpr int kClearSingleChats = 1;
constexpr int kClearRooms = 2;
constexpr int kClearBroadcasts = 4;
constexpr int kClearSystem = 8;
constexpr int kClearAll = 16;
// Recent lists that loadNextMessage pages.
constexpr int kListRecent = 0;
constexpr int kListRooms = 1;
constexpr int kListBroadcasts = 2;
// The stored task status a cleared file task returns to, and the file type of ordinary files.
constexpr std::int32_t kTaskNotStarted = 0;
constexpr std::int32_t kFileTypeFile = 0;

// Empty as long as the store has no own company; the queries below take it as their company
// filter.
std::optional<std::string> ownCompanyId(CoreData& store)
{
    const auto company = store.locCorp();
    return company ? std::optional<std::string>(company->ObjID()) : std::nullopt;
}

// A key no conversation can have: such rows are left-overs and are deleted when met.
bool isUnusableKey(const std::string& key) { return key.empty() || key == "-1" || key == "0"; }

// Null for a row of another kind and also for a room row whose room is not set, so callers test
// one pointer for both.
std::shared_ptr<CEIMMUCRoom> roomOf(const CEIMRecentMsg& row)
{
    const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row.MsgObj());
    return muc ? muc->MUCRoom() : nullptr;
}

// The latest message of a single-chat or room row.
std::shared_ptr<CEIMUserMsg> latestOf(const CEIMRecentMsg& row)
{
    if (const auto suc = std::dynamic_pointer_cast<CEIMSUC>(row.MsgObj())) return suc->SUCMsg();
    if (const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row.MsgObj())) return muc->MUCMsg();
    return nullptr;
}

// A latest message without a sender id takes the user part of its sender JID.
void fillFromUID(const CEIMRecentMsg& row)
{
    const auto latest = latestOf(row);
    if (!latest || !latest->FromUID().empty()) return;
    const std::string& jid = latest->FromJID();
    // "15@7" gives "15". Without an "@" find returns npos and the whole text is used.
    latest->setFromUID(jid.substr(0, jid.find('@')));
}

// A copy of the pointers taken under the lock. Callers can then delete from the list while they
// walk the rows, which would shift the indexes of a direct loop.
std::vector<std::shared_ptr<CEIMRecentMsg>> rowsUnderLock(CEIMList& list)
{
    return ns::synchronized(list, [&] {
        std::vector<std::shared_ptr<CEIMRecentMsg>> rows;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            if (auto row = list.objectAtIndexAs<CEIMRecentMsg>(i)) rows.push_back(std::move(row));
        }
        return rows;
    });
}

// Whether `entry` is a folder (a link is never followed: it is an entry of its own).
bool isFolder(const fs::directory_entry& entry)
{
    std::error_code ec;
    // is_directory follows links, hence the second test. An entry whose type cannot be read counts
    // as no folder.
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

bool hasContent(const fs::path& folder)
{
    std::error_code ec;
    // A folder that cannot be opened yields the end iterator and so counts as empty.
    return fs::directory_iterator(folder, ec) != fs::directory_iterator() && !ec;
}

void removeQuietly(const fs::path& path)
{
    // The error is dropped on purpose of the callers' loops: one file that cannot be removed does
    // not stop the rest. A missing path is no error for remove_all, and a link is removed without
    // its target.
    std::error_code ec;
    (void)fs::remove_all(path, ec);
}

}  // namespace

// ---- rows on demand ----

std::shared_ptr<CEIMRecentMsg> CoreData::messageFromListmessageID(int kind, const std::string& key)
{
    // Searches the recent list, then messageList_, then the database. In memory the key alone
    // decides; the kind is used for the database query. A row found in memory is returned as it
    // is, without the recount below.
    const auto recentList = RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList();
    if (auto row = ns::synchronized(*recentList, [&] { return recentList->searchAs<CEIMRecentMsg>(key); })) return row;
    if (auto row = ns::synchronized(*messageList_, [&] { return messageList_->searchAs<CEIMRecentMsg>(key); }))
        return row;
    CMobileDB& database = db();
    auto row = database.MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(kind, key, ownCompanyId(*this));
    if (!row) return nullptr;
    // Stays empty for the kinds whose stored count is used unchanged. For the others the messages
    // themselves are counted again, as the number saved with the row may lag behind them.
    std::optional<std::int32_t> count;
    switch (row->MsgType()) {
    case kMsgTypeBrt: count = static_cast<std::int32_t>(database.MU_ExtMsg_SumUnReadCount()); break;
    case kMsgTypeSys: count = static_cast<std::int32_t>(database.MU_SysMsg_SumUnReadCount()); break;
    case kMsgTypeKVGroupNotice: count = database.MU_KVGroup_Notification_Msg_SumUnReadCount(); break;
    // A group row shows whether something is unread, not how much.
    case kMsgTypeKVGroup: count = database.MU_KVGroupMsg_SumUnReadCount(row->MsgRecordID()) != 0 ? 1 : 0; break;
    default: break;
    }
    if (count) {
        // Set on the object and in its database row, so both show the same number.
        row->setUnReadMsgCount(*count);
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(*count, row->RecordID());
    }
    reprocessingRecentMsg(row);
    return row;
}

std::shared_ptr<CEIMRecentMsg> CoreData::messageFromList(const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (!row) return nullptr;
    // Search and insertion share one lock, so two callers with the same conversation cannot both
    // insert it. The result may be a different object from the one passed in; callers should go on
    // with the returned one.
    return ns::synchronized(*messageList_, [&]() -> std::shared_ptr<CEIMRecentMsg> {
        for (std::int32_t i = 0; i < messageList_->count(); ++i) {
            auto held = messageList_->objectAtIndexAs<CEIMRecentMsg>(i);
            // The record id alone is not enough: rows of different kinds may carry the same one.
            if (held && held->MsgType() == row->MsgType() && held->MsgRecordID() == row->MsgRecordID()) return held;
        }
        (void)messageList_->insertanObjectaKey(0, row, row->MsgRecordID());
        return row;
    });
}

std::vector<std::shared_ptr<CEIMRecentMsg>> CoreData::loadNextMessage(int listKind)
{
    auto center = RecentMsgCenter::sharedRecentMsgCenter();
    // The number of rows the list already holds, which makes the query continue behind them: with
    // 40 rows loaded it skips 40 and reads at most kPageRows more.
    std::int32_t offset = 0;
    // These starting values remain where a list does not filter: the recent list sets the visible
    // flag and no type, while rooms and broadcasts set a type and leave the flag at -1.
    std::int32_t visibleFlag = -1;
    std::int32_t msgType = kMsgTypeNone;
    switch (listKind) {
    case kListRecent: {
        const auto list = center->recentMsgList();
        offset = ns::synchronized(*list, [&] { return list->count(); });
        visibleFlag = 1;
        break;
    }
    case kListRooms:
        center->fetchMucList([&](CEIMList& rooms) { offset = rooms.count(); });
        msgType = kMsgTypeMUC;
        break;
    case kListBroadcasts: {
        const auto list = center->brtMsgList();
        offset = ns::synchronized(*list, [&] { return list->count(); });
        msgType = kMsgTypeBrt;
        break;
    }
    default: KSLogService("load next message failed, msgtype is undefined!"); break;
    }

    CMobileDB& database = db();
    std::vector<std::shared_ptr<CEIMRecentMsg>> read;
    (void)database.MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(
        &read, kPageRows, offset, visibleFlag, msgType, ownCompanyId(*this));
    // Holds the usable rows for the center; rows with an unusable key are deleted from the
    // database and never reach it.
    CEIMList page;
    for (const auto& row : read) {
        const std::string key = row->MsgRecordID();
        if (isUnusableKey(key)) {
            (void)database.MU_RecentMsg_DeleteData(row->RecordID());
            continue;
        }
        switch (row->MsgType()) {
        case kMsgTypeSUC:
            fillFromUID(*row);
            if (const auto suc = std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj()); suc && suc->SUCMsg()) {
                const auto& latest = suc->SUCMsg();
                // Needs the latest message's sender JID and name; the last argument lets a sender
                // who is not yet known be created, so the conversation has a contact to show.
                suc->setToContact(contactnamecreateStrangerIfNotExist(latest->FromJID(), latest->FromName(), true));
            }
            break;
        case kMsgTypeSys: {
            // Counted from the system messages and written back to the row, as
            // messageFromListmessageID does.
            const auto count = static_cast<std::int32_t>(database.MU_SysMsg_SumUnReadCount());
            row->setUnReadMsgCount(count);
            (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(count, row->RecordID());
            break;
        }
        case kMsgTypeMUC:
            fillFromUID(*row);
            if (const auto room = roomOf(*row)) processMUCContactForRoom(room);
            break;
        default: break;
        }
        // A row already held under that key stays, so others keep sharing that object; the page
        // gets the freshly read one in either case. The test and the append are under one lock to
        // avoid a double entry.
        ns::synchronized(*messageList_, [&] {
            if (!messageList_->search(key)) (void)messageList_->appendaKey(row, key);
        });
        (void)page.appendaKey(row, key);
        if (row->MsgType() == kMsgTypeSUC || row->MsgType() == kMsgTypeMUC) reprocessingRecentMsg(row);
    }
    center->appendtoListmessageList(listKind, page);
    return read;
}

// ---- clearing ----

void CoreData::quitRoomOnServer(const CEIMMUCRoom& room)
{
    auto quit = std::make_shared<EIM_MUC_IJoinRoom>();
    quit->setRoomID(room.RoomID());
    const auto me = curContact();
    // The own JID must not be empty: a room without an admin JID would otherwise compare equal and
    // the user would count as its creator.
    quit->setIsCreateMan(me && !me->JID().empty() && room.AdminJID() == me->JID());
    auto cmd = std::make_shared<NetCmd_QuitRoom>();
    cmd->setquitmsg(quit);
    // A quit the server refuses does not stop the clearing.
    (void)NetCenter::sharedNetCenter()->excuteCmd(cmd);
}

void CoreData::clearMessage(int kind)
{
    CMobileDB& database = db();
    // Deletes every row of `type` in `rows` from the database and from messageList.
    const auto dropRows = [&](const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows, std::int32_t type,
                              const std::function<void(const CEIMRecentMsg&)>& before, bool firstOnly) {
        // The rows are a snapshot, so removing from messageList_ inside the loop is fine. The
        // callback runs before the deletion, while the row is still in place, and firstOnly ends
        // the loop after the first row of the type.
        for (const auto& row : rows) {
            if (row->MsgType() != type) continue;
            if (before) before(*row);
            (void)database.MU_RecentMsg_DeleteData(row->RecordID());
            ns::synchronized(*messageList_, [&] { messageList_->removeObjectByKey(row->MsgRecordID()); });
            if (firstOnly) return;
        }
    };
    switch (kind) {
    case kClearSingleChats:
        // The lock is held around the whole loop, and rowsUnderLock and dropRows take it again
        // inside, so it must be re-entrant. The room case below does without the outer lock, since
        // it sends commands to the server between the rows.
        ns::synchronized(*messageList_, [&] { dropRows(rowsUnderLock(*messageList_), kMsgTypeSUC, nullptr, false); });
        (void)database.MU_SUCMsg_DeleteData(std::nullopt);
        break;
    case kClearRooms:
        dropRows(rowsUnderLock(*messageList_), kMsgTypeMUC,
                 [&](const CEIMRecentMsg& row) {
                     // Only rooms the user is in or entering are left on the server; rows of other
                     // rooms are just deleted.
                     const auto room = roomOf(row);
                     if (room && (room->Status() == kRoomStatusEntering || room->Status() == kRoomStatusIn))
                         quitRoomOnServer(*room);
                 },
                 false);
        (void)database.MU_MUCRoom_ClearData();
        break;
    case kClearBroadcasts:
        dropRows(rowsUnderLock(*messageList_), kMsgTypeBrt, nullptr, false);
        (void)database.MU_EXtMsg_ClearData();
        break;
    case kClearSystem:
        // Stops at the first system row, unlike the other kinds, which drop every row of their
        // type.
        ns::synchronized(*messageList_, [&] { dropRows(rowsUnderLock(*messageList_), kMsgTypeSys, nullptr, true); });
        (void)database.MU_SysMsg_Clear();
        break;
    case kClearAll: {
        ns::synchronized(*messageList_, [&] { messageList_->removeAllObjects(); });
        FileTransferCenter::sharedFTCenter()->removeFTTaskWithoutRooms({});
        // The ids are gathered inside fetchMucList and used after it, so the database is not
        // called from within it. Rooms 12 and 15 become the text "12,15"; no rooms give an empty
        // text.
        std::vector<std::string> running;
        RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) {
            for (std::int32_t i = 0; i < rooms.count(); ++i) {
                if (const auto room = rooms.objectAtIndexAs<CEIMMUCRoom>(i)) running.push_back(room->RoomID());
            }
        });
        (void)database.MU_MUCRoom_DeleteDataExcluede(fmt::format("{}", fmt::join(running, ",")));
        (void)database.MU_FTTask_DeleteExclued(std::nullopt);
        (void)database.MU_RecentMsg_DeleteExcluede(std::nullopt);
        (void)database.MU_UserLocation_ClearData();
        (void)database.MU_MUCMsg_DeleteData(std::nullopt);
        (void)database.MU_SUCMsg_DeleteData(std::nullopt);
        (void)database.MU_EXtMsg_ClearData();
        (void)database.MU_SysMsg_Clear();
        (void)database.MU_KVGroup_Notification_Msg_ClearData();
        (void)database.MU_KVGroupMsg_ClearData();
        // The account's own file folders go with everything in them; nothing outside its home.
        const std::string me = fttaskpaths::userJid();
        // The folders are derived from the user's JID, so without one there is nothing that may be
        // deleted.
        if (!me.empty()) {
            for (const fs::path& folder : {KSImageDirectory(me), KSAudioDirectory(me), KSVideoDirectory(me),
                                           KSRecvFilesDirectory(me)}) {
                if (!folder.empty() && fttaskpaths::isInsideAccountHome(folder.string())) removeQuietly(folder);
            }
        }
        break;
    }
    default: break;
    }
    auto center = RecentMsgCenter::sharedRecentMsgCenter();
    // Comes after the database work: the center drops its own lists, and the delegate is then
    // handed the list in its cleared state.
    center->clearMessage(kind);
    // Only these two kinds delete rooms, so only they make cached room queries outdated.
    if (kind == kClearRooms || kind == kClearAll) clearMucRoomQueryCache();
    if (CoreDataDelegate* target = delegate()) target->coreDatadidUpdateRecentMsgList(*this, center->recentMsgList());
}

void CoreData::clearMucRoomQueryCache()
{
    // No room id stands for all rooms; deleteMessage instead names the one room it removed.
    if (CoreDataDelegate* target = delegate()) target->coreDatadidRemoveMucRoomQueryCacheWithRoomID(*this, std::nullopt);
}

void CoreData::deleteMessage(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    if (!recent) return;
    const std::shared_ptr<CEIMRecentMsg> row = recent;  // kept alive for the whole operation
    CMobileDB& database = db();
    (void)database.MU_RecentMsg_DeleteData(row->RecordID());
    if (row->MsgType() == kMsgTypeBrt) {
        if (const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(row->MsgObj()))
            (void)database.MU_ExtMsg_DeleteData(brt.get());
    } else if (row->MsgType() == kMsgTypeMUC) {
        const auto room = roomOf(*row);
        // Falls back to the row's record id when the room object is missing or has no id, so the
        // room's data can still be deleted.
        const std::string roomId = room && !room->RoomID().empty() ? room->RoomID() : row->MsgRecordID();
        (void)database.MU_MUCRoom_DeleteData(roomId);
        (void)database.MU_MUCMsg_DeleteData(roomId);
        removeMucRoomQueryCache(roomId);
    }
    RecentMsgCenter::sharedRecentMsgCenter()->removeMessage(row);
    ns::synchronized(*messageList_, [&] {
        // Removes the entry only if it is this very object. If another row has since been stored
        // under the same key, it stays.
        if (messageList_->search(row->MsgRecordID()) == row) messageList_->removeObjectByKey(row->MsgRecordID());
    });
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, row);
}

void CoreData::closeRecentMessage(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    // Unlike deleteMessage, closing keeps the database row and the messages: only the row's flag
    // is set to 0 and the center closes it.
    if (!recent) return;
    (void)db().MU_RecentMsg_UpdateFlagWithRecordIDflag(recent->RecordID(), 0);
    RecentMsgCenter::sharedRecentMsgCenter()->closeRecentMsg(recent);
}

// ---- received files ----

void CoreData::clearDownloadFiles()
{
    // Must come before the files are removed: it clears the tasks and returns the names of the
    // files still in use, which the removal then spares.
    const std::vector<std::string> running = FileTransferCenter::sharedFTCenter()->removeOffStatusFTTask();
    const std::string me = fttaskpaths::userJid();
    if (!me.empty()) {
        const fs::path folder = KSRecvFilesDirectory(me);
        if (!folder.empty()) removeFilesForPathrunningFileNameList(folder, running);
    }
    (void)db().MU_FTTask_UpdateStatuswithFileType(kTaskNotStarted, kFileTypeFile);
}

void CoreData::removeFilesForPathrunningFileNameList(const fs::path& directory, const std::vector<std::string>& keep)
{
    // Checked here as well as by location in the caller, because everything below deletes
    // recursively and a wrong path would reach beyond the account.
    if (directory.empty() || !fttaskpaths::isInsideAccountHome(directory.string())) return;
    // The transfer centre keeps each file under its name made safe; compare in that form.
    std::set<std::string> kept;
    for (const auto& name : keep) kept.insert(fttaskpaths::safeFileName(name));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        // Plain files, links and empty folders directly in the directory go at once. The names to
        // keep are compared one level down, inside the subfolders.
        if (!isFolder(entry) || !hasContent(entry.path())) {
            removeQuietly(entry.path());
            continue;
        }
        bool keptOne = false;
        std::error_code inner;
        for (const auto& file : fs::directory_iterator(entry.path(), inner)) {
            const fs::path name = file.path().filename();
            // The stem drops only the last extension, so with "a.pdf" kept both "a.pdf" and
            // "a.pdf.part" stay, while "a.pdf.1.part" is removed.
            if (kept.count(name.string()) != 0 || kept.count(name.stem().string()) != 0) {
                keptOne = true;
                continue;
            }
            removeQuietly(file.path());
        }
        // A folder with a kept file stays for the running transfer; otherwise the emptied folder
        // goes too.
        if (!keptOne) removeQuietly(entry.path());
    }
}

std::uintmax_t CoreData::folderSizeAtPath(const fs::path& path)
{
    std::error_code ec;
    // symlink_status looks at the path itself without following a link. A path that is a plain
    // file passes this test but cannot be opened as a folder, so it also gives 0; fileSizeAtPath
    // is for those.
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return 0;
    // Each file's size is added as a 64-bit number: a file over 4 GiB counts whole.
    std::uintmax_t total = 0;
    // Unreadable folders are skipped. Any other error ends the walk, and the sum reached so far is
    // returned.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        // is_regular_file follows links, so they are excluded separately; a linked file would
        // otherwise be counted although it lies elsewhere.
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            const std::uintmax_t size = it->file_size(sizeError);
            // On failure file_size returns the largest 64-bit value, and adding that would wrap
            // the total. A file deleted during the walk is simply left out.
            if (!sizeError) total += size;
        }
    }
    return total;
}

std::int64_t CoreData::fileSizeAtPath(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The same error value would turn into -1 in the cast, so a failure gives 0, which callers
    // cannot tell from an empty file.
    return ec ? 0 : static_cast<std::int64_t>(size);
}
