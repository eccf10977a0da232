#include "EIMOperat/ParseOrgDeptData.h"

#include <libxml/parser.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlErrorLog.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Appends to a list that may be missing (a missing list stores nothing, as a nil list would).
std::int32_t appendTo(const std::shared_ptr<CEIMList>& list, std::shared_ptr<ns::Object> object, const std::string& key)
{
    return list ? list->appendaKey(std::move(object), key) : CEIMList::kNotStored;
}

void emptyList(const std::shared_ptr<CEIMList>& list)
{
    if (list) list->removeAllObjects();
}

// Room in a member list for the number of members its unit states (at most `limit` more).
void reserveFor(const std::shared_ptr<CEIMList>& list, std::int32_t stated, std::size_t limit)
{
    if (!list || !list->ElementList_Hash() || stated <= 0) return;
    const std::size_t more = std::min(static_cast<std::size_t>(stated), limit);
    list->ElementList_Hash()->reserve(list->ElementList_Hash()->size() + more);
}

// The merge writes a text or reference field only when its value changes (see the callers):
// the screens read the contacts, titles and departments they show on the main thread, and a
// download that leaves an object as it was then writes nothing under them. A back-reference
// changes when it names another object, or none.
template <class U, class V>
bool namesOther(const std::weak_ptr<U>& now, const std::weak_ptr<V>& value)
{
    return now.owner_before(value) || value.owner_before(now) || now.expired() != value.expired();
}

void setTextIfChanged(CEIMObject& object, const std::string& now, const std::string& value,
                      void (CEIMObject::*set)(std::string))
{
    if (now != value) (object.*set)(value);
}

// Marks a unit as loaded with the whole-organisation download.
void markLoaded(CEIMOrg& unit)
{
    unit.setLoadUser(true);
    unit.setLoadType(kOrgLoadWithOrg);
    unit.setLoadStatus(kOrgLoadLoaded);
}

// The object of department `d`: the previous tree's (taken out of srcDeptList) or a new one,
// marked loaded with its id, order, company and an emptied member list. It is appended to
// AllDeptList (and noted as added when it was not there) and to `list`, its parent's list.
std::shared_ptr<CEIMDept> placeDept(OrgParseUserData& data, const OrgDocument::Dept& d,
                                    const std::shared_ptr<CEIMList>& list)
{
    std::shared_ptr<CEIMDept> dept = data.srcDeptList.take(d.i);
    if (!dept) dept = std::make_shared<CEIMLocDept>();
    setTextIfChanged(*dept, dept->ObjID(), d.i, &CEIMObject::setObjID);
    markLoaded(*dept);
    dept->setFOrder(d.order);
    if (const std::weak_ptr<CEIMCompany> owner = data.locCompany; namesOther(dept->Company(), owner)) dept->setCompany(owner);
    emptyList(dept->ContactList());
    if (appendTo(data.locCompany->AllDeptList(), dept, d.i) == CEIMList::kAdded) {
        if (auto loc = std::dynamic_pointer_cast<CEIMLocDept>(dept)) data.addDeptList.push_back(std::move(loc));
    }
    (void)appendTo(list, dept, d.i);
    return dept;
}

// The members one department receives during the user pass: the online ones first, then the
// others, each group in document order. The keys go into the list's map at once (so a user
// listed twice keeps its first place, as with an append); the array is written once at the end
// instead of inserting into its middle for every online member.
struct DeptOnlineUserInfo {
    std::shared_ptr<CEIMList> list;
    std::vector<CEIMList::Element> online;
    std::vector<CEIMList::Element> offline;

    void add(const std::shared_ptr<CEIMContact>& contact, const std::string& key)
    {
        if (!list || !list->ElementList_Hash() || !list->ElementList_Array()) return;
        if (!list->ElementList_Hash()->try_emplace(key, contact).second) return;
        (contact->OnlineStatus() != kPresenceOffline ? online : offline).push_back(contact);
    }
    void write()
    {
        if (!list || !list->ElementList_Array()) return;
        CEIMList::Array& array = *list->ElementList_Array();
        if (online.empty() && array.empty()) {
            array = std::move(offline);
            return;
        }
        online.reserve(online.size() + array.size() + offline.size());
        online.insert(online.end(), array.begin(), array.end());
        online.insert(online.end(), offline.begin(), offline.end());
        array = std::move(online);
    }
};

