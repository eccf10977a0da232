/*
 * Gives the service's neighbours test doubles that record each call and then answer it. Most
 * methods take the same path: record stores the method name and the described arguments, and
 * answer looks up the result under that same name, so a test must set it before the call. The
 * exceptions hold real state: the recent message fake hands out a real list, the setDelegate
 * methods store their pointer, and FakeDatabase opens database files of its own. Nothing here
 * calls a stored delegate, so a test has to deliver callbacks itself.
 */
#include "tests/support/fakes/FakeNeighbours.h"

#include <system_error>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMUserMsg.h"
#include "tests/support/DBTestSupport.h"

namespace kvfake {

// All three lists exist, empty, from the start. fetchMucList dereferences its list without a null
// check and relies on this.
FakeRecentMsgCenter::FakeRecentMsgCenter()
    : recentMsgList_(std::make_shared<CEIMList>()),
      mucMsgList_(std::make_shared<CEIMList>()),
      brtMsgList_(std::make_shared<CEIMList>())
{
}

// Doesn't go through answer: what the caller sees is whatever the test put in mucMsgList_. The
// block gets the list by reference, so changes it makes stay for the next fetch.
void FakeRecentMsgCenter::fetchMucList(const std::function<void(CEIMList& rooms)>& block)
{
    // Recorded before the block runs, so calls the block makes on this fake come later in the
    // order.
    record("fetchMucList", {});
    ns::synchronized(*mucMsgList_, [&] { block(*mucMsgList_); });
}

void FakeRecentMsgCenter::updateRecentMsgTotalReadMsgCount(const std::string& msgRecordId)
{
    record("updateRecentMsgTotalReadMsgCount", {describe(msgRecordId)});
    return answer<void>("updateRecentMsgTotalReadMsgCount");
}

// The returned number comes from the test alone. None of the three lists is searched or shortened,
// so a message in them is still there afterwards.
std::int64_t FakeRecentMsgCenter::removeMessageWithRecordID(const std::string& msgRecordId)
{
    record("removeMessageWithRecordID", {describe(msgRecordId)});
    return answer<std::int64_t>("removeMessageWithRecordID");
}

void FakeUdefGroupData::createUdefGroup(const std::shared_ptr<CEIMGroup>& group)
{
    record("createUdefGroup", {describe(group)});
    return answer<void>("createUdefGroup");
}

// The key repeats the method name letter for letter, Gruop included. A test must use the same
// spelling to set an answer or find the call.
void FakeUdefGroupData::editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName)
{
    record("editUdefGruopNamenewGroupName", {describe(groupId), describe(newGroupName)});
    return answer<void>("editUdefGruopNamenewGroupName");
}

void FakeUdefGroupData::deleteUdefGroup(const std::string& groupId)
{
    record("deleteUdefGroup", {describe(groupId)});
    return answer<void>("deleteUdefGroup");
}

// Arguments are recorded in parameter order. Moving group "7" from rank 2 to rank 0 gives three
// entries, for "7", 2 and 0, so a test can tell a swapped pair of ranks.
void FakeUdefGroupData::moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank)
{
    record("moveUdefGroupfromRanktoRank", {describe(groupId), describe(fromRank), describe(toRank)});
    return answer<void>("moveUdefGroupfromRanktoRank");
}

void FakeUdefGroupData::addUdefGroupUsersuserList(const std::string& groupId, const std::vector<std::shared_ptr<CEIMContact>>& userList)
{
    record("addUdefGroupUsersuserList", {describe(groupId), describe(userList)});
    return answer<void>("addUdefGroupUsersuserList");
}

void FakeUdefGroupData::deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList)
{
    record("deleteUdefGroupUsersuserIDList", {describe(groupId), describe(userIdList)});
    return answer<void>("deleteUdefGroupUsersuserIDList");
}

