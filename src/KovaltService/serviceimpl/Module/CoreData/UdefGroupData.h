#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMContact;
class CEIMGroup;

// The editor of the account's user-defined contact groups, as the service calls it. Each
// operation sends the change to the server; the answers come back through the data store.
// Provisional bodies change nothing until the store's own code replaces this file.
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
};
