// The directory lookups of the data store: the contact behind a JID (in the own company, the
// partner companies or among the strangers, created on the spot where asked), temporary
// contacts for unknown senders, strangers, and departments, titles and companies by id.
//
// How a failure is contained: an empty JID, or one without "@", names nobody: the lookups
// answer null and create nothing. A created person always ends up held by a list of the store
// (a company's ContactList, strangerList), and a lookup that meets the same person again
// answers the held object, never a second one. Requests to the server for a temporary
// contact are sent without waiting; the placeholder keeps its few fields when no answer comes.
//
// Threads: the lookups run on the caller's thread (engine notifications on the global queue,
// the screens on the main thread, history pages on background threads), each list under its
// own lock (see CoreData.h).

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMStranger.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

namespace {

// The user type of a single-contact request for a colleague missing from the tree, and the
// company order that leaves it without a place in the company's order.
constexpr std::uint8_t kSingleContactUserType = 4;
constexpr std::int32_t kContactsNoCompanyOrder = -1;
// The company part of a stranger whose company is not known.
constexpr const char* kUnknownCompany = "*";

template <class Contact>
std::shared_ptr<Contact> newContact(const std::string& uid, const std::string& jid,
                                    const std::optional<std::string>& name, const std::shared_ptr<CEIMCompany>& company)
{
    auto contact = std::make_shared<Contact>();
    contact->setObjID(uid);
    contact->setJID(jid);
    if (name) contact->setName(*name);
    contact->setCompany(company);
    return contact;
}

// Appends the contact to the company's list, or answers the one already held under its id.
std::shared_ptr<CEIMContact> holdIn(CEIMCompany& company, const std::shared_ptr<CEIMContact>& contact)
{
    CEIMList& members = *company.ContactList();
    if (members.appendaKey(contact, contact->ObjID()) == CEIMList::kKeyPresent)
        return members.searchAs<CEIMContact>(contact->ObjID());
    return contact;
}

void setOffline(CEIMContact& contact)
{
    contact.setLoginType(0);
    contact.setPushStatus(0);
    contact.setOnlineStatus(0);
}

// One of a company's keyed lists.
using ListOf = std::shared_ptr<CEIMList> (*)(const CEIMCompany& company);
constexpr ListOf kContacts = [](const CEIMCompany& c) -> std::shared_ptr<CEIMList> { return c.ContactList(); };
constexpr ListOf kDepts = [](const CEIMCompany& c) -> std::shared_ptr<CEIMList> { return c.AllDeptList(); };
constexpr ListOf kTitles = [](const CEIMCompany& c) -> std::shared_ptr<CEIMList> { return c.TitleList(); };

// The entry with that id in the list of the company, under the company's object lock.
template <class T>
std::shared_ptr<T> inCompany(const std::shared_ptr<CEIMCompany>& company, ListOf list, const std::string& id)
{
    if (!company) return nullptr;
    return ns::synchronized(*company, [&] { return list(*company)->template searchAs<T>(id); });
}

// The first entry with that id in the list of the partner companies, in list order: each
// company searched under its own lock, which guards its lists, inside the partner store's.
template <class T>
std::shared_ptr<T> inPartners(CoreData& store, ListOf list, const std::string& id)
{
    std::shared_ptr<T> found;
    store.fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& partner : partners.unCorpList()) {
            if (partner && (found = inCompany<T>(partner, list, id))) return;
        }
    });
    return found;
}

}  // namespace

std::shared_ptr<CEIMunCompany> CoreData::unknownCompanyLocked(const std::string& cid)
{
    auto company = unknowCorpList_->searchAs<CEIMunCompany>(cid);
    if (company) return company;
    company = std::make_shared<CEIMunCompany>();
    company->setObjID(cid);
    company->publishDirectory();
    (void)unknowCorpList_->appendaKey(company, cid);
    return company;
}

