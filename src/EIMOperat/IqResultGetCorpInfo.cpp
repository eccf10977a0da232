/*
 * Fills a company record from the `resource`, `space` and `addr` parts of the answer and completes
 * the request with it. Each part has its own reader, which returns at once when its element is
 * missing, so fields without data keep their earlier values. Reading the resources also has an
 * effect beyond the record: it can change the file-transfer switch in the shared CGlbParam.
 */
#include "EIMOperat/IqResultGetCorpInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

// The text of the element at `a`/`b` below `node` when both exist and it has one.
std::optional<std::string> textAt(const tagXmlNode* node, const char* a, const char* b = nullptr)
{
    const tagXmlNode* n = Op::XmlGetChildNodeTag(node, a);
    if (b != nullptr) n = Op::XmlGetChildNodeTag(n, b);
    // The empty optional tells callers to leave the field alone; they set it only when a text
    // exists.
    if (n == nullptr || !n->text) return std::nullopt;
    return n->text;
}

void readResources(const tagXmlNode* resource, CEIMCorpResource& out)
{
    if (resource == nullptr || resource->child.empty()) return;
    // Works on a copy of the list, stored back after the loop. Items are appended without a check
    // for duplicates, so a repeated id is listed twice.
    auto list = out.ResourceList();
    for (const tagXmlNode* item : resource->child) {
        if (item == nullptr || item->name != "item") continue;
        auto info = std::make_shared<CEIMCorpResourceInfo>();
        if (auto id = engine::attr(item, "id")) info->setResourceID(*id);
        if (auto value = engine::attr(item, "value")) info->setValue(*value);
        // Resource 100 is the company's file-transfer switch.
        if (info->ResourceID() == "100") {
            // Takes effect during the loop, before the request is completed. Just the low byte
            // counts, so "256" switches off. With several such items the last one decides; with
            // none the switch keeps its former value.
            CGlbParam::instance().setFTOpen(static_cast<std::uint8_t>(engine::int32Value(info->Value())) != 0);
        }
        list.push_back(std::move(info));
    }
    out.setResourceList(std::move(list));
}

void readSpace(const tagXmlNode* space, CEIMCorpResource& out)
{
    if (space == nullptr) return;
    const tagXmlNode* storage = Op::XmlGetChildNodeTag(space, "storage");
    if (auto status = engine::attr(storage, "status")) {
        // An unknown status word matches none of these tests and leaves the field unchanged.
        if (*status == "normal") out.setStorageStatus(kStorageNormal);
        if (*status == "warning") out.setStorageStatus(kStorageWarning);
        if (*status == "exhausted") out.setStorageStatus(kStorageExhausted);
    }
    // The storage figure may have a fraction, while the sms figure below is read as a whole
    // number.
    if (auto res = engine::attr(storage, "res")) out.setStorageRes(static_cast<float>(engine::doubleValue(*res)));
    if (auto res = engine::attr(Op::XmlGetChildNodeTag(space, "sms"), "res")) out.setSmsRes(engine::int32Value(*res));
}

void readAddress(const tagXmlNode* addr, CEIMLocCompany& company)
{
    if (addr == nullptr) return;
    if (auto v = textAt(addr, "name", "full")) company.setName(*v);
    if (auto v = textAt(addr, "name", "short")) company.setShortName(*v);
    auto card = company.CorpAddr();
    if (!card) {
        card = std::make_shared<CEIMCorpAddr>();
        // `card` and the company share one object, so the setters below still reach the record
        // after it has been attached.
        company.setCorpAddr(card);
    }
    if (auto v = textAt(addr, "adr", "street")) card->setAddr_Street(*v);
    if (auto v = textAt(addr, "adr", "locality")) card->setAddr_Locality(*v);
    if (auto v = textAt(addr, "adr", "region")) card->setAddr_Region(*v);
    if (auto v = textAt(addr, "adr", "pcode")) card->setAddr_PCode(*v);
    if (auto v = textAt(addr, "adr", "ctry")) card->setAddr_Ctry(*v);
    // The first two tel elements: a voice number, otherwise a fax number.
    for (int n = 1; n <= 2; ++n) {
        // The index starts at 1, and a third `tel` is not read. An element with neither `voice`
        // nor `fax` is skipped but still uses up one of the two places; of two voice numbers the
        // second replaces the first.
        const tagXmlNode* tel = Op::XmlGetNthChildNodeTagDepth(addr, "tel", n);
        if (tel == nullptr) break;
        const auto number = textAt(tel, "number");
        if (Op::XmlGetChildNodeTag(tel, "voice") != nullptr) {
            if (number) card->setTelVoice(*number);
        } else if (Op::XmlGetChildNodeTag(tel, "fax") != nullptr) {
            if (number) card->setTelFax(*number);
        }
    }
    if (auto v = textAt(addr, "url")) card->setURL(*v);
}

}  // namespace

void IqResultGetCorpInfo::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = Op::XmlGetChildNodeTag(iq, "query");
    // Unlike ResultQuery, which leaves a foreign namespace to time out, this fails the request at
    // once in both cases.
    if (query == nullptr || engine::attr(query, "xmlns") != std::optional<std::string>("tavor:corp_info")) {
        fail(iqId, iq, userData);
        return;
    }
    auto company = std::make_shared<CEIMLocCompany>();
    auto resource = company->CorpResource();
    if (!resource) {
        resource = std::make_shared<CEIMCorpResource>();
        company->setCorpResource(resource);
    }
    readResources(Op::XmlGetChildNodeTag(query, "resource"), *resource);
    readSpace(Op::XmlGetChildNodeTag(query, "space"), *resource);
    readAddress(Op::XmlGetChildNodeTag(query, "addr"), *company);
    // The three parts are optional: a matching `query` without any of them still completes the
    // request as done.
    complete(iqId, company);
}
