// File-transfer tasks (MU_FTTask with the side rows MU_FTTask_Image and MU_FTTask_Voice) and
// their receivers.

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMToInfo.h"

namespace {

// One column list feeds both the insert and the replace, so the two cannot drift apart. A new
// column needs a mark in KV_FTTASK_MARKS and a value at the same position in storeTask.
#define KV_FTTASK_COLS                                                                                        \
    "TaskID, SID, TaskType, Status, FormType, GroupID, RoomID, SenderJID, SenderName, SendTime, FileType, " \
    "FileName, FilePathName, FileSize, FileHash, FileModifyTime, FileDesc, MTime"
// Eighteen marks for eighteen columns, spaced in groups of 5, 6 and 7 to make counting easier. The
// groups have no effect on the SQL.
#define KV_FTTASK_MARKS "?, ?, ?, ?, ?,  ?, ?, ?, ?, ?, ?,  ?, ?, ?, ?, ?, ?, ?"
constexpr std::string_view kFTTaskInsert = "insert into MU_FTTask(" KV_FTTASK_COLS ") values(" KV_FTTASK_MARKS ")";
constexpr std::string_view kFTTaskReplace = "replace into MU_FTTask(" KV_FTTASK_COLS ") values(" KV_FTTASK_MARKS ")";
#undef KV_FTTASK_COLS
#undef KV_FTTASK_MARKS
constexpr std::string_view kInsertImage = "insert into MU_FTTask_Image(TaskID, ImgID) values(?, ?)";
constexpr std::string_view kReplaceImage = "replace into MU_FTTask_Image(TaskID, ImgID) values(?, ?)";
constexpr std::string_view kInsertVoice = "insert into MU_FTTask_Voice(TaskID, PlayStatus, TotalTime) values(?, ?, ?)";
constexpr std::string_view kReplaceVoice =
    "replace into MU_FTTask_Voice(TaskID, PlayStatus, TotalTime) values(?, ?, ?)";
constexpr std::string_view kDeleteTask = "delete from MU_FTTask where TaskID = ?";
constexpr std::string_view kDeleteTaskReceivers = "delete from MU_MsgTosInfo where MsgType = 6 and MsgRecordID = ?";
// Reads the connection's temporary table, so fillIDList must have run on the same unit of work
// first. Otherwise the statement would compare against whatever that list held before.
constexpr std::string_view kDeleteTasksExceptListed =
    "delete from MU_FTTask where RoomID not in (select ID from temp.kv_id_list)";
constexpr std::string_view kDeleteAllTasks = "delete from MU_FTTask";
constexpr std::string_view kDeleteAllTaskReceivers = "delete from MU_MsgTosInfo where MsgType = 6";
constexpr std::string_view kFTTaskUpdateStatusByStatus = "update MU_FTTask set Status = ? where Status = ?";
constexpr std::string_view kFTTaskUpdateStatusByID = "update MU_FTTask set Status = ? where taskID = ?";
constexpr std::string_view kUpdateSID = "update MU_FTTask set SID = ? where taskID = ?";
// Rows with Status 1 are left as they are. A NULL Status is not matched either, because a
// comparison with NULL is not true in SQL.
constexpr std::string_view kUpdateStatusByFileType =
    "update MU_FTTask set Status = ? where FileType = ? and Status != 1";
constexpr std::string_view kUpdatePlayStatus = "update MU_FTTask_Voice set PlayStatus = ? where TaskID = ?";
constexpr std::string_view kUpdateTotalTime = "update MU_FTTask_Voice set TotalTime = ? where TaskID = ?";
constexpr std::string_view kExistsID = "select taskID from MU_FTTask where taskID = ?";
constexpr std::string_view kExistsSID = "select SID from MU_FTTask where SID = ?";
constexpr std::string_view kFileBySender = "select TaskID from MU_FTTask where FileName = ? and SenderJID = ?";
constexpr std::string_view kFileByRoom = "select TaskID from MU_FTTask where FileName = ? and RoomID = ?";
constexpr std::string_view kFileByBoth =
    "select TaskID from MU_FTTask where FileName = ? and SenderJID = ? and RoomID = ?";
constexpr std::string_view kSelectByHash = "select * from MU_FTTask where FileSize = ? and FileHash = ?";
constexpr std::string_view kSelectByForm =
    "select * from MU_FTTask where FormType = ? and GroupID = ? order by SendTime desc";
constexpr std::string_view kFTTaskSelectByID = "select * from MU_FTTask where TaskID = ?";
// There is no ordering, so if the id is one task's TaskID and another task's SID, which of the two
// rows comes back is not defined.
constexpr std::string_view kSelectByIDOrSID = "select * from MU_FTTask where TaskID = ? or SID = ? limit 1";
constexpr std::string_view kTaskIDByImage = "select taskID from MU_FTTask_Image where ImgID = ?";
constexpr std::string_view kImageIDByTask = "select ImgID from MU_FTTask_Image where TaskID = ?";
constexpr std::string_view kPlayStatusByTask = "select PlayStatus from MU_FTTask_Voice where TaskID = ?";
constexpr std::string_view kTotalTimeByTask = "select TotalTime from MU_FTTask_Voice where TaskID = ?";

// The receiver deletes above carry the same 6 as a literal in their SQL. If the number changes in
// one place only, receivers are stored under one kind and deleted under another.
constexpr std::int32_t kReceiverKindTask = 6;  // MU_MsgTosInfo.MsgType of a task

bool readableFileType(std::int32_t type) { return type == kFTFileOrdinary || type == kFTFileImage || type == kFTFileVoice; }

// The class chosen here decides later which side table is used, since storeTask and completeTasks
// test the object's type and not its FileType. Anything other than image or voice gives a plain
// task without a side row, so callers filter the types first.
std::shared_ptr<CEIMFTTask> newTask(std::int32_t fileType)
{
    if (fileType == kFTFileImage) return std::make_shared<CEIMFTTask_Image>();
    if (fileType == kFTFileVoice) return std::make_shared<CEIMFTTask_Voice>();
    return std::make_shared<CEIMFTTask>();
}

// Copies the current row into the task and leaves the side fields and receivers to completeTasks.
// With withGroup false, GroupID is not set and keeps the value of a new object.
void ftTaskFillFromRow(CEIMFTTask& task, const DBResultSet& rs, bool withGroup)
{
    task.setTaskID(rs.stringForColumn("TaskID").value_or(""));
    task.setSID(rs.stringForColumn("SID").value_or(""));
    task.setTaskType(rs.intForColumn("TaskType"));
    task.setStatus(rs.intForColumn("Status"));
    task.setFormType(static_cast<std::int16_t>(rs.intForColumn("FormType")));
    if (withGroup) task.setGroupID(rs.stringForColumn("GroupID").value_or(""));
    task.setRoomID(rs.stringForColumn("RoomID").value_or(""));
    task.setSenderJID(rs.stringForColumn("SenderJID").value_or(""));
    task.setSenderName(rs.stringForColumn("SenderName").value_or(""));
    // Times are stored in UTC and held in memory as local dates. storeTask applies the opposite
    // conversion, so the two must change together.
    task.setSendTime(UTCToLocalDate(rs.stringForColumn("SendTime")));
    task.setFileType(rs.intForColumn("FileType"));
    // Each task gets its own file object, so a later change to one task's file details cannot show
    // up in another task.
    auto file = std::make_shared<CEIMFile>();
    file->setFileName(rs.stringForColumn("FileName").value_or(""));
    file->setFilePathName(rs.stringForColumn("FilePathName").value_or(""));
    file->setFileSize(static_cast<std::int32_t>(rs.longForColumn("FileSize")));
    file->setFileHash(rs.stringForColumn("FileHash").value_or(""));
    file->setFileModifyTime(UTCToLocalDate(rs.stringForColumn("FileModifyTime")));
    file->setFileDesc(rs.stringForColumn("FileDesc").value_or(""));
    task.setFileInfo(std::move(file));
}

// Side fields and receivers of tasks already read, on the same connection.
void completeTasks(std::vector<std::shared_ptr<CEIMFTTask>>& tasks, const std::optional<std::string>& companyID,
                   DBWork& w)
{
    // Runs after readTasks has returned, when that function's result set has been destroyed, so
    // the lookups for each task do not run in the middle of the row loop. Each task costs at least
    // one further query, and a voice task two for its side fields alone.
    for (auto& task : tasks) {
        const std::string id = task->TaskID();
        if (auto* image = dynamic_cast<CEIMFTTask_Image*>(task.get()))
            image->setImgID(CMobileDB::MU_FTTask_Image_QueryImageIDWithTaskIDPrivatewith(id, w).value_or(""));
        if (auto* voice = dynamic_cast<CEIMFTTask_Voice*>(task.get())) {
            voice->setTotalTime(CMobileDB::MU_FTTask_Voice_QueryTotalTimeWithTaskIDPrivatewith(id, w));
            voice->setPlayStatus(CMobileDB::MU_FTTask_Voice_QueryStatusWithTaskIDPrivatewith(id, w));
        }
        // The receiver query fills an existing object through a raw pointer, so one has to be
        // there first. A task without receivers therefore still ends up with a CEIMToInfo, not
        // null.
        if (!task->Tos()) task->setTos(std::make_shared<CEIMToInfo>());
        CMobileDB::MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(task->Tos().get(), id,
                                                                                        companyID, w);
    }
}

// Reads the rows of a query as tasks. `fixedType` picks the kind for every row; without it each
// row's FileType does and rows of other types than 0, 2 and 3 are skipped.
std::vector<std::shared_ptr<CEIMFTTask>> readTasks(DBWork& w, std::string_view sql, std::initializer_list<DBValue> args,
                                                   std::optional<std::int32_t> fixedType, bool withGroup,
                                                   bool* anyRow = nullptr)
{
    std::vector<std::shared_ptr<CEIMFTTask>> tasks;
    DBResultSet rs = w.query(sql, args);
    while (rs.next()) {
        // Set before the type filter, so the caller can tell "no row matched" from "rows matched
        // but none had a readable type". One matching row of an unreadable type gives true
        // together with an empty vector.
        if (anyRow) *anyRow = true;
        const std::int32_t rowType = rs.intForColumn("FileType");
        if (!fixedType && !readableFileType(rowType)) continue;
        // A fixed type overrides the row's type for the choice of class only; ftTaskFillFromRow
        // still sets FileType from the row. Asking for a voice task whose row says image gives a
        // voice object that carries the image type.
        auto task = newTask(fixedType.value_or(rowType));
        ftTaskFillFromRow(*task, rs, withGroup);
        tasks.push_back(std::move(task));
        if (fixedType) break;  // a single-task read takes the first row
    }
    return tasks;
}


// Stores the task row and its side row; a failure of either rolls the unit of work back and
// stops there, so a task is never half stored (with or without a delegate). Then the receivers,
// whose failures are reported without rolling back.
void storeTask(const CEIMFTTask& task, bool replace, DBWork& w)
{
    // A task without file details is stored with those of an empty CEIMFile, so the statement
    // below needs no null checks.
    const auto file = task.FileInfo() ? task.FileInfo() : std::make_shared<CEIMFile>();
    // A plain insert fails when the id breaks a unique key, whereas the replace overwrites the old
    // row. The last value, MTime, is the moment of this write in both cases and is not taken from
    // the task.
    if (!w.update(replace ? kFTTaskReplace : kFTTaskInsert,
                  {task.TaskID(), task.SID(), task.TaskType(), task.Status(), task.FormType(), task.GroupID(),
                   task.RoomID(), task.SenderJID(), task.SenderName(), LocalDateToUTC(task.SendTime()),
                   task.FileType(), file->FileName(), file->FilePathName(), file->FileSize(), file->FileHash(),
                   LocalDateToUTC(file->FileModifyTime()), file->FileDesc(), DBStoredTextOfInstant(ns::Date::now())})) {
        w.setRollback();
        return;
    }
    // Starts as true because a plain task has no side row, and having nothing to write must not
    // count as a failure.
    bool sideOK = true;
    if (const auto* image = dynamic_cast<const CEIMFTTask_Image*>(&task))
        sideOK = w.update(replace ? kReplaceImage : kInsertImage, {task.TaskID(), image->ImgID()});
    else if (const auto* voice = dynamic_cast<const CEIMFTTask_Voice*>(&task))
        sideOK = w.update(replace ? kReplaceVoice : kInsertVoice,
                          {task.TaskID(), voice->PlayStatus(), voice->TotalTime()});
    if (!sideOK) {
        w.setRollback();
        return;
    }
    // Leaves before the delete below, so replacing a task that carries no receiver object keeps
    // the receiver rows already stored.
    if (!task.Tos()) return;
    // The old receivers go first, or those dropped from the task would stay in the table beside
    // the new ones. An insert skips this step.
    if (replace) CMobileDB::MU_MsgTosInfo_DeleteDataPrivatewith(task.TaskID(), w);
    CMobileDB::MU_MsgTosInfo_InsertDataPrivatemsgRecordIDMidmsgTypemsgSubTypewith(
        task.Tos().get(), task.TaskID(), task.SID(), kReceiverKindTask, task.TaskType(), w);
}

}  // namespace

