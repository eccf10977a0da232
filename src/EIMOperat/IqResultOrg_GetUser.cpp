#include "EIMOperat/IqResultOrg_GetUser.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOrg_GetUser::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    if (node == nullptr) return;
    const auto type = Op::XmlGetAttrValueMyKey(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    auto events = CGlbParam::instance().EventProcess();
    if (!events) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    if (query == nullptr) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusFailed, kEventErrorNone,
                                                                    nullptr);
        return;
    }
    if (Op::XmlGetAttrValueMyKey(query, "xmlns") != std::optional<std::string>("tavor:dept")) return;
    auto result = std::make_shared<EIM_Org_RequestUserResult>();
    EIM_Org_RequestUserResult::Users users;
    if (const tagXmlNode* us = Op::XmlGetChildNodeTag(query, "us")) {
        for (const tagXmlNode* u : us->child) {
            if (u == nullptr || u->name != "u") continue;
            auto user = std::make_shared<EIM_Org_User>();
            if (auto v = Op::XmlGetAttrValueMyKey(u, "i")) user->setID(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "a")) user->setAccount(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "n")) user->setName(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "m"); v && !v->empty()) user->setMobile(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "d")) user->setDeptID(*v);
            if (auto v = Op::XmlGetAttrValueMyKey(u, "t")) user->setTitleID(*v);
            users.push_back(std::move(user));
        }
    }
    result->setUserList(std::move(users));
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                result);
}