std::shared_ptr<CEIMContact> CoreData::contactnamecreateNewIfNotExist(const std::string& jid,
                                                                       const std::optional<std::string>& name,
                                                                       bool createNewIfNotExist)
{
    const auto parts = splitJid(jid);
    if (jid.empty() || !parts) return nullptr;
    const std::string& uid = parts->uid;
    const std::string& cid = parts->cid;
    const auto company = locCorp();
    const bool own = company && cid == company->ObjID();

    // Outside the own company every partner company is searched for the user id, whatever
    // company the JID names.
    std::shared_ptr<CEIMContact> found = own ? inCompany<CEIMContact>(company, kContacts, uid)
                                             : inPartners<CEIMContact>(*this, kContacts, uid);
    if (found) return found;

    found = ns::synchronized(*strangerList_, [&] { return strangerList_->searchAs<CEIMContact>(uid); });
    if (!found && createNewIfNotExist) {
        if (own) {
            auto contact = newContact<CEIMLocContact>(uid, jid, name, company);
            found = ns::synchronized(*company, [&] { return holdIn(*company, contact); });
        } else {
            fetchUnCorp([&](KSUnCorp& partners) {
                for (const auto& partner : partners.unCorpList()) {
                    if (!partner || partner->ObjID() != cid) continue;
                    auto contact = newContact<CEIMunContact>(uid, jid, name, partner);
                    found = ns::synchronized(*partner, [&] { return holdIn(*partner, contact); });
                    return;
                }
            });
        }
        if (!found && !own) {
            ns::synchronized(*unknowCorpList_, [&] {
                const auto outside = unknownCompanyLocked(cid);
                auto contact = newContact<CEIMunContact>(uid, jid, name, outside);
                ns::synchronized(*outside, [&] {
                    found = holdIn(*outside, contact);
                    outside->setContactCount(outside->ContactList()->count());
                });
            });
        }
    }
    if (found) return found;
    return ns::synchronized(*strangerList_, [&] { return strangerList_->searchAs<CEIMContact>(jid); });
}

std::shared_ptr<CEIMContact> CoreData::contactnamecreateStrangerIfNotExist(const std::string& jid,
                                                                            const std::optional<std::string>& name,
                                                                            bool createStrangerIfNotExist)
{
    const auto parts = splitJid(jid);
    if (jid.empty() || !parts) return nullptr;
    const std::string& uid = parts->uid;
    const std::string& cid = parts->cid;
    const auto company = locCorp();

    if (company && cid == company->ObjID()) {
        std::shared_ptr<CEIMContact> stored;
        bool made = false;
        auto found = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMContact> {
            if (auto held = company->ContactList()->searchAs<CEIMContact>(uid)) return held;
            if (!createStrangerIfNotExist) return nullptr;
            // A colleague who left the company: stopped, offline, with the photo named after it.
            auto colleague = newContact<CEIMLocContact>(uid, jid, name, company);
            colleague->setAccount("");
            colleague->setStatus(kContactStatusStopped);
            colleague->setOnlineStatus(0);
            colleague->setPhotoName(jid + ".jpg");
            stored = holdIn(*company, colleague);
            made = stored == colleague;
            return stored;
        });
        if (made) (void)db().MU_Contact_InsertDatawithVersion(stored, userConfig()->orgVersion());
        return found;
    }

    const auto found = inPartners<CEIMContact>(*this, kContacts, uid);
    if (found || !createStrangerIfNotExist) return found;
    return createStrangercidname(uid, cid, name);
}