// ---- writes ---------------------------------------------------------------------------------

bool CMobileDB::MU_FTTask_InsertData(const CEIMFTTask* task)
{
    if (task == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { storeTask(*task, false, w); });
}

// Rewrites the whole row from the object, so fields not filled in the task overwrite stored
// values. Where no row with this id exists, the replace adds one instead of failing. For a single
// field, use one of the narrower updates below.
bool CMobileDB::MU_FTTask_UpdateData(const CEIMFTTask* task)
{
    if (task == nullptr) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { storeTask(*task, true, w); });
}

// The side rows go with the task through the delete trigger.
bool CMobileDB::MU_FTTask_DeleteWithTaskID(const std::optional<std::string>& taskID)
{
    if (!taskID) return false;
    // The task and its receivers are removed in one transaction, which keeps receiver rows from
    // outliving their task if the work is rolled back midway.
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeleteTask, {taskID});
        (void)w.update(kDeleteTaskReceivers, {taskID});
        MU_MsgTosInfo_DeleteDataPrivatewith(taskID, w);
    });
}

// The kept room ids go through the connection's temporary id list, so any number works. A task
// without a room (NULL RoomID) is kept, as "NULL not in (...)" is not true; every task
// receiver row goes.
bool CMobileDB::MU_FTTask_DeleteExclued(const std::optional<std::string>& roomIDs)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        if (roomIDs) {
            // If the id list cannot be filled, nothing is deleted. Going on with an incomplete
            // list would remove the tasks of rooms that were meant to be kept.
            if (!w.fillIDList(dbrow::splitAll(*roomIDs))) return;
            (void)w.update(kDeleteTasksExceptListed);
        } else {
            (void)w.update(kDeleteAllTasks);
        }
        (void)w.update(kDeleteAllTaskReceivers);
    });
}

