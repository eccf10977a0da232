#include "EIMOperat/IqResultUdef_GetGroupList.h"

#include <memory>

#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultUdef_GetGroupList::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(iq, "query");
    if (query == nullptr) {
        fail(iqId, iq, userData);
        return;
    }
    const tagXmlNode* contacts = Op::XmlGetChildNodeTag(query, "contacts");
    if (contacts == nullptr) {
        complete(iqId, nullptr);
        return;
    }
    auto result = std::make_shared<EIM_Udef_GroupListResult>();
    if (auto num = engine::attr(contacts, "num")) result->setUserCount(number(*num));
    if (auto ver = engine::attr(contacts, "ver")) result->setVersion(*ver);
    EIM_Udef_Groups groups;
    for (const tagXmlNode* g : contacts->child) {
        if (g == nullptr || g->name != "group") continue;
        auto group = std::make_shared<EIM_Udef_Group>();
        if (auto v = engine::attr(g, "gid")) group->setID(*v);
        if (auto v = engine::attr(g, "name")) group->setName(*v);
        if (auto v = engine::attr(g, "num")) group->setUserCount(number(*v));
        if (auto v = engine::attr(g, "ver")) group->setVersion(*v);
        groups.push_back(std::move(group));
    }
    result->setGroupList(std::move(groups));
    complete(iqId, result);
}
