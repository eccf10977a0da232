/*
 * Builds the list of offline message headers meant for the user. OnResult takes the own JID from
 * the login record passed in, or else from the global one, and keeps the items that addressedTo
 * matches with it. An unsuitable item is dropped alone; the others still go into the list.
 */
#include "EIMOperat/IqResultOffline_GetHead.h"

#include <memory>
#include <string>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Whether the header's `jid` names the user: the bare JID itself, or it with a resource.
bool addressedTo(const std::string& jid, const std::string& own)
{
    // Without this test an empty own JID would match an empty jid and one that begins with a
    // slash.
    if (own.empty()) return false;
    // The slash must follow directly: for the own JID "a@h", "a@h/pc" matches and "a@hx" does not.
    // The size test comes first so that the index stays inside the string.
    return jid == own || (jid.size() > own.size() && jid.compare(0, own.size(), own) == 0 && jid[own.size()] == '/');
}

}  // namespace

void IqResultOffline_GetHead::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (!engine::attr(query, "node")) {
        fail(iqId, iq, userData);
        return;
    }
    std::string own;
    if (userData != nullptr) {
        own = userData->JID();
    } else if (auto login = CGlbParam::instance().LoginInfo()) {
        own = login->JID();
    }
    EIM_Offline_HeadList::Heads heads;
    for (const tagXmlNode* item : query->child) {
        if (item == nullptr || item->name != "item") continue;
        const auto jid = engine::attr(item, "jid");
        const auto stamp = engine::attr(item, "node");
        const auto name = engine::attr(item, "name");
        const auto id = engine::attr(item, "id");
        if (!jid || !addressedTo(*jid, own) || !stamp || !name || !id) continue;
        auto head = std::make_shared<EIM_Offline_Head>();
        head->setMsgID(*id);
        // An unreadable stamp does not drop the header; the current local time is used instead.
        head->setSendTime(engine::readStamp(*stamp, "an offline message header").value_or(KArith::localCurrentData()));
        const std::size_t slash = name->find('/');
        // Without a slash, npos as the length takes the whole name. "a@h/pc/2" gives "a@h" and
        // "pc/2".
        head->setSend_JID(name->substr(0, slash));
        if (slash != std::string::npos) head->setSend_Res(name->substr(slash + 1));
        heads.push_back(std::move(head));
    }
    auto list = std::make_shared<EIM_Offline_HeadList>();
    list->setHeadInfoList(std::move(heads));
    complete(iqId, std::move(list));
}