// Changes every task in the old state, whatever its room or type. The new value comes first: with
// status 4 and oldStatus 2, all tasks at 2 move to 4.
bool CMobileDB::MU_FTTask_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kFTTaskUpdateStatusByStatus, {status, oldStatus}); });
}

bool CMobileDB::MU_FTTask_UpdateStatuswithTaskID(std::int32_t status, const std::optional<std::string>& taskID)
{
    if (!taskID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kFTTaskUpdateStatusByID, {status, taskID}); });
}

// Both ids are required. Once stored, the new SID is what MU_FTTask_ExitsWithSid and the lookup by
// either id will match.
bool CMobileDB::MU_FTTask_UpdateSIDwithTaskID(const std::optional<std::string>& sid,
                                              const std::optional<std::string>& taskID)
{
    if (!sid || !taskID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateSID, {sid, taskID}); });
}

// Applies to all tasks of the file type except those at Status 1, which the statement leaves out.
// With status 5 and tasks at 0, 1 and 3, the first and third become 5 and the second stays 1.
bool CMobileDB::MU_FTTask_UpdateStatuswithFileType(std::int32_t status, std::int32_t fileType)
{
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateStatusByFileType, {status, fileType}); });
}

// Updates only the voice side row. For a task that has none, such as an image, the statement
// matches nothing and no row is created.
bool CMobileDB::MU_FTTask_Voice_UpdateStatuswithTaskID(std::int32_t playStatus, const std::optional<std::string>& taskID)
{
    if (!taskID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdatePlayStatus, {playStatus, taskID}); });
}

