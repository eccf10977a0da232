/*
 * Copies a partner company's card out of the answer's `query` into a CEIMunCompany and its address
 * record, then completes the request with the company. The text fields go through one helper that
 * skips missing or empty elements, so a sparse card still completes, with the other fields left as
 * constructed.
 */
#include "EIMOperat/IqResultUn_GetBuddyCorpInfo.h"

#include <memory>
#include <string>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Last value of the 1-based `tel` index in OnResult; a third `tel` is not looked at.
constexpr int kCorpTelElementsRead = 2;

using Op = CXmlNodeOperat;

// Calls `set` with the text of `parent`'s child `tag` when that child exists and has text.
template <class Set>
void setFromChild(const tagXmlNode* parent, const char* tag, Set&& set)
{
    // Empty text counts as missing, so a blank element does not overwrite what the record already
    // holds.
    if (std::string v = engine::childText(parent, tag); !v.empty()) set(std::move(v));
}

}  // namespace

void IqResultUn_GetBuddyCorpInfo::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    auto company = std::make_shared<CEIMunCompany>();
    auto card = company->CorpAddr();
    // The setters below write through `card`, so an address record has to be in place before any
    // field is read.
    if (!card) {
        card = std::make_shared<CEIMCorpAddr>();
        company->setCorpAddr(card);
    }
    setFromChild(query, "id", [&](std::string v) { company->setObjID(std::move(v)); });
    const tagXmlNode* addr = Op::XmlGetChildNodeTag(query, "addr");
    const tagXmlNode* name = Op::XmlGetChildNodeTag(addr, "name");
    setFromChild(name, "full", [&](std::string v) { company->setName(std::move(v)); });
    setFromChild(name, "short", [&](std::string v) { company->setShortName(std::move(v)); });
    const tagXmlNode* adr = Op::XmlGetChildNodeTag(addr, "adr");
    setFromChild(adr, "street", [&](std::string v) { card->setAddr_Street(std::move(v)); });
    setFromChild(adr, "locality", [&](std::string v) { card->setAddr_Locality(std::move(v)); });
    setFromChild(adr, "region", [&](std::string v) { card->setAddr_Region(std::move(v)); });
    setFromChild(adr, "pcode", [&](std::string v) { card->setAddr_PCode(std::move(v)); });
    setFromChild(adr, "ctry", [&](std::string v) { card->setAddr_Ctry(std::move(v)); });
    // A marker child tells the kind of number, `voice` being tested before `fax`. A `tel` with
    // neither is skipped but still uses up one of the two places, and of two `voice` entries the
    // second is set last.
    for (int i = 1; i <= kCorpTelElementsRead; ++i) {
        const tagXmlNode* tel = Op::XmlGetNthChildNodeTagDepth(addr, "tel", i);
        if (tel == nullptr) break;
        if (Op::XmlGetChildNodeTag(tel, "voice") != nullptr) {
            setFromChild(tel, "number", [&](std::string v) { card->setTelVoice(std::move(v)); });
        } else if (Op::XmlGetChildNodeTag(tel, "fax") != nullptr) {
            setFromChild(tel, "number", [&](std::string v) { card->setTelFax(std::move(v)); });
        }
    }
    setFromChild(addr, "url", [&](std::string v) { card->setURL(std::move(v)); });
    complete(iqId, std::move(company));
}
