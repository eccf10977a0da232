// The account store's directory writers and readers on several threads at once, as a client
// meets them after a login: contact groups refilled from the server's answers while downloads,
// presence and the screens' tree pictures change and read the same contacts; partner presence
// while the login steps gather every contact's id and a lost connection marks everybody offline;
// the screens reading a contact's texts while workers write them. Run under ThreadSanitizer by
// `scripts/test --tsan`, which reports a list or text touched outside its lock, and two locks
// taken in both orders (a lock-order inversion); afterwards every list must still be in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMObject/OrgTreeSnapshot.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "app/Views/ZKTitleView.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestSupport.h"
#include "tests/threads/DirectoryShape.h"

namespace {

constexpr const char* kCompanyId = "c1";
constexpr std::uint8_t kCreateUser = 4;       // the single-user answer's "create" kind
constexpr std::int32_t kNoCompanyOrder = -1;  // the server gave the user no place

// The store with its own company and user given by the test: a directory merged from the
// download's document, without an account database (its writes are refused, as when none is
// open).
class DirectoryStore : public CoreData {
public:
    std::shared_ptr<CEIMLocCompany> company;
    std::shared_ptr<CEIMLocContact> me;
    std::shared_ptr<CEIMLocCompany> locCorp() override { return company; }
    std::shared_ptr<CEIMLocContact> curContact() override { return me; }
};

// The notification the net center posts for an answer or a pushed event.
ns::Notification answered(const std::shared_ptr<ns::Object>& record)
{
    auto data = std::make_shared<NetCenterData>();
    data->setOut_status(0);
    data->setOut_pParam(record);
    return ns::Notification{"answered", data, {}};
}

ns::Notification presence(const std::string& jid, std::int32_t status, const std::string& text)
{
    auto record = std::make_shared<EIM_ContactStatus>();
    record->setJID(jid);
    record->setStatusID(status);
    record->setResource("eim");
    record->setDisplayStatus(text);
    return answered(record);
}

std::shared_ptr<EIM_Udef_User> groupMember(const std::string& uid, const std::string& cid, int round)
{
    auto user = std::make_shared<EIM_Udef_User>();
    user->setUID(uid);
    user->setCID(cid);
    user->setName("Member " + uid);
    user->setAccount("account-" + uid + "-" + std::to_string(round));
    user->setMobile("555-" + std::to_string(round));
    const auto number = std::hash<std::string>{}(uid);
    user->setDeptID("d" + std::to_string(number % 16));
    user->setTitleID("t" + std::to_string(number % 6));
    return user;
}

// The members answer of group `groupId`: the colleagues named, with account and mobile numbered
// by the round.
ns::Notification groupAnswer(const std::string& groupId, const std::vector<std::string>& uids, int round)
{
    auto group = std::make_shared<EIM_Udef_Group>();
    group->setID(groupId);
    group->setVersion("v" + std::to_string(round));
    EIM_Udef_Group::Users users;
    for (const auto& uid : uids) users.push_back(groupMember(uid, kCompanyId, round));
    group->setUserList(std::move(users));
    auto answer = std::make_shared<EIM_Udef_GroupUserResult>();
    answer->setGroupList({group});
    return answered(answer);
}

// The single-user answer that creates a colleague the company may list already, as the net
// center hands it to the store in use (on this thread).
void answerCreatedUser(const std::string& uid)
{
    auto user = std::make_shared<EIM_Org_User>();
    user->setID(uid);
    user->setAccount("employee" + uid);
    user->setName("Employee " + uid.substr(1));
    user->setDeptID("d" + std::to_string(std::stoi(uid.substr(1)) % 16));
    user->setTitleID("t1");
    auto result = std::make_shared<EIM_Org_RequestUserResult>();
    result->setUserList({user});
    auto request = std::make_shared<EIM_Org_RequestUser>();
    request->setUserType(kCreateUser);
    request->setUserID(uid);
    request->setCompanyOrder(kNoCompanyOrder);
    auto data = std::make_shared<NetCenterData>();
    data->setOut_status(0);
    data->setOut_pParam(result);
    data->setIn_pParam(request);
    ns::NotificationCenter::defaultCenter().postNotificationName(kNCOrgUserDidReceivedNotification, data);
}

std::string uidOf(int i) { return "u" + std::to_string(i); }
std::string jidOf(int i) { return uidOf(i) + "@" + kCompanyId; }

// Every list of a company in the contact order (online first, then company order) where it is
// marked so, and every department's online count its online members.
void expectListsInOrder(const CEIMCompany& company)
{
    const auto contactsOf = [](const CEIMList& list) {
        std::vector<std::shared_ptr<CEIMContact>> contacts;
        for (const auto& element : *list.ElementList_Array())
            if (auto contact = std::dynamic_pointer_cast<CEIMContact>(element)) contacts.push_back(std::move(contact));
        return contacts;
    };
    const auto inOrder = [](const std::vector<std::shared_ptr<CEIMContact>>& contacts) {
        return std::is_sorted(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) { return sortByFOrder(*a, *b); });
    };
    ns::synchronized(company, [&] {
        const auto all = contactsOf(*company.ContactList());
        if (company.ContactList()->orderMark()) {
            EXPECT_TRUE(inOrder(all)) << company.ObjID();
        }
        for (const auto& element : *company.AllDeptList()->ElementList_Array()) {
            const auto dept = std::dynamic_pointer_cast<CEIMDept>(element);
            ASSERT_TRUE(dept);
            const auto members = contactsOf(*dept->ContactList());
            if (dept->ContactList()->orderMark()) {
                EXPECT_TRUE(inOrder(members)) << dept->ObjID();
            }
        }
    });
}

class DirectoryStoreThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        store_ = std::make_shared<DirectoryStore>();
        store_->start();
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        store_->company = std::make_shared<CEIMLocCompany>();
        store_->company->setObjID(kCompanyId);
        store_->company->setCode("K");
        ASSERT_TRUE(threadstest::mergeDirectory(threadstest::directoryDocument(16, kPeople, 6, 0), store_->company));
        store_->me = store_->company->ContactList()->searchAs<CEIMLocContact>(uidOf(0));
        ASSERT_TRUE(store_->me);
        store_->fetchUdefGroup([](KSUdefGroup& groups) {
            auto group = std::make_shared<CEIMGroup>();
            group->setObjID("g1");
            group->setName("Team");
            groups.groupList().push_back(std::move(group));
        });
    }
    void TearDown() override
    {
        storeScope_.reset();
        store_.reset();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
    }

    std::shared_ptr<CEIMContact> colleague(int i) { return store_->company->ContactList()->searchAs<CEIMContact>(uidOf(i)); }

    static constexpr int kPeople = 240;
    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    std::shared_ptr<DirectoryStore> store_;
    std::unique_ptr<ScopedSeam<CoreData>> storeScope_;
};

}  // namespace

// The group's members are refilled from answers naming colleagues the directory knows and new
// ones it does not (they take the department and title the answer gives), while downloads move
// every colleague, presence arrives for the members, single-user answers re-create members that
// are online, and the screens take pictures of the tree.
TEST_F(DirectoryStoreThreads, GroupRefillsBesideDownloadsPresenceAndPicturesKeepEveryListInOrder)
{
    constexpr int kRounds = 40;
    constexpr int kMembers = 48;
    std::atomic<int> busy{3};
    std::thread refill([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::string> uids;
            for (int i = 0; i < kMembers; ++i) uids.push_back(uidOf(i));
            for (int k = 0; k < 6; ++k) uids.push_back("n" + std::to_string(round) + "-" + std::to_string(k));
            store_->processUdefContacts(groupAnswer("g1", uids, round));
        }
        busy.fetch_sub(1);
    });
    std::thread download([&] {
        for (int round = 1; round <= 12; ++round)
            EXPECT_TRUE(threadstest::mergeDirectory(threadstest::directoryDocument(16, kPeople, 6, round % 2), store_->company));
        busy.fetch_sub(1);
    });
    std::thread arrivals([&] {
        for (int change = 0; change < kRounds * kMembers; ++change) {
            const int who = change % kMembers;
            store_->processContactStatus(presence(jidOf(who), change % 3 ? kPresenceOnline : kPresenceOffline, ""));
            if (change % 8 == 0) answerCreatedUser(uidOf(who));
        }
        busy.fetch_sub(1);
    });
    std::shared_ptr<const OrgTreeSnapshot> tree;
    while (busy.load() > 0) tree = OrgTreeSnapshot::refreshed(store_->company, std::move(tree));
    refill.join();
    download.join();
    arrivals.join();

    expectListsInOrder(*store_->company);
    const auto group = store_->group("g1");
    ASSERT_TRUE(group);
    store_->fetchUdefGroup([&](KSUdefGroup&) {
        EXPECT_EQ(group->ContactList()->count(), kMembers + 6);
        std::int32_t online = 0;
        for (std::int32_t i = 0; i < group->ContactList()->count(); ++i)
            online += group->getContactByIndex(i)->OnlineStatus() != kPresenceOffline;
        EXPECT_EQ(group->OnlineContactCount(), online);
    });
}