bool CMobileDB::MU_FTTask_Voice_UpdateTotalTimewithTaskID(std::int16_t totalTime,
                                                          const std::optional<std::string>& taskID)
{
    if (!taskID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateTotalTime, {totalTime, taskID}); });
}

// ---- reads ----------------------------------------------------------------------------------

bool CMobileDB::MU_FTTask_ExitsWithTaskID(const std::optional<std::string>& taskID)
{
    // The outcome of inDatabase is dropped, so false means either that the task is absent or that
    // the read failed. The same holds for the other two existence checks.
    if (!taskID) return false;
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kExistsID, {taskID}).next(); });
    return exists;
}

bool CMobileDB::MU_FTTask_ExitsWithSid(const std::optional<std::string>& sid)
{
    if (!sid) return false;
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kExistsSID, {sid}).next(); });
    return exists;
}

// With neither a sender nor a room nothing can match: NO without a query.
bool CMobileDB::MU_FTTask_FileExitsWithFileNamewithSenderJIDwithRoomID(const std::optional<std::string>& fileName,
                                                                       const std::optional<std::string>& senderJID,
                                                                       const std::optional<std::string>& roomID)
{
    if (!fileName || (!senderJID && !roomID)) return false;
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // When both are given, both must match the same row; it is not enough that either one
        // does. A file sent by this sender in another room therefore does not count.
        if (senderJID && roomID)
            exists = w.query(kFileByBoth, {fileName, senderJID, roomID}).next();
        else if (senderJID)
            exists = w.query(kFileBySender, {fileName, senderJID}).next();
        else
            exists = w.query(kFileByRoom, {fileName, roomID}).next();
    });
    return exists;
}