// Copies the company's contacts, departments and titles into the source lists.
void copyOrgData(const CEIMLocCompany& company, OrgParseUserData& data)
{
    auto fill = [](const std::shared_ptr<CEIMList>& list, auto& source) {
        if (!list || !list->ElementList_Array()) return;
        using T = typename std::remove_reference_t<decltype(source)>::Object;
        source.reserve(list->ElementList_Array()->size());
        for (const auto& element : *list->ElementList_Array()) {
            auto object = std::dynamic_pointer_cast<T>(element);
            if (!object) continue;
            const std::string key = object->ObjID();
            source.add(key, std::move(object));
        }
    };
    fill(company.ContactList(), data.srcUserList);
    fill(company.AllDeptList(), data.srcDeptList);
    fill(company.TitleList(), data.srcTitleList);
}

std::int32_t fOrderOf(const CEIMList::Element& element)
{
    const auto* unit = dynamic_cast<const CEIMOrg*>(element.get());
    return unit ? unit->FOrder() : 0;
}

// SAX2 reading of the organisation document into an OrgDocument.
class OrgDocumentReader {
public:
    explicit OrgDocumentReader(OrgDocument& out) : out_(out) {}

    void start(const char* name, int attrCount, const xmlChar** attrs)
    {
        if (failed_ || out_.complete) return;
        if (static_cast<int>(stack_.size()) >= ParseOrgDeptData::kMaxDepth) {
            failed_ = true;
            return;
        }
        if (stack_.empty()) {
            stack_.push_back({Kind::Root});
            return;
        }
        Frame& parent = stack_.back();
        switch (parent.kind) {
        case Kind::Root:
            if (std::strcmp(name, "ts") == 0 && !seenTs_) {
                seenTs_ = true;
                stack_.push_back({Kind::Titles});
                return;
            }
            if (std::strcmp(name, "ds") == 0 && !seenDs_) {
                seenDs_ = true;
                stack_.push_back({Kind::Depts});
                return;
            }
            if (std::strcmp(name, "us") == 0 && !seenUs_) {
                seenUs_ = true;
                stack_.push_back({Kind::Users});
                return;
            }
            break;
        case Kind::Titles:
            if (std::strcmp(name, "t") == 0) {
                const std::int32_t order = ++out_.titleElements;
                OrgDocument::Title title;
                if (readIdNameSort(attrCount, attrs, title)) {
                    title.order = order;
                    out_.titles.push_back(std::move(title));
                }
            }
            break;
        case Kind::Depts:
        case Kind::Dept:
            if (std::strcmp(name, "d") == 0) {
                const std::int32_t order = ++parent.childCount;
                OrgDocument::Dept dept;
                // A department without id is skipped with its sub-departments.
                if (readIdNameSort(attrCount, attrs, dept)) {
                    dept.order = order;
                    const auto index = static_cast<std::uint32_t>(out_.depts.size());
                    if (parent.kind == Kind::Depts) {
                        out_.topDepts.push_back(index);
                    } else {
                        out_.depts[parent.dept].children.push_back(index);
                    }
                    out_.depts.push_back(std::move(dept));
                    stack_.push_back({Kind::Dept, index});
                    return;
                }
            }
            break;
        case Kind::Users:
            if (std::strcmp(name, "u") == 0) {
                const std::int32_t order = ++parent.childCount;
                OrgDocument::User user;
                bool hasId = false;
                forEachAttr(attrCount, attrs, [&](char key, std::string&& value) {
                    switch (key) {
                    case 'i':
                        if (!hasId) {
                            hasId = true;
                            user.i = std::move(value);
                        }
                        break;
                    case 'a': if (!user.a) user.a = std::move(value); break;
                    case 'n': if (!user.n) user.n = std::move(value); break;
                    case 'm': if (!user.m) user.m = std::move(value); break;
                    case 'd': if (!user.d) user.d = std::move(value); break;
                    case 't': if (!user.t) user.t = std::move(value); break;
                    default: break;
                    }
                });
                if (hasId) {
                    user.order = order;
                    out_.users.push_back(std::move(user));
                }
            }
            break;
        case Kind::Other: break;
        }
        stack_.push_back({Kind::Other});
    }

