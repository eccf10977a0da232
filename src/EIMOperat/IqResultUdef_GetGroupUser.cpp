/*
 * Builds the groups of an answer together with their members. The step to `contacts` and the
 * reading of a group's own attributes come from IqResultUdef_GetGroupList, and the users are added
 * here. Data moves upwards: users fill a group, groups fill the result, and the result completes
 * the request once the last group is read.
 */
#include "EIMOperat/IqResultUdef_GetGroupUser.h"

#include <cstdint>
#include <memory>

#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/IqResultUdef_GetGroupList.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Each attribute is copied only when present, so a user element with few attributes, or none,
// still gives a record and counts as a member.
std::shared_ptr<EIM_Udef_User> readUser(const tagXmlNode* u)
{
    auto user = std::make_shared<EIM_Udef_User>();
    if (auto v = engine::attr(u, "uid")) user->setUID(*v);
    if (auto v = engine::attr(u, "cid")) user->setCID(*v);
    if (auto v = engine::attr(u, "name")) user->setName(*v);
    if (auto v = engine::attr(u, "a")) user->setAccount(*v);
    if (auto v = engine::attr(u, "m")) user->setMobile(*v);
    if (auto v = engine::attr(u, "d")) user->setDeptID(*v);
    if (auto v = engine::attr(u, "t")) user->setTitleID(*v);
    return user;
}

}  // namespace

void IqResultUdef_GetGroupUser::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* contacts = IqResultUdef_GetGroupList::Contacts(iqId, iq, userData);
    // Contacts has already dealt with the request when it returns null.
    if (contacts == nullptr) return;
    auto result = std::make_shared<EIM_Udef_GroupUserResult>();
    if (auto ver = engine::attr(contacts, "ver")) result->setVersion(*ver);
    EIM_Udef_Groups groups;
    for (const tagXmlNode* g : contacts->child) {
        if (g == nullptr || g->name != "group") continue;
        auto group = IqResultUdef_GetGroupList::ReadGroup(g);
        // The count is what arrived, whatever the group's own figure ("num") says.
        EIM_Udef_Group::Users users;
        for (const tagXmlNode* u : g->child) {
            if (u != nullptr && u->name == "user") users.push_back(readUser(u));
        }
        // Has to follow ReadGroup, which may have set the stated figure, and precede the move of
        // `users` below. A group with `num` 5 and three user elements ends up with 3.
        group->setUserCount(static_cast<std::int32_t>(users.size()));
        group->setUserList(std::move(users));
        groups.push_back(std::move(group));
    }
    result->setGroupList(std::move(groups));
    complete(iqId, result);
}
