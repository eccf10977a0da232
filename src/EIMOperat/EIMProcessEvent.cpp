// Management-application notices: "tavor:msg" deliveries of category "event". The common
// header (group, and for external sources the sender, id, time and recipients) is read into a
// plain CEIMCMNMsg; the payload's kind then gets its own notice object, which takes the header
// over and is reported under the kind's event.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMObject/CEIMCMNMsg.h"
#include "EIMObject/CEIMCMNMsg_Affair.h"
#include "EIMObject/CEIMCMNMsg_Auditing.h"
#include "EIMObject/CEIMCMNMsg_Client.h"
#include "EIMObject/CEIMCMNMsg_FileCab.h"
#include "EIMObject/CEIMCMNMsg_Job.h"
#include "EIMObject/CEIMCMNMsg_MainLine.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_MyPlan.h"
#include "EIMObject/CEIMCMNMsg_MyWork.h"
#include "EIMObject/CEIMCMNMsg_Portal.h"
#include "EIMObject/CEIMCMNMsg_TaskAdmin.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMCMNMsg_Weibo.h"
#include "EIMObject/CEIMCMNMsg_WorkLog.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Value.h"

namespace {

using Op = CXmlNodeOperat;

// Reads the children of one payload. Texts count only when present and non-empty; integers are
// the leading decimal number (0 otherwise); times are protocol times, local-shifted.
class Payload {
public:
    // Borrows the node without taking ownership, so a Payload must not outlive the parsed stanza.
    // The pointer can be null: unionInfo wraps the result of a child lookup without testing it
    // first.
    explicit Payload(const tagXmlNode* payload) : node_(payload) {}

