// The processor of general notice deliveries: system notices, broadcasts with their receipt
// and reply information, and forwarded notices, each reported straight to the delegate.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMCMNMsg_Forward.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Value.h"

namespace {


using Op = CXmlNodeOperat;
using engine::attr;
using engine::childText;
using engine::textOf;

// A boolean attribute read the platform's way (leading Y, y, T, t or a non-zero digit after
// white space and zeros); false when absent.
bool boolAttr(const tagXmlNode* node, std::string_view key)
{
    const auto text = attr(node, key);
    return text && ns::Value(*text).boolValue();
}

// "chat" 1, "multi" 2, "muc" 3; 0 for anything else.
std::int16_t formCode(const std::string& form)
{
    if (form == "chat") return kBrtFormChat;
    if (form == "multi") return kBrtFormMulti;
    if (form == "muc") return kBrtFormMuc;
    return 0;
}

// A title or text with its content kind: the kind is read only with a non-empty text.
struct Body {
    std::optional<std::string> text;
    std::int32_t face = 0;
};

Body readBody(const tagXmlNode* parent)
{
    Body b;
    const tagXmlNode* body = Op::XmlGetChildNodeTag(parent, "body");
    const std::string text = textOf(body);
    if (text.empty()) return b;
    b.text = text;
    if (auto face = attr(body, "face")) b.face = engine::int32Value(*face);
    return b;
}

// The recipients of a delivery, as the `to` element gives them: the own-company element (not
// yet in the list) and the strangers.
struct Recipients {
    std::shared_ptr<CEIMToElementInfo> own;
    std::optional<std::string> strangers;
};

// Reads `to`; partner companies are appended to `tos` at once, in document order.
Recipients readNoticeRecipients(const tagXmlNode* query, CEIMToInfo& tos)
{
    Recipients r{std::make_shared<CEIMToElementInfo>(), std::nullopt};
    r.own->setCompanyType(kToOwnCompany);
    r.own->setToCompany(false);
    const tagXmlNode* to = Op::XmlGetChildNodeTag(query, "to");
    if (to == nullptr) return r;
    if (childText(to, "company") == "1") {
        r.own->setToCompany(true);
    } else {
        engine::readRecipientLists(to, *r.own);
    }
    r.strangers = engine::nonEmptyChildText(to, "none");
    auto list = tos.ToElementList();
    for (const tagXmlNode* buddy : to->child) {
        if (buddy == nullptr || buddy->name != "buddy") continue;
        auto e = std::make_shared<CEIMToElementInfo>();
        e->setToCompany(false);
        e->setCompanyType(kToPartnerCompany);
        if (auto id = attr(buddy, "id")) e->setCompanyID(*id);
        engine::readRecipientLists(buddy, *e);
        list.push_back(std::move(e));
    }
    tos.setToElementList(std::move(list));
    return r;
}

// Appends the own-company element after the partner companies and sets the strangers.
void addOwnCompany(const Recipients& r, const std::optional<std::string>& companyId, CEIMToInfo& tos)
{
    if (companyId) r.own->setCompanyID(*companyId);
    auto list = tos.ToElementList();
    list.push_back(r.own);
    tos.setToElementList(std::move(list));
    if (r.strangers) tos.setToStrangers(*r.strangers);
}

// The quote of the broadcast that a reply answers, from `require-payload`; returns the quoted
// body's content kind.
std::int32_t readQuote(const tagXmlNode* quote, CEIMBrtReMsg& re)
{
    if (quote == nullptr) return 0;
    if (auto stamp = engine::nonEmptyChildText(quote, "stamp")) re.setStamp(KArith::IsoToLocalTime(*stamp));
    if (auto mid = engine::nonEmptyChildText(quote, "mid")) re.setMid(*mid);
    const tagXmlNode* form = Op::XmlGetChildNodeTag(quote, "form");
    re.setFormType(formCode(textOf(form)));
    if (re.FormType() == kBrtFormMuc) {
        if (auto room = attr(form, "roomid"); room && !room->empty()) re.setRoomID(*room);
    }
    if (auto subject = engine::nonEmptyChildText(quote, "subject")) re.setSubject(*subject);
    const Body body = readBody(quote);
    if (body.text) re.setMsg(*body.text);
    return body.face;
}

// What a user's delivery says besides its payload kind's own fields.
struct ClientDelivery {
    const tagXmlNode* query = nullptr;
    const tagXmlNode* payload = nullptr;
    const tagXmlNode* form = nullptr;
    std::optional<ns::Date> stamp;
    std::optional<std::string> fromJid, fromName, mid, subject;
    Body body;
    std::int16_t formType = 0;  // 0 for a forward without a form
    std::int16_t nc = 0;        // CEIMNcType; 0 for a forward without a form
};

// The broadcast of a delivery (event 25): sender, id, time, texts, form, receipt kind, the
// quoted notice of a reply, and the recipients with the sender's own company last.
std::shared_ptr<CEIMBrtMsg> makeBroadcast(const ClientDelivery& d)
{
    auto brt = std::make_shared<CEIMBrtMsg>();
    brt->setMsgSubType(kMsgSubTypeReceived);
    brt->setBrtType(kBrtReceived);
    if (d.fromJid) brt->setFromJID(*d.fromJid);
    if (d.fromName) brt->setFromName(*d.fromName);
    if (d.mid) brt->setMid(*d.mid);
    brt->setStamp(d.stamp);
    brt->setStatus(kMsgStatusUnread);
    if (d.body.text) brt->setMsg(*d.body.text);
    if (d.subject) brt->setSubject(*d.subject);
    brt->setFormType(d.formType);
    if (d.formType == kBrtFormMuc) {
        if (auto room = attr(d.form, "roomid")) brt->setRoomID(*room);
    }
    brt->setNcType(d.nc);
    auto quote = brt->ReBrtMsg();
    if (!quote) {
        quote = std::make_shared<CEIMBrtReMsg>();
        brt->setReBrtMsg(quote);
    }
    std::int32_t quoteFace = 0;
    if (d.nc == kNcTypeReply) quoteFace = readQuote(Op::XmlGetChildNodeTag(d.query, "require-payload"), *quote);
    auto tos = std::make_shared<CEIMToInfo>();
    const Recipients r = readNoticeRecipients(d.query, *tos);
    // The own company is the sender's: the part of its address after the first "@"; an
    // address without "@" names no company.
    std::optional<std::string> companyId;
    if (d.fromJid) {
        if (const std::size_t at = d.fromJid->find('@'); at != std::string::npos) companyId = d.fromJid->substr(at + 1);
    }
    addOwnCompany(r, companyId, *tos);
    brt->setTos(tos);
    brt->setFace(d.body.face);
    quote->setFace(static_cast<std::int16_t>(quoteFace));
    return brt;
}

// The forwarded notice of a delivery (event 32): sender, id, time, recipients (the own company
// without an id) and the forwarded item's author, kind, creation time, link and text. The
// author's address is completed with the user's own company.
std::shared_ptr<CEIMCMNMsg_Forward> makeForward(const ClientDelivery& d)
{
    auto fwd = std::make_shared<CEIMCMNMsg_Forward>();
    if (d.fromJid) fwd->setFromJID(*d.fromJid);
    if (d.fromName) fwd->setFromName(*d.fromName);
    if (d.mid) fwd->setMid(*d.mid);
    fwd->setStamp(d.stamp);
    auto tos = std::make_shared<CEIMToInfo>();
    const Recipients r = readNoticeRecipients(d.query, *tos);
    addOwnCompany(r, std::nullopt, *tos);
    fwd->setTos(tos);
    const tagXmlNode* author = Op::XmlGetChildNodeTag(d.payload, "author");
    if (auto id = engine::nonEmptyChildText(d.payload, "author")) {
        fwd->setAuthorJID(*id + "@" + CGlbParam::instance().CurCompanyID());
    }
    if (auto name = attr(author, "name"); name && !name->empty()) fwd->setAuthorName(*name);
    if (auto v = engine::nonEmptyChildText(d.payload, "mod")) fwd->setMod(engine::int32Value(*v));
    if (auto v = engine::nonEmptyChildText(d.payload, "createtime")) fwd->setCreateTime(KArith::IsoToLocalTime(*v));
    if (auto v = engine::nonEmptyChildText(d.payload, "url")) fwd->setUrl(*v);
    if (d.body.text) fwd->setMsg(*d.body.text);
    return fwd;
}

// The form and receipt rules of a user's delivery. A form must be "chat", "multi" or "muc"
// (a forward may have none and then skips the rules); a receipt flag needs nc-type "require",
// and "require" without the flag is contradictory. False when the delivery is to be dropped.
bool applyFormRules(bool forward, bool receipt, const std::optional<std::string>& ncType, ClientDelivery& d)
{
    const std::string form = textOf(d.form);
    if (form.empty()) return forward;
    d.formType = formCode(form);
    if (d.formType == 0) return false;
    const bool require = ncType == std::optional<std::string>("require");
    if (receipt != require) return false;
    if (receipt) {
        d.nc = kNcTypeAsksReply;
    } else {
        d.nc = ncType == std::optional<std::string>("revert") ? kNcTypeReply : kNcTypeNotice;
    }
    if (forward) {
        // A forward obeys the rules but carries no form or receipt code.
        d.formType = 0;
        d.nc = 0;
    }
    return true;
}

}  // namespace

