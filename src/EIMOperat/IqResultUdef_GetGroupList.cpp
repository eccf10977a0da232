/*
 * Turns the `contacts` element of an answer into group records, along with the list's own count
 * and version. OnResult gets the element from Contacts, reads each group with ReadGroup and
 * completes the request with the result. The group members' handler calls the same two helpers, so
 * a change to either affects both answers.
 */
#include "EIMOperat/IqResultUdef_GetGroupList.h"

#include <memory>

#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

const tagXmlNode* IqResultUdef_GetGroupList::Contacts(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return nullptr;
    const tagXmlNode* contacts = CXmlNodeOperat::XmlGetChildNodeTag(query, "contacts");
    // The request is ended here, so a caller that gets null must just return; completing it again
    // would end the same request twice.
    if (contacts == nullptr) complete(iqId, nullptr);
    return contacts;
}

std::shared_ptr<EIM_Udef_Group> IqResultUdef_GetGroupList::ReadGroup(const tagXmlNode* g)
{
    auto group = std::make_shared<EIM_Udef_Group>();
    if (auto v = engine::attr(g, "gid")) group->setID(*v);
    if (auto v = engine::attr(g, "name")) group->setName(*v);
    // This is the figure stated in the answer; the group members' handler replaces it with the
    // number of users it has read.
    if (auto v = engine::attr(g, "num")) group->setUserCount(number(*v));
    if (auto v = engine::attr(g, "ver")) group->setVersion(*v);
    return group;
}

void IqResultUdef_GetGroupList::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* contacts = Contacts(iqId, iq, userData);
    if (contacts == nullptr) return;
    auto result = std::make_shared<EIM_Udef_GroupListResult>();
    if (auto num = engine::attr(contacts, "num")) result->setUserCount(number(*num));
    if (auto ver = engine::attr(contacts, "ver")) result->setVersion(*ver);
    EIM_Udef_Groups groups;
    for (const tagXmlNode* g : contacts->child) {
        if (g != nullptr && g->name == "group") groups.push_back(ReadGroup(g));
    }
    result->setGroupList(std::move(groups));
    complete(iqId, result);
}