// Size and hash must both match. An empty optional means that no row matched or the read failed,
// while an empty vector means rows were found but none of a readable type.
std::optional<std::vector<std::shared_ptr<CEIMFTTask>>> CMobileDB::MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(
    std::int64_t fileSize, const std::optional<std::string>& fileHash, const std::optional<std::string>& companyID)
{
    std::optional<std::vector<std::shared_ptr<CEIMFTTask>>> result;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        bool anyRow = false;
        auto tasks = readTasks(w, kSelectByHash, {fileSize, fileHash}, std::nullopt, true, &anyRow);
        if (!anyRow) return;
        completeTasks(tasks, companyID, w);
        result = std::move(tasks);
    });
    return result;
}

bool CMobileDB::MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(std::uint32_t formType,
                                                                         const std::optional<std::string>& companyID,
                                                                         const std::optional<std::string>& groupID,
                                                                         std::vector<std::shared_ptr<CEIMFTTask>>* list)
{
    if (list == nullptr) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        auto tasks = readTasks(w, kSelectByForm, {formType, groupID}, std::nullopt, true);
        completeTasks(tasks, companyID, w);
        // Appended only after side fields and receivers are filled in, so the caller's list does
        // not receive half-read tasks. Newest come first within this batch, but entries already in
        // the list stay ahead of it.
        list->insert(list->end(), tasks.begin(), tasks.end());
    });
}

std::shared_ptr<CEIMFTTask> CMobileDB::MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(
    const std::optional<std::string>& taskID, const std::optional<std::string>& companyID, std::int32_t fileType)
{
    // The file type is checked here because readTasks does not filter rows when a type is fixed.
    // Without this test an unreadable type would come back as a plain task.
    if (!taskID || !companyID || !readableFileType(fileType)) return nullptr;
    std::shared_ptr<CEIMFTTask> task;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        auto tasks = readTasks(w, kFTTaskSelectByID, {taskID}, fileType, true);
        if (tasks.empty()) return;
        completeTasks(tasks, companyID, w);
        task = tasks.front();
    });
    return task;
}

// Finds the task by its own id or by its session id (the name promises the latter, and callers
// hold either).
std::shared_ptr<CEIMFTTask> CMobileDB::MU_FTTask_QueryDataWithSIDwithLocalCompanyIDwithFileType(
    const std::optional<std::string>& id, const std::optional<std::string>& companyID, std::int32_t fileType)
{
    // Narrower than the lookup above: plain files are refused and only image and voice tasks can
    // be asked for.
    if (!id || !companyID || (fileType != kFTFileImage && fileType != kFTFileVoice)) return nullptr;
    std::shared_ptr<CEIMFTTask> task;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // The same id is bound twice, once for TaskID and once for SID. Passing false leaves
        // GroupID unset on the result, so do not write the object back with MU_FTTask_UpdateData
        // without setting it, or the stored group is overwritten.
        auto tasks = readTasks(w, kSelectByIDOrSID, {id, id}, fileType, false);
        if (tasks.empty()) return;
        completeTasks(tasks, companyID, w);
        task = tasks.front();
    });
    return task;
}

