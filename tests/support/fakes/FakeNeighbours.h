#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakes/CallRecorder.h"

class DatabaseDelegate;
class FileTransferCenterDelegate;
class WebNetDelegate;

// Stand-ins for the neighbours of the messaging service other than the data store itself
// (FakeCoreData.h). Each records the calls it receives, in order, and answers from the values
// the test set (CallRecorder); none has logic of the real neighbour. Install one for the length
// of a test with ScopedSeam<...> (or ScopedFactory<MGT_CProcess>).
namespace kvfake {

// The recent-conversation centre: three real, empty CEIMLists; fetchMucList runs the block
// with the room list under that list's object lock.
class FakeRecentMsgCenter : public RecentMsgCenter, public CallRecorder {
public:
    std::shared_ptr<CEIMList> recentMsgList() override { return recentMsgList_; }
    std::shared_ptr<CEIMList> mucMsgList() override { return mucMsgList_; }
    std::shared_ptr<CEIMList> brtMsgList() override { return brtMsgList_; }
    void fetchMucList(const std::function<void(CEIMList& rooms)>& block) override;
    void updateRecentMsgTotalReadMsgCount(const std::string& msgRecordId) override;
    std::int64_t removeMessageWithRecordID(const std::string& msgRecordId) override;

    FakeRecentMsgCenter();

private:
    std::shared_ptr<CEIMList> recentMsgList_, mucMsgList_, brtMsgList_;
};

class FakeUdefGroupData : public UdefGroupData, public CallRecorder {
public:
    void createUdefGroup(const std::shared_ptr<CEIMGroup>& group) override;
    void editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName) override;
    void deleteUdefGroup(const std::string& groupId) override;
    void moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank) override;
    void addUdefGroupUsersuserList(const std::string& groupId, const std::vector<std::shared_ptr<CEIMContact>>& userList) override;
    void deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList) override;
    void moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user, const std::string& fromGroupId, const std::string& toGroupId, int fromRank, int toRank) override;
};

// The database front with a real CMobileDB: fresh copies of the system and user templates in
// a temporary folder, opened encrypted with the configured key. setDelegate and reset are
// recorded; reset also closes the user file, as the real front does.
class FakeDatabase : public Database, public CallRecorder {
public:
    FakeDatabase();
    ~FakeDatabase() override;
    CMobileDB& database() override { return Database::database(); }
    void setDelegate(DatabaseDelegate* delegate) override;
    DatabaseDelegate* delegate() override { return delegate_; }
    void reset() override;
    // True when both files opened.
    bool isOpen() const { return open_; }
    const std::filesystem::path& userDBPath() const { return userDBPath_; }
    const std::filesystem::path& systemDBPath() const { return systemDBPath_; }

private:
    kvtest::TempDir dir_;
    std::filesystem::path systemDBPath_, userDBPath_;
    bool open_ = false;
    std::atomic<DatabaseDelegate*> delegate_{nullptr};
};

class FakeFileTransferCenter : public FileTransferCenter, public CallRecorder {
public:
    void setDelegate(FileTransferCenterDelegate* delegate) override;
    FileTransferCenterDelegate* delegate() const { return delegate_; }
    void setMaxFTTaskCount(int count) override;
    void processNetDisconnect() override;
    void setFileTransferConnectModeuid(int mode, const std::string& uid) override;
    void processSuccessLoginEIMServer() override;
    void uploadFile(const std::shared_ptr<CEIMFTTask>& task) override;
    void addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg) override;
    void removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg) override;
    void cancelReceiveFTTaskWithJRID(const std::string& jrid) override;
    void preemptExecute(const std::string& jrid) override;
    std::shared_ptr<CEIMFTTask> queryFTTask(const std::string& taskId) override;
    void cancelAllFTTask() override;
    void reset() override;

private:
    std::atomic<FileTransferCenterDelegate*> delegate_{nullptr};
};

class FakeFTTaskActions : public FTTaskActions, public CallRecorder {
public:
    int reSend(CEIMFTTask& task) override;
    std::optional<std::string> extraFilePathName(const CEIMFTTask& task) override;
    void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus) override;
};

class FakeMGT_CProcess : public MGT_CProcess, public CallRecorder {
public:
    void setDelegate(WebNetDelegate* delegate) override;
    WebNetDelegate* delegate() const { return delegate_; }
    int MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int mode, int netType, const std::optional<std::string>& wapProxyIp, int wapProxyPort, const std::string& mgtSite) override;
    void setOs(const std::string& os) override;
    void setMGTAddress(const std::string& address) override;
    void setCompanyID(const std::string& companyId) override;
    int MGT_QueryApplicationVersionInfo(const std::string& trigger) override;
    int MGT_Query_DynamicChannelVersion() override;
    int MGT_Query_EachDynamicChannel_Version() override;
    int MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version, const std::optional<std::string>& chnIds) override;

private:
    std::atomic<WebNetDelegate*> delegate_{nullptr};
};

}  // namespace kvfake