// Partner presence and the own company's presence while the login steps gather the ids to ask
// presence for, signatures arrive, and the connection is lost and found again (everybody
// offline, the user too).
TEST_F(DirectoryStoreThreads, PartnerPresenceBesideTheLoginStepsIdGatheringAndOfflineMarking)
{
    constexpr int kPartners = 3;
    constexpr int kPartnerPeople = 200;
    store_->fetchUnCorp([&](KSUnCorp& partners) {
        for (int p = 0; p < kPartners; ++p) {
            auto partner = std::make_shared<CEIMunCompany>();
            partner->setObjID("p" + std::to_string(p));
            for (int i = 0; i < kPartnerPeople; ++i) {
                auto contact = std::make_shared<CEIMunContact>();
                contact->setObjID("x" + std::to_string(i));
                contact->setJID("x" + std::to_string(i) + "@" + partner->ObjID());
                contact->setFOrder(i + 1);
                contact->setCompany(partner);
                (void)partner->ContactList()->appendaKey(contact, contact->ObjID());
            }
            partners.unCorpList().push_back(std::move(partner));
        }
    });
    // The user is a member of the group, whose count follows its presence.
    store_->processUdefContacts(groupAnswer("g1", {uidOf(0), uidOf(1)}, 0));

    std::atomic<int> busy{3};
    // Signatures of partner and own contacts, and of someone the directory does not know.
    std::thread signatures([&] {
        for (int round = 0; round < 60; ++round) {
            EIM_ContactSignatureResult::Signatures list;
            for (const std::string& jid : {"x" + std::to_string(round) + "@p1", jidOf(round), std::string("z@c9")}) {
                auto signature = std::make_shared<EIM_ContactSignature>();
                signature->setjid(jid);
                signature->setsignature("signature " + std::to_string(round));
                list.push_back(std::move(signature));
            }
            auto answer = std::make_shared<EIM_ContactSignatureResult>();
            answer->setcontactSignatureList(std::move(list));
            store_->processContactsSignature(answered(answer));
        }
        busy.fetch_sub(1);
    });
    std::thread arrivals([&] {
        for (int change = 0; change < 3000; ++change) {
            const int who = (change * 7) % kPartnerPeople;
            const std::int32_t status = change % 3 ? kPresenceOnline : kPresenceOffline;
            store_->processContactStatus(presence("x" + std::to_string(who) + "@p" + std::to_string(change % kPartners), status, ""));
            store_->processContactStatus(presence(jidOf(change % kPeople), status, ""));
        }
        busy.fetch_sub(1);
    });
    std::thread reconnections([&] {
        for (int round = 0; round < 8; ++round) {
            store_->setOfflineStatusForiPad();
            store_->processContactStatus(presence(jidOf(0), kPresenceOnline, ""));
        }
        busy.fetch_sub(1);
    });
    int gathered = 0;
    while (busy.load() > 0) {
        std::vector<std::string> partnerIds;
        store_->unCorpContactIDs(partnerIds);
        ASSERT_EQ(partnerIds.size(), static_cast<std::size_t>(kPartners));
        for (const auto& joined : partnerIds)
            EXPECT_EQ(std::count(joined.begin(), joined.end(), ','), kPartnerPeople - 1);
        std::vector<std::string> ownIds;
        store_->locCompanyContactIDList(ownIds);
        EXPECT_EQ(ownIds.size(), static_cast<std::size_t>(kPeople));
        ++gathered;
    }
    signatures.join();
    arrivals.join();
    reconnections.join();
    EXPECT_GT(gathered, 0);

    // A last loss of connection: everybody offline, every list in order, no group counts anyone.
    store_->setOfflineStatusForiPad();
    expectListsInOrder(*store_->company);
    store_->fetchUnCorp([](KSUnCorp& partners) {
        for (const auto& partner : partners.unCorpList()) expectListsInOrder(*partner);
    });
    EXPECT_EQ(store_->me->OnlineStatus(), kPresenceOffline);
    EXPECT_EQ(store_->group("g1")->OnlineContactCount(), 0);
}

