/*
 * Turns the `status` children of a presence answer into a list of records and completes the poll
 * with it, even when the list is empty.
 */
#include "EIMOperat/IqResultGetContactPresence.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultGetContactPresence::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* /*userData*/)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_ContactPresenceResult>();
    EIM_ContactPresenceResult::Statuses list;
    for (const tagXmlNode* s : query->child) {
        if (s == nullptr || s->name != "status") continue;
        auto status = std::make_shared<EIM_ContactStatus>();
        const std::string user = CXmlNodeOperat::XmlGetAttrValueMyKey(s, "user").value_or(std::string());
        const std::size_t slash = user.find('/');
        // Splits at the first slash: "a@b/x/y" gives the JID "a@b" and the resource "x/y". Without
        // a slash the position is npos, so substr takes the whole text.
        status->setJID(user.substr(0, slash));
        if (slash != std::string::npos) status->setResource(user.substr(slash + 1));
        const auto id = CXmlNodeOperat::XmlGetAttrValueMyKey(s, "id");
        // Set first so that 0 remains when the id is absent, not an integer or out of range.
        status->setStatusID(0);
        // This check keeps non-numeric text away from std::stoi, whose invalid_argument the
        // handler below would not catch.
        if (id && KArith::isPureInt(*id)) {
            try {
                status->setStatusID(std::stoi(*id));
            } catch (const std::out_of_range&) {
                // a code too large for the field reads as 0
            }
        }
        if (s->text) status->setDisplayStatus(*s->text);
        list.push_back(std::move(status));
    }
    result->setStatusList(std::move(list));
    complete(iqId, std::move(result));
}