void FakeUdefGroupData::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user, const std::string& fromGroupId, const std::string& toGroupId, int fromRank, int toRank)
{
    record("moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank", {describe(user), describe(fromGroupId), describe(toGroupId), describe(fromRank), describe(toRank)});
    return answer<void>("moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank");
}

// Both paths are built from dir_, so dir_ must be declared before them in the class: members are
// initialised in declaration order, whatever the order written here.
FakeDatabase::FakeDatabase()
    : systemDBPath_(dir_.path() / "KovaltSys.db"), userDBPath_(dir_.path() / "user.db")
{
    // With an error_code, copy_file reports a failed copy there and doesn't throw a
    // filesystem_error. The second copy overwrites the first result, and the constructor goes on
    // to the opens either way, with open_ as the outcome it keeps.
    std::error_code error;
    // Working on copies leaves the templates unchanged for other tests. The copies must be in
    // place before the opens below. The user template also changes its name, from KovaltUser.db to
    // user.db.
    std::filesystem::copy_file(dbtest::templateDir() / "KovaltSys.db", systemDBPath_, error);
    std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", userDBPath_, error);
    const std::string key = DBKey::databaseKey();
    // Each result goes into its own variable so that both opens are attempted. Joining the calls
    // directly with && would skip the user database when the system one fails. If sys is false and
    // user is true, open_ is false although the user database is open.
    const bool sys = database().MS_OpenDBwithKey(systemDBPath_, key);
    const bool user = database().MU_OpenDBwithKey(userDBPath_, key);
    open_ = sys && user;
}

// Closes both without looking at open_, because one may be open when the other failed. Members are
// destroyed after this body, so the databases are closed while dir_ still exists.
FakeDatabase::~FakeDatabase()
{
    database().MU_CloseDB();
    database().MS_CloseDB();
}

void FakeDatabase::setDelegate(DatabaseDelegate* delegate)
{
    // Records a fixed word in place of the address, so a test can compare it without knowing a
    // pointer value that changes from run to run.
    record("setDelegate", {delegate != nullptr ? "delegate" : "nil"});
    delegate_ = delegate;
}

// Does real work besides recording: the user database is closed while the system one stays open.
// open_ keeps its value, so it tells how construction went and not whether the user database is
// open now.
void FakeDatabase::reset()
{
    record("reset", {});
    database().MU_CloseDB();
}

void FakeFileTransferCenter::setDelegate(FileTransferCenterDelegate* delegate)
{
    record("setDelegate", {delegate != nullptr ? "delegate" : "nil"});
    delegate_ = delegate;
}

void FakeFileTransferCenter::setMaxFTTaskCount(int count)
{
    record("setMaxFTTaskCount", {describe(count)});
    return answer<void>("setMaxFTTaskCount");
}

void FakeFileTransferCenter::processNetDisconnect()
{
    record("processNetDisconnect", {});
    return answer<void>("processNetDisconnect");
}

void FakeFileTransferCenter::setFileTransferConnectModeuid(int mode, const std::string& uid)
{
    record("setFileTransferConnectModeuid", {describe(mode), describe(uid)});
    return answer<void>("setFileTransferConnectModeuid");
}

void FakeFileTransferCenter::processSuccessLoginEIMServer()
{
    record("processSuccessLoginEIMServer", {});
    return answer<void>("processSuccessLoginEIMServer");
}

void FakeFileTransferCenter::uploadFile(const std::shared_ptr<CEIMFTTask>& task)
{
    record("uploadFile", {describe(task)});
    return answer<void>("uploadFile");
}

void FakeFileTransferCenter::addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    record("addErrorUserMessage", {describe(msg)});
    return answer<void>("addErrorUserMessage");
}

void FakeFileTransferCenter::removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    record("removeErrorUserMessage", {describe(msg)});
    return answer<void>("removeErrorUserMessage");
}

void FakeFileTransferCenter::cancelReceiveFTTaskWithJRID(const std::string& jrid)
{
    record("cancelReceiveFTTaskWithJRID", {describe(jrid)});
    return answer<void>("cancelReceiveFTTaskWithJRID");
}

