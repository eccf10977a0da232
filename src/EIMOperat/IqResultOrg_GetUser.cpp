/*
 * Turns the `us` list of the answer into user records and hands them to the pending request in one
 * step. The shared ResultQuery check runs first and yields the element to read. The loop then
 * collects the records in a local list, which moves into the result, and the result moves on to
 * complete().
 */
#include "EIMOperat/IqResultOrg_GetUser.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOrg_GetUser::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    // Unlike the error answer, a result without `query` carries no server code.
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kFailed, "tavor:dept");
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_Org_RequestUserResult>();
    EIM_Org_RequestUserResult::Users users;
    if (const tagXmlNode* us = Op::XmlGetChildNodeTag(query, "us")) {
        for (const tagXmlNode* u : us->child) {
            if (u == nullptr || u->name != "u") continue;
            auto user = std::make_shared<EIM_Org_User>();
            if (auto v = Op::XmlGetAttrValueMyKey(u, "i")) user->setID(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "a")) user->setAccount(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "n")) user->setName(*v);
            // An empty `m` counts as absent and leaves the mobile unset, while the other
            // attributes are stored whenever present.
            if (auto v = Op::XmlGetAttrValueMyKey(u, "m"); v && !v->empty()) user->setMobile(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "d")) user->setDeptID(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "t")) user->setTitleID(*v);
            users.push_back(std::move(user));
        }
    }
    // Also reached without a `us` element, which therefore gives an empty list and not a failure.
    result->setUserList(std::move(users));
    complete(iqId, std::move(result));
}