    const tagXmlNode* child(std::string_view tag) const { return Op::XmlGetChildNodeTag(node_, tag); }
    std::optional<std::string> text(std::string_view tag) const { return engine::nonEmptyChildText(node_, tag); }
    // Null node, absent text and empty text all come back as nullopt, so person can hand over the
    // result of a child lookup unchecked.
    static std::optional<std::string> textOf(const tagXmlNode* n)
    {
        if (n == nullptr || !n->text || n->text->empty()) return std::nullopt;
        return n->text;
    }
    // When the element is missing or empty the setter is not called, so the field keeps whatever
    // the new notice or its copied header held. An empty element therefore cannot clear a field.
    template <class Setter>
    void str(std::string_view tag, Setter&& set) const
    {
        if (auto v = text(tag)) set(*v);
    }
    // Presence is judged before parsing: a missing element leaves the field alone, while a present
    // but non-numeric one stores 0. For example "12x" stores 12 and "abc" stores 0.
    template <class Setter>
    void num(std::string_view tag, Setter&& set) const
    {
        if (auto v = text(tag)) set(engine::int32Value(*v));
    }
    // The setter receives the conversion's optional as it is, so a present text that yields no
    // time still reaches the setter as an empty value.
    template <class Setter>
    void time(std::string_view tag, Setter&& set) const
    {
        if (auto v = text(tag)) set(KArith::IsoToLocalTime(*v));
    }
    // The element `tag`: its text and its attribute `key`, each when present.
    template <class TextSetter, class AttrSetter>
    void person(std::string_view tag, std::string_view key, TextSetter&& setText, AttrSetter&& setAttr) const
    {
        // Text and attribute are tested separately, so either may arrive alone: an element with a
        // name attribute but no text sets the name and leaves the other field untouched.
        const tagXmlNode* n = child(tag);
        if (auto v = textOf(n)) setText(*v);
        if (auto v = engine::attr(n, key); v && !v->empty()) setAttr(*v);
    }
    // The code of the action word among `words` (index + 1), 0 for another word or none.
    std::int32_t code(std::string_view tag, std::initializer_list<std::string_view> words) const
    {
        const auto v = text(tag);
        if (!v) return 0;
        // The position in the list is the code, so the order of the words is part of the meaning:
        // new words belong at the end, or the codes after them shift. With {"personal",
        // "sharing"}, "sharing" fails at n = 1 and returns 2. The comparison is exact, including
        // upper and lower case.
        std::int32_t n = 1;
        for (std::string_view w : words) {
            if (*v == w) return n;
            ++n;
        }
        return 0;
    }
    // Url and Msg, which every kind carries last.
    void urlAndText(CEIMCMNMsg& m) const
    {
        str("url", [&](const std::string& v) { m.setUrl(v); });
        str("text", [&](const std::string& v) { m.setMsg(v); });
    }

private:
    const tagXmlNode* node_;
};

// A new notice of kind T with the header taken over.
template <class T>
std::shared_ptr<T> make(const CEIMCMNMsg& header)
{
    // The header is copied before the builder sets anything, so values read from the payload win
    // over whatever the header brought. Swapping that order would let the header overwrite them.
    auto m = std::make_shared<T>();
    m->CopyData(header);
    return m;
}

using TextArg = const std::string&;
using Date = std::optional<ns::Date>;

// All builders share this signature so that they fit the function pointer in kNoticeKinds. The
// last parameter is the event to report under, left unnamed here because this kind keeps the event
// of its table row. The action arrives as a number and is stored unmapped, unlike the kinds that
// send a word.
std::shared_ptr<ns::Object> portal(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Portal>(h);
    p.str("id", [&](TextArg v) { m->setChannelID(v); });
    p.str("name", [&](TextArg v) { m->setChannelName(v); });
    p.num("action", [&](std::int32_t v) { m->setActionType(v); });
    p.str("title", [&](TextArg v) { m->setTitle(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

// Here "title" is a number, and the readable text comes in "subject". A title sent as words would
// be stored as 0.
std::shared_ptr<ns::Object> task(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_TaskAdmin>(h);
    p.str("id", [&](TextArg v) { m->setTaskID(v); });
    p.str("name", [&](TextArg v) { m->setTaskName(v); });
    p.str("number", [&](TextArg v) { m->setTaskNumber(v); });
    p.num("title", [&](std::int32_t v) { m->setTitle(v); });
    p.str("subject", [&](TextArg v) { m->setSubject(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

// The two times differ in form: "awoketime" is a protocol time and is shifted to local time, while
// "aheadtime" is a plain integer passed on without a unit or conversion.
std::shared_ptr<ns::Object> affair(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Affair>(h);
    p.str("id", [&](TextArg v) { m->setAffairID(v); });
    p.str("title", [&](TextArg v) { m->setTitle(v); });
    p.num("afftype", [&](std::int32_t v) { m->setAffType(v); });
    p.time("awoketime", [&](Date v) { m->setAwokeTime(v); });
    p.num("aheadtime", [&](std::int32_t v) { m->setAheadTime(v); });
    p.urlAndText(*m);
    return m;
}

std::shared_ptr<ns::Object> worklog(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_WorkLog>(h);
    p.str("id", [&](TextArg v) { m->setWorkLogID(v); });
    p.num("action", [&](std::int32_t v) { m->setAction(v); });
    p.time("logtime", [&](Date v) { m->setLogTime(v); });
    p.time("reviewtime", [&](Date v) { m->setReviewTime(v); });
    p.urlAndText(*m);
    return m;
}

// "plantime" is kept as the text that was sent and gets no local shift, whereas "reviewtime" is
// converted. The two cannot be compared without parsing the first.
std::shared_ptr<ns::Object> myplan(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_MyPlan>(h);
    p.str("id", [&](TextArg v) { m->setMyPlanID(v); });
    p.num("action", [&](std::int32_t v) { m->setAction(v); });
    p.str("title", [&](TextArg v) { m->setTitle(v); });
    p.str("plantime", [&](TextArg v) { m->setPlanTime(v); });
    p.time("reviewtime", [&](Date v) { m->setReviewTime(v); });
    p.urlAndText(*m);
    return m;
}

// "type" stays text, while "action" and "priority" are parsed as integers, so an unreadable
// priority becomes 0 and a missing one leaves the field as it was created.
std::shared_ptr<ns::Object> mywork(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_MyWork>(h);
    p.str("id", [&](TextArg v) { m->setMyWorkID(v); });
    p.str("type", [&](TextArg v) { m->setType(v); });
    p.num("action", [&](std::int32_t v) { m->setAction(v); });
    p.str("title", [&](TextArg v) { m->setTitle(v); });
    p.num("priority", [&](std::int32_t v) { m->setPriority(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

std::shared_ptr<ns::Object> unionInfo(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_UnionInfo>(h);
    // The parsed 32-bit number is narrowed to 16 bits; values from -32768 to 32767 pass unchanged.
    p.num("admintype", [&](std::int32_t v) { m->setAdminType(static_cast<std::int16_t>(v)); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    // In this kind the element text is the display name and the attribute carries the id. The
    // creator and manager elements of other kinds are the other way round, so the setters must not
    // be swapped when copying such a line.
    p.person("source", "cid", [&](TextArg v) { m->setSourceName(v); }, [&](TextArg v) { m->setSourceCID(v); });
    p.person("target", "cid", [&](TextArg v) { m->setTargetName(v); }, [&](TextArg v) { m->setTargetCID(v); });
    // The list changes sit one level deeper, so a second Payload is opened on the "ulist" element.
    // Both texts are stored whole, without being split into single users.
    const Payload ulist(p.child("ulist"));
    ulist.str("add", [&](TextArg v) { m->setUListAdd(v); });
    ulist.str("del", [&](TextArg v) { m->setUListDel(v); });
    p.urlAndText(*m);
    return m;
}

// This builder can change the event. It arrives as the table's kEventCMNJob, and an id of exactly
// "0" turns it into kEventCMNJobOther. The test reads the stored task id, so it has to come after
// the "id" element has been read.
std::shared_ptr<ns::Object> job(const CEIMCMNMsg& h, const Payload& p, std::int16_t& event)
{
    auto m = make<CEIMCMNMsg_Job>(h);
    p.str("id", [&](TextArg v) { m->setTaskID(v); });
    p.str("name", [&](TextArg v) { m->setTaskName(v); });
    p.num("action", [&](std::int32_t v) { m->setAction(v); });
    p.str("subject", [&](TextArg v) { m->setSubject(v); });
    // For creator and manager the element text is the user id and the "name" attribute the display
    // name.
    p.person("creator", "name", [&](TextArg v) { m->setCreatorUID(v); }, [&](TextArg v) { m->setCreatorName(v); });
    p.person("manager", "name", [&](TextArg v) { m->setManagerUID(v); }, [&](TextArg v) { m->setManagerName(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    // Job "0" is the job list itself rather than one job.
    if (m->TaskID() == "0") event = kEventCMNJobOther;
    return m;
}

std::shared_ptr<ns::Object> filecab(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_FileCab>(h);
    p.str("id", [&](TextArg v) { m->setFileCabID(v); });
    // The action is set unconditionally, so a missing or unknown word stores 0 instead of leaving
    // the initial value. "updatefile" is third in the list and gives 3.
    m->setAction(p.code("action", {"newcab", "newfile", "updatefile", "updatecab"}));
    p.str("cab", [&](TextArg v) { m->setCabName(v); });
    p.str("folder", [&](TextArg v) { m->setFolderName(v); });
    p.str("file", [&](TextArg v) { m->setFileName(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

std::shared_ptr<ns::Object> memo(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Memo>(h);
    p.str("id", [&](TextArg v) { m->setMemoID(v); });
    // Both codes are stored even when no word matches, with 0 standing for unknown or absent.
    // "share" gives action 2, and "personal" gives type 1.
    m->setAction(p.code("action", {"awoke", "share", "new_comment"}));
    m->setType(p.code("type", {"personal", "sharing"}));
    p.str("users", [&](TextArg v) { m->setUsersID(v); });
    p.time("time", [&](Date v) { m->setTime(v); });
    p.urlAndText(*m);
    p.str("comment", [&](TextArg v) { m->setComment(v); });
    return m;
}

std::shared_ptr<ns::Object> auditing(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Auditing>(h);
    p.str("id", [&](TextArg v) { m->setAuditingID(v); });
    // A missing or unknown word is stored as 0; "respond" gives 3. The result itself is kept as
    // text and is not mapped to a code.
    m->setAction(p.code("action", {"new_request", "modify_request", "respond", "copyto"}));
    p.str("result", [&](TextArg v) { m->setResult(v); });
    p.str("orig_request", [&](TextArg v) { m->setOrig_Request(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

// The action words map to 1 through 13 by position, for instance "addDoc" to 5 and "addComment" to
// 13. They mix upper and lower case and must match exactly. "buildtime" and "createtime" fill
// separate fields, and either may be absent.
std::shared_ptr<ns::Object> mainline(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_MainLine>(h);
    p.str("id", [&](TextArg v) { m->setMainLineID(v); });
    p.str("name", [&](TextArg v) { m->setMainLineName(v); });
    p.person("creator", "name", [&](TextArg v) { m->setCreatorUID(v); }, [&](TextArg v) { m->setCreatorName(v); });
    p.time("buildtime", [&](Date v) { m->setBuildTime(v); });
    // Another word keeps the code the notice starts with.
    if (const std::int32_t a = p.code("action", {"newigoal", "editgoal", "addMemo", "addMail", "addDoc", "addIM",
                                                 "addEG", "addForum", "addKnowledge", "addLog", "addPlan", "addApp",
                                                 "addComment"})) {
        m->setAction(a);
    }
    p.str("subject", [&](TextArg v) { m->setSubject(v); });
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

std::shared_ptr<ns::Object> weibo(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Weibo>(h);
    p.str("id", [&](TextArg v) { m->setWeiboID(v); });
    p.str("name", [&](TextArg v) { m->setWeiboName(v); });
    p.person("creator", "name", [&](TextArg v) { m->setCreatorUID(v); }, [&](TextArg v) { m->setCreatorName(v); });
    p.time("buildtime", [&](Date v) { m->setBuildTime(v); });
    // A single word is known here. Anything else leaves the action as the new notice had it,
    // instead of storing the 0 that code returns.
    if (p.code("action", {"new_comment"}) == 1) m->setAction(1);
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    return m;
}

std::shared_ptr<ns::Object> client(const CEIMCMNMsg& h, const Payload& p, std::int16_t&)
{
    auto m = make<CEIMCMNMsg_Client>(h);
    // Without an action word, nothing more is read, but the notice is still returned and so still
    // reported, carrying just its header.
    if (!p.text("action")) return m;
    // "assign" is 1, and "feedback" through "editcomment" are 2 to 5, the range tested further
    // down before id and name are read. An unknown word does not stop the reading: the action
    // keeps its initial value, and the later test runs on that value.
    if (const std::int32_t a = p.code("action", {"assign", "feedback", "comment", "editback", "editcomment"})) {
        m->setAction(a);
    }
    p.time("createtime", [&](Date v) { m->setCreateTime(v); });
    p.urlAndText(*m);
    // Only answers to a customer record name it; an assignment does not.
    if (m->Action() >= 2 && m->Action() <= 5) {
        p.str("id", [&](TextArg v) { m->setClientID(v); });
        p.str("name", [&](TextArg v) { m->setClientName(v); });
    }
    return m;
}

// One row of the dispatch table: the type word to match, the event to report under, and the
// builder. A null builder marks a type that is recognised but dropped without a report.
struct NoticeKind {
    std::string_view word;  // the payload's type
    std::int16_t event;     // 0: accepted, nothing reported
    // The event is passed by reference so that a builder can replace the row's default once it has
    // seen the payload.
    std::shared_ptr<ns::Object> (*build)(const CEIMCMNMsg&, const Payload&, std::int16_t& event);
};

// Searched from the top with an exact match on the word, and the first hit ends the search, so
// each word should appear once. A new kind needs a builder with the common signature and a row
// here. The "telex" row produces no report, just like a type that is not listed.
constexpr NoticeKind kNoticeKinds[] = {
    {"portal", kEventCMNPortal, portal},     {"task", kEventCMNTask, task},         {"affair", kEventCMNAffair, affair},     {"worklog", kEventCMNWorkLog, worklog},
    {"myplan", kEventCMNMyPlan, myplan},     {"mywork", kEventCMNMyWork, mywork},     {"telex", 0, nullptr},      {"union", kEventCMNUnion, unionInfo},
    {"job", kEventCMNJob, job},           {"filecab", kEventCMNFileCab, filecab},   {"memo", kEventCMNMemo, memo},         {"auditing", kEventCMNAuditing, auditing},
    {"mainline", kEventCMNMainLine, mainline}, {"weibo", kEventCMNWeibo, weibo},       {"client", kEventCMNClient, client},
};

// The recipients of an external notice: the own company first, then strangers, then one item
// per partner company in document order.
void readRecipients(const tagXmlNode* to, CEIMToInfo& tos)
{
    // This is a local copy of the list. Added elements reach tos when setToElementList stores the
    // list at the end, so an early return in between would lose them. Elements already present are
    // kept in front of the new ones.
    auto list = tos.ToElementList();
    auto own = std::make_shared<CEIMToElementInfo>();
    own->setCompanyType(kToOwnCompany);
    // A "company" text of "1" addresses the whole own company, and the department, title and user
    // lists are then not read. Any other value falls back to those lists.
    if (engine::childText(to, "company") == "1") {
        own->setToCompany(true);
    } else {
        engine::readRecipientLists(to, *own);
    }
    list.push_back(own);
    // Strangers are stored on tos itself and not as a list element, so they do not affect the
    // order of the companies.
    Payload(to).str("none", [&](TextArg v) { tos.setToStrangers(v); });
    for (const tagXmlNode* buddy : to->child) {
        if (buddy == nullptr || buddy->name != "buddy") continue;
        auto item = std::make_shared<CEIMToElementInfo>();
        item->setCompanyType(kToPartnerCompany);
        item->setToCompany(false);
        // A buddy element without an id is still added, with its company id left as created.
        if (auto id = engine::attr(buddy, "id")) item->setCompanyID(*id);
        engine::readRecipientLists(buddy, *item);
        list.push_back(std::move(item));
    }
    tos.setToElementList(std::move(list));
}

}  // namespace

// Validation comes first, then the header is filled, and the matching builder runs last. Each
// early return drops the stanza silently, because the single report happens after a builder has
// returned its notice.
void CEIMProcess::ExtMsg_ProEventUserData(tagXmlNode* iq, CEIMLoginInfo* /*userData*/)
{
    // Just the presence of both addresses is checked here; their values are not compared with
    // anything.
    if (iq == nullptr || !engine::attr(iq, "from") || !engine::attr(iq, "to")) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(iq, "query");
    const tagXmlNode* payload = Op::XmlGetChildNodeTag(query, "payload");
    const auto type = engine::attr(payload, "type");
    if (!type) return;
    const tagXmlNode* from = Op::XmlGetChildNodeTag(query, "from");
    const std::string source = engine::childText(query, "source");
    if (source != "client" && source != "system" && source != "external") return;
    // An empty stamp becomes nullopt instead of being handed to the time conversion. The result is
    // used further down for external notices; for the other sources the header gets no stamp.
    const std::string stampText = engine::childText(query, "stamp");
    const std::optional<ns::Date> stamp =
        stampText.empty() ? std::nullopt : KArith::IsoToLocalTime(stampText);

    auto headerObject = std::make_shared<CEIMCMNMsg>();
    CEIMCMNMsg& header = *headerObject;
    // Every kind's object takes its message type from the header.
    header.setMsgType(kMsgTypeCMN);
    // The mere presence of a group element marks the notice as a group notice, even when it has
    // neither type nor id.
    if (const tagXmlNode* group = Op::XmlGetChildNodeTag(payload, "group")) {
        header.setIsGroup(true);
        if (const tagXmlNode* groupType = Op::XmlGetChildNodeTag(group, "type")) {
            header.setGroupType(engine::int32Value(engine::textOf(groupType)));
        }
        if (auto id = engine::childTextIfAny(group, "id")) header.setGroupID(*id);
    }
    // Sender, time and recipients are read for external notices alone. Such a notice must have a
    // delivery element; without one it is dropped before any builder runs.
    if (source == "external") {
        const tagXmlNode* delivery = Op::XmlGetChildNodeTag(query, "delivery");
        if (delivery == nullptr) return;
        // The message id is taken over just for deliveries flagged reliable, so for the others the
        // header's id stays as created.
        if (ns::Value(engine::attr(delivery, "reliable").value_or(std::string())).boolValue()) {
            header.setMid(engine::childText(query, "mid"));
        }
        // The sender text is stored even when empty, unlike texts read through Payload. The name
        // attribute is handled separately and may be present without the text.
        if (from != nullptr && from->text) header.setFromJID(*from->text);
        if (auto name = engine::attr(from, "name")) header.setFromName(*name);
        header.setStamp(stamp);
        if (const tagXmlNode* to = Op::XmlGetChildNodeTag(query, "to")) {
            auto tos = header.Tos();
            if (!tos) {
                tos = std::make_shared<CEIMToInfo>();
                header.setTos(tos);
            }
            readRecipients(to, *tos);
        }
    }
    for (const NoticeKind& kind : kNoticeKinds) {
        if (kind.word != *type) continue;
        if (kind.build == nullptr) return;
        // A local copy, since the table is constant and the builder may change the value.
        std::int16_t event = kind.event;
        // Building is a statement of its own because the builder may rewrite event. If the call
        // were nested in the arguments of report, the order of evaluation would not be fixed, and
        // a job list could be reported under the old event.
        auto notice = kind.build(header, Payload(payload), event);
        engine::report(event, std::move(notice));
        return;
    }
}