void CEIMProcess::ExtMsg_ProGeneralUserData(tagXmlNode* iq, CEIMLoginInfo* /*userData*/)
{
    if (iq == nullptr || !attr(iq, "from") || !attr(iq, "to")) return;
    ClientDelivery d;
    d.query = Op::XmlGetChildNodeTag(iq, "query");
    if (d.query == nullptr) return;
    const std::string source = childText(d.query, "source");
    if (source != "client" && source != "system" && source != "external") return;  // also none or empty
    if (auto text = engine::nonEmptyChildText(d.query, "stamp")) d.stamp = KArith::IsoToLocalTime(*text);
    d.payload = Op::XmlGetChildNodeTag(d.query, "payload");
    if (d.payload == nullptr) return;
    const bool forward = attr(d.payload, "type") == std::optional<std::string>("forward");
    d.subject = engine::nonEmptyChildText(d.payload, "subject");
    d.body = readBody(d.payload);

    if (source == "system") {
        auto notice = std::make_shared<EIM_CMNMsg_SysSendInfo>();
        notice->setStamp(d.stamp);
        if (d.subject) notice->setSubject(*d.subject);
        if (d.body.text) notice->setBody(*d.body.text);
        engine::report(kEventSystemNotice, notice);
        return;
    }
    if (source == "external") return;

    const tagXmlNode* delivery = Op::XmlGetChildNodeTag(d.query, "delivery");
    if (delivery == nullptr) return;
    const tagXmlNode* from = Op::XmlGetChildNodeTag(d.query, "from");
    if (from != nullptr && from->text) d.fromJid = *from->text;
    d.fromName = attr(from, "name");
    if (boolAttr(delivery, "reliable")) {
        d.mid = engine::childTextIfAny(d.query, "mid");
    }
    const tagXmlNode* ncNode = Op::XmlGetChildNodeTag(d.query, "nc-type");
    const auto ncType = ncNode != nullptr ? std::optional<std::string>(textOf(ncNode)) : std::nullopt;
    d.form = Op::XmlGetChildNodeTag(d.payload, "form");
    if (!applyFormRules(forward, boolAttr(delivery, "nc"), ncType, d)) return;
    if (forward) {
        engine::report(kEventForward, makeForward(d));
    } else {
        engine::report(kEventBroadcast, makeBroadcast(d));
    }
}