    // Returns true when this end closes the root element.
    bool end()
    {
        if (failed_ || out_.complete || stack_.empty()) return false;
        stack_.pop_back();
        if (!stack_.empty()) return false;
        out_.complete = true;
        return true;
    }

    bool failed() const { return failed_; }

private:
    enum class Kind { Root, Titles, Depts, Dept, Users, Other };
    struct Frame {
        Kind kind;
        std::uint32_t dept = 0;       // Kind::Dept: its record
        std::int32_t childCount = 0;  // `d` or `u` children seen so far
    };

    // Reads the `i`, `n` and `s` attributes of a title or department into `record` (the first of
    // each counts); whether it has an id.
    template <class Record>
    static bool readIdNameSort(int attrCount, const xmlChar** attrs, Record& record)
    {
        bool hasId = false;
        forEachAttr(attrCount, attrs, [&](char key, std::string&& value) {
            if (key == 'i' && !hasId) {
                hasId = true;
                record.i = std::move(value);
            } else if (key == 'n' && !record.n) {
                record.n = std::move(value);
            } else if (key == 's' && !record.s) {
                record.s = std::move(value);
            }
        });
        return hasId;
    }

    // Calls fn(key, value) for every one-letter attribute (the only ones the document uses),
    // with the value decoded as the XML reader decodes it.
    template <class Fn>
    static void forEachAttr(int attrCount, const xmlChar** attrs, Fn&& fn)
    {
        if (attrs == nullptr) return;
        for (int k = 0; k < attrCount; ++k) {
            const auto* local = reinterpret_cast<const char*>(attrs[5 * k]);
            if (local == nullptr || local[0] == '\0' || local[1] != '\0') continue;
            const auto* begin = reinterpret_cast<const char*>(attrs[5 * k + 3]);
            const auto* end = reinterpret_cast<const char*>(attrs[5 * k + 4]);
            std::string value(begin, static_cast<std::size_t>(end - begin));
            if (value.find('&') != std::string::npos) {
                (void)CXmlNodeOperat::URLDecode(value.data());
                value.resize(std::strlen(value.c_str()));
            }
            fn(local[0], std::move(value));
        }
    }

    OrgDocument& out_;
    std::vector<Frame> stack_;
    bool seenTs_ = false;
    bool seenDs_ = false;
    bool seenUs_ = false;
    bool failed_ = false;
};

struct SaxContext {
    OrgDocumentReader* reader;
    xmlParserCtxtPtr parser;
};

void onStart(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int attrCount, int, const xmlChar** attrs)
{
    auto* c = static_cast<SaxContext*>(ctx);
    c->reader->start(reinterpret_cast<const char*>(localName), attrCount, attrs);
    if (c->reader->failed()) xmlStopParser(c->parser);
}

void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* c = static_cast<SaxContext*>(ctx);
    // Whatever follows the root element is not read.
    if (c->reader->end()) xmlStopParser(c->parser);
}

}  // namespace

namespace {

// One SAX2 push-parser session over an OrgDocumentReader.
class OrgSaxSession {
public:
    explicit OrgSaxSession(OrgDocument& out) : out_(out), reader_(out)
    {
        xmlLibraryReady();
        // Only element events: without entity callbacks the document cannot declare or expand
        // entities of its own.
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = onStart;
        sax.endElementNs = onEnd;
        parser_ = xmlCreatePushParserCtxt(&sax, &context_, nullptr, 0, nullptr);
        context_ = {&reader_, parser_};
    }
    ~OrgSaxSession()
    {
        if (parser_ != nullptr) xmlFreeParserCtxt(parser_);
    }
    OrgSaxSession(const OrgSaxSession&) = delete;
    OrgSaxSession& operator=(const OrgSaxSession&) = delete;

    // Whether more bytes are wanted (the root has not ended and nothing failed).
    bool wantsMore() const { return parser_ != nullptr && !out_.complete && !reader_.failed() && !broken_; }

