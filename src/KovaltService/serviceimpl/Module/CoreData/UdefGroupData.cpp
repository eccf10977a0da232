/*
 * Turns edits of the user-defined groups into server requests. Each editing method builds one
 * command, copies its arguments into it and passes it to send(), which hands it to the shared net
 * center. The object has no fields, so calls do not depend on one another and nothing here checks
 * an id or a rank against the groups in memory. Of the answer handlers only processUdefVersionData
 * acts, by sending a request of its own.
 */
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

namespace {

// The net center is looked up again for every command, so no pointer to it is held between calls.
void send(const std::shared_ptr<NetCommand>& command) { (void)NetCenter::sharedNetCenter()->excuteCmd(command); }

// Builds one entry of a command's user list. The group id is repeated in every entry although the
// command carries it too.
std::shared_ptr<Udef_UserArg> userArg(const std::string& groupId, const std::string& userId, const std::string& name)
{
    auto arg = std::make_shared<Udef_UserArg>();
    arg->setgroupID(groupId);
    arg->setuserID(userId);
    arg->setuserName(name);
    return arg;
}

}  // namespace

UdefGroupData::UdefGroupData() = default;
UdefGroupData::~UdefGroupData() = default;

std::shared_ptr<UdefGroupData> UdefGroupData::sharedUdefGroupData() { return SharedSeam<UdefGroupData>::get(); }
std::shared_ptr<UdefGroupData> UdefGroupData::makeProvisional() { return std::make_shared<UdefGroupData>(); }

void UdefGroupData::createUdefGroup(const std::shared_ptr<CEIMGroup>& group)
{
    auto command = std::make_shared<NetCmd_CreateUdefGroup>();
    // A null group does not stop the request: it goes out with an empty name.
    command->setgroupName(group ? group->Name() : std::string());
    send(command);
}

void UdefGroupData::editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName)
{
    auto command = std::make_shared<NetCmd_EditUdefGroupName>();
    command->setgroupID(groupId);
    command->setgroupName(newGroupName);
    send(command);
}

void UdefGroupData::deleteUdefGroup(const std::string& groupId)
{
    auto command = std::make_shared<NetCmd_DeleteUdefGroup>();
    command->setgroupID(groupId);
    send(command);
}

void UdefGroupData::moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank)
{
    // Both ranks go out exactly as given: a move from 3 to 0 sends 3 and 0, and the new places of
    // the groups between them are not worked out here.
    auto command = std::make_shared<NetCmd_MoveUdefGroup>();
    command->setgroupID(groupId);
    command->setfromRank(fromRank);
    command->settoRank(toRank);
    send(command);
}

void UdefGroupData::addUdefGroupUsersuserList(const std::string& groupId,
                                              const std::vector<std::shared_ptr<CEIMContact>>& userList)
{
    NetCmdUserList users;
    for (const auto& contact : userList) {
        // Null contacts are left out, so a list of three with one null sends two entries. A list
        // that ends up empty is still sent.
        if (contact) users.push_back(userArg(groupId, contact->ObjID(), contact->Name()));
    }
    auto command = std::make_shared<NetCmd_AddUserToUdef>();
    command->setgroupID(groupId);
    command->setuserList(std::move(users));
    send(command);
}

void UdefGroupData::deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList)
{
    NetCmdUserList users;
    // Only ids are known here, so the name in each entry stays empty. Duplicate ids are passed on
    // as they come.
    for (const auto& userId : userIdList) users.push_back(userArg(groupId, userId, {}));
    auto command = std::make_shared<NetCmd_DeleteUdefGroupUser>();
    command->setgroupID(groupId);
    command->setuserList(std::move(users));
    send(command);
}

void UdefGroupData::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                                       const std::string& fromGroupId,
                                                                       const std::string& toGroupId, int fromRank,
                                                                       int toRank)
{
    auto command = std::make_shared<NetCmd_MoveUdefGroupUser>();
    // As with a null group in createUdefGroup, a null user gives an empty id and the command is
    // still sent.
    command->setuserID(user ? user->ObjID() : std::string());
    command->setfromGroupID(fromGroupId);
    command->settoGroupID(toGroupId);
    command->setfromRank(fromRank);
    command->settoRank(toRank);
    send(command);
}

void UdefGroupData::processCreateUdefGroup(const ns::Notification&) {}
void UdefGroupData::processUdefListData(const ns::Notification&) {}
void UdefGroupData::processUdefUsersData(const ns::Notification&) {}
// The version in the answer is not read or compared: any version answer leads to a request for the
// whole list.
void UdefGroupData::processUdefVersionData(const ns::Notification&) { send(std::make_shared<NetCmd_GetUdefList>()); }