std::shared_ptr<CEIMContact> CoreData::createStrangercidname(const std::string& uid,
                                                             const std::optional<std::string>& cid,
                                                             const std::optional<std::string>& name)
{
    if (uid.empty()) return nullptr;
    const bool withCompany = cid && !cid->empty();
    return ns::synchronized(*strangerList_, [&]() -> std::shared_ptr<CEIMContact> {
        const auto joinCompany = [&](const std::shared_ptr<CEIMContact>& stranger) {
            ns::synchronized(*unknowCorpList_, [&] {
                const auto company = unknownCompanyLocked(*cid);
                stranger->setCompany(company);
                stranger->setJID(uid + "@" + *cid);
                ns::synchronized(*company, [&] {
                    (void)company->ContactList()->appendaKey(stranger, uid);
                    company->setContactCount(company->ContactList()->count());
                });
            });
        };
        auto stranger = strangerList_->searchAs<CEIMContact>(uid);
        if (stranger) {
            if (!stranger->Company().lock() && withCompany) joinCompany(stranger);
        } else {
            stranger = std::make_shared<CEIMStranger>();
            stranger->setObjID(uid);
            setOffline(*stranger);
            if (withCompany)
                joinCompany(stranger);
            else
                stranger->setJID(uid + "@" + kUnknownCompany);
            (void)strangerList_->appendaKey(stranger, uid);
        }
        if (name) stranger->setName(*name);
        return stranger;
    });
}

std::shared_ptr<CEIMContact> CoreData::createTemporaryContactname(const std::string& jid,
                                                                   const std::optional<std::string>& name)
{
    const auto parts = splitJid(jid);
    if (!parts) return nullptr;
    const std::string& uid = parts->uid;
    const std::string& cid = parts->cid;
    const auto company = locCorp();
    auto net = netCenter_ ? netCenter_ : NetCenter::sharedNetCenter();

    std::shared_ptr<CEIMContact> contact;
    if (company && cid == company->ObjID()) {
        auto colleague = newContact<CEIMLocContact>(uid, jid, name, company);
        setOffline(*colleague);
        contact = ns::synchronized(*company, [&] { return holdIn(*company, colleague); });
        // The answer completes the colleague in the tree (without a place in the order).
        auto request = std::make_shared<NetCmd_GetContactData>();
        request->setuserID(uid);
        request->setuserType(kSingleContactUserType);
        request->setcompanyOrder(kContactsNoCompanyOrder);
        (void)net->excuteCmd(request);
    } else {
        contact = createStrangercidname(uid, cid, name);
    }
    auto presence = std::make_shared<NetCmd_GetUsersPresence>();
    presence->setuidString(jid);
    (void)net->excuteCmd(presence);
    return contact;
}

// The own company first, then the partner companies in list order, then the strangers: the
// first holder of the id answers, whatever its kind.
std::shared_ptr<CEIMContact> CoreData::contactWithUID(const std::string& uid)
{
    auto found = inCompany<CEIMContact>(locCorp(), kContacts, uid);
    if (!found) found = inPartners<CEIMContact>(*this, kContacts, uid);
    if (!found) found = ns::synchronized(*strangerList_, [&] { return strangerList_->searchAs<CEIMContact>(uid); });
    return found;
}

std::shared_ptr<CEIMDept> CoreData::deptObj(const std::string& deptId)
{
    auto found = inCompany<CEIMDept>(locCorp(), kDepts, deptId);
    if (!found) found = inPartners<CEIMDept>(*this, kDepts, deptId);
    return found;
}

std::shared_ptr<CEIMTitle> CoreData::titleObj(const std::string& titleId)
{
    auto found = inCompany<CEIMTitle>(locCorp(), kTitles, titleId);
    if (!found) found = inPartners<CEIMTitle>(*this, kTitles, titleId);
    return found;
}

// The own company, else the first partner company with that id; the companies made up for
// strangers are not searched.
std::shared_ptr<CEIMCompany> CoreData::companyWithCID(const std::string& cid)
{
    if (auto company = locCorp(); company && company->ObjID() == cid) return company;
    std::shared_ptr<CEIMCompany> found;
    fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& partner : partners.unCorpList()) {
            if (partner && partner->ObjID() == cid) {
                found = partner;
                return;
            }
        }
    });
    return found;
}