// Works in two steps on one connection: the image id leads to a task id through the side table,
// and that id then leads to the task row.
std::shared_ptr<CEIMFTTask_Image> CMobileDB::MU_FTTask_QueryDataExtrawithLocalCompanyID(
    const std::optional<std::string>& imgID, const std::optional<std::string>& companyID)
{
    if (!imgID || !companyID) return nullptr;
    std::shared_ptr<CEIMFTTask_Image> task;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        std::optional<std::string> taskID;
        {
            // The inner block ends the life of this result set before the next query starts, and
            // only the copied task id is carried over.
            DBResultSet rs = w.query(kTaskIDByImage, {imgID});
            if (rs.next()) taskID = rs.stringForColumnIndex(0);
        }
        if (!taskID || taskID->empty()) return;
        auto tasks = readTasks(w, kFTTaskSelectByID, {taskID}, kFTFileImage, true);
        if (tasks.empty()) return;
        completeTasks(tasks, companyID, w);
        // The fixed image type made readTasks build a CEIMFTTask_Image, so the cast succeeds
        // whatever FileType the row holds.
        task = std::dynamic_pointer_cast<CEIMFTTask_Image>(tasks.front());
    });
    return task;
}

// Opens the database itself and leaves the query to the Private method of the same name. Code that
// already holds a DBWork, as completeTasks does, calls the Private one directly to stay on its
// connection. The two voice getters below are split the same way.
std::optional<std::string> CMobileDB::MU_FTTask_Image_QueryImageIDWithTaskID(const std::optional<std::string>& taskID)
{
    std::optional<std::string> id;
    if (!taskID) return id;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { id = MU_FTTask_Image_QueryImageIDWithTaskIDPrivatewith(taskID, w); });
    return id;
}

// Gives 0 for an absent id, a missing voice row or a failed read, so a result of 0 does not prove
// that 0 is stored.
std::int16_t CMobileDB::MU_FTTask_Voice_QueryStatusWithTaskID(const std::optional<std::string>& taskID)
{
    std::int16_t value = 0;
    if (!taskID) return value;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { value = MU_FTTask_Voice_QueryStatusWithTaskIDPrivatewith(taskID, w); });
    return value;
}

std::int16_t CMobileDB::MU_FTTask_Voice_QueryTotalTimeWithTaskID(const std::optional<std::string>& taskID)
{
    std::int16_t value = 0;
    if (!taskID) return value;
    (void)inDatabase(DBFile::User,
                     [&](DBWork& w) { value = MU_FTTask_Voice_QueryTotalTimeWithTaskIDPrivatewith(taskID, w); });
    return value;
}

std::optional<std::string> CMobileDB::MU_FTTask_Image_QueryImageIDWithTaskIDPrivatewith(
    const std::optional<std::string>& taskID, DBWork& work)
{
    if (!taskID) return std::nullopt;
    DBResultSet rs = work.query(kImageIDByTask, {taskID});
    // The value is read while the result set is still alive and returned as a copy. No row gives
    // an empty optional, which completeTasks turns into an empty image id.
    return rs.next() ? rs.stringForColumnIndex(0) : std::nullopt;
}

std::int16_t CMobileDB::MU_FTTask_Voice_QueryStatusWithTaskIDPrivatewith(const std::optional<std::string>& taskID,
                                                                        DBWork& work)
{
    if (!taskID) return 0;
    DBResultSet rs = work.query(kPlayStatusByTask, {taskID});
    // A task without a voice row reads as 0. The column is fetched by index because the statement
    // selects only one.
    return rs.next() ? static_cast<std::int16_t>(rs.intForColumnIndex(0)) : std::int16_t{0};
}

// Needs a unit of work that is already open and starts none itself. The stored number is narrowed
// to 16 bits, the same width that MU_FTTask_Voice_UpdateTotalTimewithTaskID accepts.
std::int16_t CMobileDB::MU_FTTask_Voice_QueryTotalTimeWithTaskIDPrivatewith(const std::optional<std::string>& taskID,
                                                                           DBWork& work)
{
    if (!taskID) return 0;
    DBResultSet rs = work.query(kTotalTimeByTask, {taskID});
    return rs.next() ? static_cast<std::int16_t>(rs.intForColumnIndex(0)) : std::int16_t{0};
}
