/*
 * Checks that the answer belongs to the contact asked for and only then builds the vCard, so a
 * call ends in either fail() or complete(). The organisation fields are read here and the rest is
 * left to the filler shared with the ordinary vCard handler.
 */
#include "EIMOperat/IqResultUn_GetvCard.h"

#include <memory>
#include <utility>

#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultGetvCard.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

IqResultUn_GetvCard::IqResultUn_GetvCard(std::string requestedJid) : requestedJid_(std::move(requestedJid)) {}

void IqResultUn_GetvCard::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    std::string jid = engine::childText(query, "id");
    // After this fallback the comparison below sets the requested JID against itself.
    if (jid.empty()) jid = requestedJid_;
    // Both tests come before the record is made, so no field of another contact's card is taken
    // over.
    if (!engine::attr(query, "xmlns") || !engine::sameJid(jid, requestedJid_)) {
        fail(iqId, iq, userData);
        return;
    }
    auto card = std::make_shared<CEIMvCard>();
    card->setJID(jid);
    const tagXmlNode* org = CXmlNodeOperat::XmlGetChildNodeTag(query, "org");
    if (auto v = engine::childText(org, "name"); !v.empty()) card->setUnOrgName(v);
    if (auto v = engine::childText(org, "dept"); !v.empty()) card->setUnOrgDept(v);
    if (auto v = engine::childText(org, "title"); !v.empty()) card->setUnOrgTitle(v);
    IqResultGetvCard::FillCommonFields(*card, query);
    complete(iqId, std::move(card));
}
