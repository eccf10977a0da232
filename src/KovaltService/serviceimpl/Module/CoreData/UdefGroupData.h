#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMContact;
class CEIMGroup;
class NetCommand;
namespace ns { struct Notification; }

// The editor of the account's user-defined contact groups, as the service calls it. Each
// operation sends one request to the server through the net center and returns at once,
// without looking at whether the request was accepted. Nothing handles the answers to the
// edits: the groups in memory change only through a later download or database read.
class UdefGroupData : public ns::Object {
public:
    UdefGroupData();
    ~UdefGroupData() override;
    const char* className() const override { return "UdefGroupData"; }

    static std::shared_ptr<UdefGroupData> sharedUdefGroupData();
    static std::shared_ptr<UdefGroupData> makeProvisional();

    virtual void createUdefGroup(const std::shared_ptr<CEIMGroup>& group);
    virtual void editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName);
    virtual void deleteUdefGroup(const std::string& groupId);
    virtual void moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank);
    virtual void addUdefGroupUsersuserList(const std::string& groupId,
                                           const std::vector<std::shared_ptr<CEIMContact>>& userList);
    virtual void deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList);
    virtual void moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                                    const std::string& fromGroupId,
                                                                    const std::string& toGroupId, int fromRank,
                                                                    int toRank);

    // Answer handlers of the editor: the first three do nothing; the version answer asks for
    // the group list.
    void processCreateUdefGroup(const ns::Notification& notification);
    void processUdefListData(const ns::Notification& notification);
    void processUdefUsersData(const ns::Notification& notification);
    void processUdefVersionData(const ns::Notification& notification);
};