    // Pushes bytes in pieces of 64 KiB: libxml2 moves its unread input down as it goes, which
    // costs time in proportion to the input it holds.
    void feed(const std::uint8_t* data, std::size_t size)
    {
        constexpr std::size_t kPiece = 64 * 1024;
        for (std::size_t at = 0; at < size && wantsMore(); at += kPiece) {
            const std::size_t n = std::min(kPiece, size - at);
            if (xmlParseChunk(parser_, reinterpret_cast<const char*>(data + at), static_cast<int>(n), 0) !=
                    XML_ERR_OK &&
                !out_.complete) {
                broken_ = true;
            }
        }
    }

    // Ends the input; true when the root element was read to its end.
    bool finish()
    {
        if (wantsMore()) (void)xmlParseChunk(parser_, nullptr, 0, 1);
        return out_.complete && !reader_.failed();
    }

private:
    OrgDocument& out_;
    OrgDocumentReader reader_;
    SaxContext context_{nullptr, nullptr};
    xmlParserCtxtPtr parser_ = nullptr;
    bool broken_ = false;
};

}  // namespace

int ParseOrgDeptData::ReadCompressedDocument(std::span<const std::uint8_t> compressed, OrgDocument& out)
{
    out = OrgDocument{};
    if (compressed.empty()) return kErrorBadDocument;  // inflates to nothing: no document
    z_stream z{};
    if (inflateInit2(&z, 47) != Z_OK) return kErrorCannotInflate;  // zlib or gzip header
    // What libxml2 writes to its generic channel (a byte the declared encoding cannot convert)
    // goes to the debug log once for the document, not to the standard error stream.
    XmlErrorLog errors("organisation document");
    const XmlErrorScope errorScope(errors);
    OrgSaxSession session(out);
    std::vector<std::uint8_t> piece(64 * 1024);
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    // A document larger than the client accepts (a small stream can inflate a thousandfold) is
    // cut off and reported as one that cannot be inflated.
    const std::uint64_t limit = KArith::maxInflatedBytes();
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (z.total_out > limit) {
            rc = Z_BUF_ERROR;
            break;
        }
        if (rc != Z_OK && rc != Z_STREAM_END) break;  // corrupt, or cut short (Z_BUF_ERROR)
        // Once the root has ended the rest is still inflated, so that a corrupt stream is
        // reported as such.
        if (session.wantsMore()) session.feed(piece.data(), piece.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return kErrorCannotInflate;
    return session.finish() ? 0 : kErrorBadDocument;
}

bool ParseOrgDeptData::MergeDocument(const OrgDocument& doc, OrgParseUserData& data)
{
    data.merged = false;
    data.abandoned = false;
    if (!data.locCompany || !doc.complete) return false;
    ns::synchronized(*data.locCompany, [&] {
        // A request that ended (time-out, pause, close) has been reported: its company belongs
        // to the data store again and must not change under it.
        if (data.iqId >= 0) {
            auto events = CGlbParam::instance().EventProcess();
            if (!events || !events->GetEventByID(data.iqId)) {
                data.abandoned = true;
                return;
            }
        }
        MergeRoot(doc, data);
        data.merged = true;
    });
    return data.merged;
}

void ParseOrgDeptData::MergeRoot(const OrgDocument& doc, OrgParseUserData& data)
{
    const std::shared_ptr<CEIMLocCompany>& companyPtr = data.locCompany;
    CEIMLocCompany& company = *companyPtr;
    const OrgCompanyHeader& h = data.header;
    if (h.id) company.setObjID(*h.id);
    if (h.code) company.setCode(*h.code);
    if (h.num) company.setContactCount(engine::int32Value(*h.num));
    if (h.ver) company.setOrgVersion(*h.ver);
    copyOrgData(company, data);
    const std::weak_ptr<CEIMCompany> weakCompany = companyPtr;

    // Job titles.
    const std::shared_ptr<CEIMList> titleList = company.TitleList();
    for (const OrgDocument::Title& t : doc.titles) {
        std::shared_ptr<CEIMTitle> title = data.srcTitleList.take(t.i);
        if (!title) title = std::make_shared<CEIMLocTitle>();
        setTextIfChanged(*title, title->ObjID(), t.i, &CEIMObject::setObjID);
        if (t.n) setTextIfChanged(*title, title->Name(), *t.n, &CEIMObject::setName);
        if (t.s) title->setContactCount(engine::int32Value(*t.s));
        if (namesOther(title->Company(), weakCompany)) title->setCompany(weakCompany);
        markLoaded(*title);
        title->setFOrder(t.order);
        emptyList(title->ContactList());
        if (appendTo(titleList, title, t.i) == CEIMList::kAdded) {
            if (auto loc = std::dynamic_pointer_cast<CEIMLocTitle>(title)) data.addTitleList.push_back(std::move(loc));
        }
    }
    company.setTitleCount(doc.titleElements);
    data.srcTitleList.forEachLeft([&](const std::shared_ptr<CEIMTitle>& title) {
        if (namesOther(title->Company(), weakCompany)) title->setCompany(weakCompany);
        title->setStatus(kOrgStatusRemoved);
        emptyList(title->ContactList());
        (void)appendTo(titleList, title, title->ObjID());
    });

    // Departments. The top-level list and every listed department's sub-department list are
    // rebuilt in document order: entries left over from the previous tree could otherwise
    // close a loop (a department moved under its former child) before they are pruned.
    const std::shared_ptr<CEIMList> headList = company.HeadDeptList();
    emptyList(headList);
    for (const std::uint32_t index : doc.topDepts) {
        const std::shared_ptr<CEIMDept> dept = placeDept(data, doc.depts[index], headList);
        dept->setLevel(1);
        IqRecursionDeptCurDeptParentDeptOrgsrcDeptListorgUserData(doc, index, dept, nullptr, data, 1);
    }
    SetDeptArrayOrder(headList);
    const std::shared_ptr<CEIMList> allDepts = company.AllDeptList();
    data.srcDeptList.forEachLeft([&](const std::shared_ptr<CEIMDept>& dept) {
        if (namesOther(dept->Company(), weakCompany)) dept->setCompany(weakCompany);
        dept->setStatus(kOrgStatusRemoved);
        emptyList(dept->ContactList());
        (void)appendTo(allDepts, dept, dept->ObjID());
    });
    RemoveStopDeptparentDeptdeptList(nullptr, headList);

    // Users.
    const std::shared_ptr<CEIMList> contactList = company.ContactList();
    if (contactList && contactList->ElementList_Hash()) {
        contactList->ElementList_Hash()->reserve(contactList->ElementList_Hash()->size() + doc.users.size());
        if (contactList->ElementList_Array()) {
            contactList->ElementList_Array()->reserve(contactList->ElementList_Array()->size() + doc.users.size());
        }
    }
    std::unordered_map<const CEIMDept*, DeptOnlineUserInfo> members;
    std::vector<DeptOnlineUserInfo*> memberOrder;  // departments in the order first reached
    const std::string companyId = company.ObjID();
    const std::string companyCode = company.Code();
    // Consecutive users mostly share a department and a title: one lookup per run.
    const std::string* lastDeptId = nullptr;  // into doc, which stays put; null before the first
    std::shared_ptr<CEIMDept> lastDept;
    DeptOnlineUserInfo* lastMembers = nullptr;
    // Titles by id as the users name them (null: unknown or removed), with their member lists
    // sized from the member count the title states.
    std::unordered_map<std::string, std::shared_ptr<CEIMTitle>> titles;
    const std::size_t userCount = doc.users.size();
    // First every contact is filled, then each list receives its members in one pass: the
    // lists' entries are then allocated side by side instead of between the contacts, which
    // keeps the hash walks of the large lists in cache.
    struct Placed {
        std::shared_ptr<CEIMContact> contact;
        const std::string* id;
        DeptOnlineUserInfo* members;  // null: in no department's list
        CEIMTitle* title;             // null: in no title's list
        bool created;
    };
    std::vector<Placed> placed;
    placed.reserve(userCount);
    for (const OrgDocument::User& u : doc.users) {
        Placed p{data.srcUserList.take(u.i), &u.i, nullptr, nullptr, false};
        if (!p.contact) {
            p.contact = std::make_shared<CEIMLocContact>();
            p.created = true;
        }
        CEIMContact* contact = p.contact.get();
        contact->setStatus(kContactStatusActive);
        setTextIfChanged(*contact, contact->ObjID(), u.i, &CEIMObject::setObjID);
        std::string jid;
        jid.reserve(u.i.size() + 1 + companyId.size());
        jid.append(u.i).append(1, '@').append(companyId);
        if (contact->JID() != jid) contact->setJID(std::move(jid));
        contact->setFOrder(u.order);
        if (namesOther(contact->Company(), weakCompany)) contact->setCompany(weakCompany);
        if (u.a) {
            std::string account = *u.a + "@" + companyCode;
            if (contact->Account() != account) contact->setAccount(std::move(account));
        }
        if (u.n) setTextIfChanged(*contact, contact->Name(), *u.n, &CEIMObject::setName);
        if (u.m && !u.m->empty() && contact->Mobile() != *u.m) contact->setMobile(*u.m);
        if (u.d) {
            if (lastDeptId == nullptr || *lastDeptId != *u.d) {
                lastDeptId = &*u.d;
                lastDept = company.searchDept(*u.d);
                lastMembers = nullptr;
                if (lastDept && lastDept->Status() == kOrgStatusInUse) {
                    auto [it, fresh] = members.try_emplace(lastDept.get());
                    if (fresh) {
                        it->second.list = lastDept->ContactList();
                        reserveFor(it->second.list, lastDept->ContactCount(), userCount);
                        memberOrder.push_back(&it->second);
                    }
                    lastMembers = &it->second;
                }
            }
            if (lastMembers != nullptr) {
                if (namesOther(contact->Dept(), std::weak_ptr<CEIMDept>(lastDept))) contact->setDept(lastDept);
                p.members = lastMembers;
            } else if (namesOther(contact->Dept(), std::weak_ptr<CEIMDept>())) {
                contact->setDept({});
            }
        }
        if (u.t) {
            auto [slot, fresh] = titles.try_emplace(*u.t);
            if (fresh) {
                auto title = titleList ? titleList->searchAs<CEIMTitle>(*u.t) : nullptr;
                if (title && title->Status() == kOrgStatusInUse) {
                    reserveFor(title->ContactList(), title->ContactCount(), userCount);
                    slot->second = std::move(title);
                }
            }
            if (const std::shared_ptr<CEIMTitle>& title = slot->second) {
                if (namesOther(contact->Title(), std::weak_ptr<CEIMTitle>(title))) contact->setTitle(title);
                p.title = title.get();
            } else if (namesOther(contact->Title(), std::weak_ptr<CEIMTitle>())) {
                contact->setTitle({});
            }
        }
        placed.push_back(std::move(p));
    }
    for (const Placed& p : placed) {
        if (appendTo(contactList, p.contact, *p.id) != CEIMList::kAdded) continue;
        if (p.created) {
            data.addContactList.push_back(std::static_pointer_cast<CEIMLocContact>(p.contact));
        } else if (auto loc = std::dynamic_pointer_cast<CEIMLocContact>(p.contact)) {
            data.addContactList.push_back(std::move(loc));
        }
    }
    for (const Placed& p : placed) {
        if (p.title != nullptr) (void)appendTo(p.title->ContactList(), p.contact, *p.id);
    }
    for (const Placed& p : placed) {
        if (p.members != nullptr) p.members->add(p.contact, *p.id);
    }
    for (DeptOnlineUserInfo* info : memberOrder) info->write();

    // Contacts gone from the organisation.
    data.srcUserList.forEachLeft([&](const std::shared_ptr<CEIMContact>& contact) {
        if (namesOther(contact->Company(), weakCompany)) contact->setCompany(weakCompany);
        // Only a contact counted online leaves the online count.
        if (isPresenceOnline(contact->OnlineStatus()) && company.OnlineContactCount() > 0) {
            company.setOnlineContactCount(company.OnlineContactCount() - 1);
        }
        contact->setStatus(kContactStatusStopped);
        if (auto dept = contact->Dept().lock()) {
            if (dept->ContactList()) dept->ContactList()->removeObjectByKey(contact->ObjID());
            contact->setDept({});
        }
        if (auto title = contact->Title().lock()) {
            if (title->ContactList()) title->ContactList()->removeObjectByKey(contact->ObjID());
            contact->setTitle({});
        }
        (void)appendTo(contactList, contact, contact->ObjID());
    });

    ComputeDeptTotalUserCount(headList);
    company.setTotalDeptCount(allDepts ? allDepts->count() : 0);
    markLoaded(company);
    // Names and member arrays were written in place: a reader's copy of the tree is out of date.
    CEIMList::noteChange();
}

void ParseOrgDeptData::IqRecursionDeptCurDeptParentDeptOrgsrcDeptListorgUserData(
    const OrgDocument& doc, std::uint32_t index, const std::shared_ptr<CEIMDept>& dept,
    const std::shared_ptr<CEIMDept>& parent, OrgParseUserData& data, int depth)
{
    if (index >= doc.depts.size() || !dept || depth > kMaxTreeDepth) return;
    const OrgDocument::Dept& record = doc.depts[index];
    if (parent) dept->setLevel(parent->Level() + 1);
    if (record.n) setTextIfChanged(*dept, dept->Name(), *record.n, &CEIMObject::setName);
    if (record.s) dept->setContactCount(engine::int32Value(*record.s));
    if (namesOther(dept->ParentDept(), std::weak_ptr<CEIMDept>(parent))) dept->setParentDept(parent);
    if (parent && dept->ParentDeptID() != parent->ObjID()) dept->setParentDeptID(parent->ObjID());
    const std::shared_ptr<CEIMList> children = dept->ChildDeptList();
    emptyList(children);
    for (const std::uint32_t childIndex : record.children) {
        const std::shared_ptr<CEIMDept> child = placeDept(data, doc.depts[childIndex], children);
        IqRecursionDeptCurDeptParentDeptOrgsrcDeptListorgUserData(doc, childIndex, child, dept, data, depth + 1);
    }
}

void ParseOrgDeptData::SetDeptArrayOrder(const std::shared_ptr<CEIMList>& list, int depth)
{
    if (!list || !list->ElementList_Array() || depth > kMaxTreeDepth) return;
    CEIMList::Array& array = *list->ElementList_Array();
    std::stable_sort(array.begin(), array.end(),
                     [](const CEIMList::Element& a, const CEIMList::Element& b) { return fOrderOf(a) < fOrderOf(b); });
    for (const auto& element : array) {
        auto* dept = dynamic_cast<CEIMDept*>(element.get());
        if (dept != nullptr && dept->ChildDeptList() && dept->ChildDeptList()->count() > 0) {
            SetDeptArrayOrder(dept->ChildDeptList(), depth + 1);
        }
    }
}

void ParseOrgDeptData::RemoveStopDeptparentDeptdeptList(const std::shared_ptr<CEIMDept>& owner,
                                                        const std::shared_ptr<CEIMList>& list, int depth)
{
    if (!list || depth > kMaxTreeDepth) return;
    std::int32_t i = 0;
    while (i < list->count()) {
        const std::int32_t before = list->count();
        auto dept = list->objectAtIndexAs<CEIMDept>(i);
        if (!dept) {
            ++i;
            continue;
        }
        if (dept->Status() == kOrgStatusRemoved) {
            list->removeObjectByKey(dept->ObjID());
            if (list->count() == before) ++i;  // stored under another key: leave it
            continue;
        }
        bool removed = false;
        if (dept->ParentDept().lock() != owner) {
            list->removeObjectByKey(dept->ObjID());
            removed = list->count() < before;
        }
        RemoveStopDeptparentDeptdeptList(dept, dept->ChildDeptList(), depth + 1);
        // Removal keeps the walk on the element that moved into the removed one's place.
        if (!removed) ++i;
    }
}

void ParseOrgDeptData::ComputeDeptTotalUserCount(const std::shared_ptr<CEIMList>& list, int depth)
{
    if (!list || !list->ElementList_Array() || depth > kMaxTreeDepth) return;
    for (const auto& element : *list->ElementList_Array()) {
        auto* dept = dynamic_cast<CEIMDept*>(element.get());
        if (dept == nullptr) continue;
        dept->setTotalContactCount(dept->ContactCount());
        if (dept->ChildDeptList() && dept->ChildDeptList()->count() > 0) {
            ComputeDeptTotalUserCount(dept->ChildDeptList(), depth + 1);
        }
        if (auto parent = dept->ParentDept().lock()) {
            parent->setTotalContactCount(parent->TotalContactCount() + dept->TotalContactCount());
        }
    }
}