void FakeFileTransferCenter::preemptExecute(const std::string& jrid)
{
    record("preemptExecute", {describe(jrid)});
    return answer<void>("preemptExecute");
}

// Isn't linked to uploadFile: a task uploaded earlier isn't found here unless the test sets it as
// the answer.
std::shared_ptr<CEIMFTTask> FakeFileTransferCenter::queryFTTask(const std::string& taskId)
{
    record("queryFTTask", {describe(taskId)});
    return answer<std::shared_ptr<CEIMFTTask>>("queryFTTask");
}

void FakeFileTransferCenter::cancelAllFTTask()
{
    record("cancelAllFTTask", {});
    return answer<void>("cancelAllFTTask");
}

// Recorded and answered like the rest. delegate_ keeps its pointer, and a test that wants it gone
// calls setDelegate with null.
void FakeFileTransferCenter::reset()
{
    record("reset", {});
    return answer<void>("reset");
}

int FakeFTTaskActions::reSend(CEIMFTTask& task)
{
    record("reSend", {describe(task)});
    return answer<int>("reSend");
}

std::optional<std::string> FakeFTTaskActions::extraFilePathName(const CEIMFTTask& task)
{
    record("extraFilePathName", {describe(task)});
    return answer<std::optional<std::string>>("extraFilePathName");
}

// The new status is recorded but not assigned to the task here, so a test should check the
// recorded arguments and not the task's own field.
void FakeFTTaskActions::updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus)
{
    record("updateVoiceTaskPlayStatus", {describe(task), describe(playStatus)});
    return answer<void>("updateVoiceTaskPlayStatus");
}

void FakeMGT_CProcess::setDelegate(WebNetDelegate* delegate)
{
    record("setDelegate", {delegate != nullptr ? "delegate" : "nil"});
    delegate_ = delegate;
}

int FakeMGT_CProcess::MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int mode, int netType, const std::optional<std::string>& wapProxyIp, int wapProxyPort, const std::string& mgtSite)
{
    record("MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite", {describe(mode), describe(netType), describe(wapProxyIp), describe(wapProxyPort), describe(mgtSite)});
    return answer<int>("MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite");
}

void FakeMGT_CProcess::setOs(const std::string& os)
{
    record("setOs", {describe(os)});
    return answer<void>("setOs");
}

void FakeMGT_CProcess::setMGTAddress(const std::string& address)
{
    record("setMGTAddress", {describe(address)});
    return answer<void>("setMGTAddress");
}

void FakeMGT_CProcess::setCompanyID(const std::string& companyId)
{
    record("setCompanyID", {describe(companyId)});
    return answer<void>("setCompanyID");
}

// The int is just the immediate result of making the request. A test of what follows a reply has
// to call the delegate itself.
int FakeMGT_CProcess::MGT_QueryApplicationVersionInfo(const std::string& trigger)
{
    record("MGT_QueryApplicationVersionInfo", {describe(trigger)});
    return answer<int>("MGT_QueryApplicationVersionInfo");
}

int FakeMGT_CProcess::MGT_Query_DynamicChannelVersion()
{
    record("MGT_Query_DynamicChannelVersion", {});
    return answer<int>("MGT_Query_DynamicChannelVersion");
}

// Has its own key, apart from MGT_Query_DynamicChannelVersion, so the two similar queries are
// answered and counted separately.
int FakeMGT_CProcess::MGT_Query_EachDynamicChannel_Version()
{
    record("MGT_Query_EachDynamicChannel_Version", {});
    return answer<int>("MGT_Query_EachDynamicChannel_Version");
}

int FakeMGT_CProcess::MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version, const std::optional<std::string>& chnIds)
{
    record("MGT_Query_DynamicChannel_InfochnIDs", {describe(version), describe(chnIds)});
    return answer<int>("MGT_Query_DynamicChannel_InfochnIDs");
}

}  // namespace kvfake