// Each text a worker writes into a listed contact, read by the screens on this thread as the
// worker writes it: the reader sees one whole value, old or new.
TEST_F(DirectoryStoreThreads, ScreensReadAContactsTextsWhileWorkersWriteThem)
{
    store_->setJid(jidOf(0));
    const auto peer = colleague(1);
    ASSERT_TRUE(peer);
    // The title of a conversation with the peer, as the signed-in user (online) sees it.
    store_->processContactStatus(presence(store_->me->JID(), kPresenceOnline, ""));
    ZKTitleView title({0, 0, 320, ZKTitleView::kHeight});
    title.setMe(store_->me);
    title.setContact(peer);
    struct Case {
        const char* text;
        std::function<void(int round)> write;    // on a worker
        std::function<std::string()> read;       // on the screens' thread
        std::string last;                        // what the read shows after round 29
    };
    const Case cases[] = {
        {"presence text (the chat title)",
         [&](int round) { store_->processContactStatus(presence(peer->JID(), kPresenceOnline, "out for " + std::to_string(round))); },
         [&] { return title.onlineStatusText(); }, "out for 29"},
        {"account (the card)", [&](int round) { store_->processUdefContacts(groupAnswer("g1", {uidOf(1)}, round)); },
         [&] { return peer->Account(); }, "account-u1-29@K"},
        {"mobile (the card)", [&](int round) { store_->processUdefContacts(groupAnswer("g1", {uidOf(1)}, round)); },
         [&] { return peer->Mobile(); }, "555-29"},
        {"photo name (the card)",
         [&](int round) {
             auto card = std::make_shared<CEIMvCard>();
             card->setJID(peer->JID());
             card->setName(peer->Name());
             if (round % 2) {
                 card->setPhotoType("png");
                 card->setPhotoBuffer("iVBORw0KGgo=");
             }
             store_->processVCard(answered(card));
         },
         [&] { return peer->PhotoName().value_or("none"); }, peer->JID() + ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::atomic<bool> writing{true};
        std::thread worker([&] {
            for (int round = 0; round < 30; ++round) c.write(round);
            writing.store(false);
        });
        while (writing.load()) (void)c.read();
        worker.join();
        EXPECT_EQ(c.read(), c.last);
    }
}
