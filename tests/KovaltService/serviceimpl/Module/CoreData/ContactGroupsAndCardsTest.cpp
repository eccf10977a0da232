// Contact groups (download answers, re-reads from the database as the directory changes) and
// cards (contact photos kept as files, the user's own photo, company cards) over real files.
#include "tests/KovaltService/serviceimpl/Module/CoreData/DirectoryFixture.h"

#include <fstream>
#include <set>

#include "EIMObject/CEIMunContact.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "PubArith/KArith.h"

using dirtest::DirectoryTest;

namespace {

std::shared_ptr<CEIMGroup> storedGroup(const std::string& id, const std::string& version)
{
    auto g = std::make_shared<CEIMGroup>();
    g->setObjID(id);
    g->setName("Group " + id);
    g->setVersion(version);
    return g;
}

std::shared_ptr<EIM_Udef_User> udefUser(const std::string& uid, const std::string& cid)
{
    auto u = std::make_shared<EIM_Udef_User>();
    u->setUID(uid);
    u->setCID(cid);
    u->setAccount(uid);
    u->setName("Person " + uid);
    u->setMobile("555-" + uid);
    return u;
}

std::vector<std::string> memberIds(const CEIMGroup& g)
{
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < g.ContactList()->count(); ++i) ids.push_back(g.getContactByIndex(i)->JID());
    return ids;
}

// An account with the partner company p1 (people x and y) and two stored groups: "g1" (with a
// member version) holding u-d1 of the own company and x and y of p1, and "g2" without a
// version holding u-d2.
class ContactGroupsTest : public DirectoryTest {
public:
    ContactGroupsTest()
    {
        fillAccount_ = [](CMobileDB& db, const std::shared_ptr<CEIMLocCompany>& own) {
            setMUConfig(db, 4, "12");
            auto partner = std::make_shared<CEIMunCompany>();
            partner->setObjID("p1");
            partner->setName("Partner one");
            partner->setOrgVersion("3");
            ASSERT_TRUE(db.MU_unCompany_InitializeDatacompanyVer({partner}, std::string("12")));
            for (const char* uid : {"x", "y"}) {
                auto c = std::make_shared<CEIMunContact>();
                c->setObjID(uid);
                c->setName(uid);
                c->setJID(std::string(uid) + "@p1");
                c->setCompany(partner);
                partner->ContactList()->appendaKey(c, uid);
            }
            ASSERT_TRUE(db.MU_unContact_InsertData(partner));
            auto g1 = storedGroup("g1", "v1");
            auto g2 = storedGroup("g2", "");
            ASSERT_TRUE(db.MU_Group_InitializeDatagroupVer({g1, g2}, std::string("list-1")));
            g1->ContactList()->appendaKey(own->ContactList()->search("u-d1"), "u-d1");
            g1->ContactList()->appendaKey(partner->ContactList()->search("x"), "x");
            g1->ContactList()->appendaKey(partner->ContactList()->search("y"), "y");
            g1->setContactCount(3);
            g2->ContactList()->appendaKey(own->ContactList()->search("u-d2"), "u-d2");
            g2->setContactCount(1);
            ASSERT_TRUE(db.MU_GroupContact_InsertDatawithOtherInfo(g1, false));
            ASSERT_TRUE(db.MU_GroupContact_InsertDatawithOtherInfo(g2, false));
        };
    }

    std::shared_ptr<CEIMunCompany> partner()
    {
        std::shared_ptr<CEIMunCompany> found;
        store_->fetchUnCorp([&](KSUnCorp& s) {
            for (const auto& c : s.unCorpList())
                if (c->ObjID() == "p1") found = c;
        });
        return found;
    }
};

}  // namespace

TEST_F(ContactGroupsTest, LoadingTakesMembersFromTheDatabaseAndAGroupWithoutVersionIsAskedForAgain)
{
    const auto g1 = store_->group("g1");
    const auto g2 = store_->group("g2");
    ASSERT_TRUE(g1 && g2);
    EXPECT_EQ(memberIds(*g1), (std::vector<std::string>{"u-d1@c1", "x@p1", "y@p1"}));
    EXPECT_EQ(g1->LoadStatus(), kOrgLoadLoaded);
    EXPECT_TRUE(g1->LoadUser());
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadFailed);
    EXPECT_FALSE(g2->LoadUser());
    ASSERT_EQ(colleague("u-d1")->GroupList().size(), 1u);
    EXPECT_EQ(colleague("u-d1")->GroupList()[0].lock(), g1);

    // An unchanged version asks for the members still missing (g2 only) and reports success.
    post("NCUdefVersionDidReceivedNotification", 0, [] {
        auto v = std::make_shared<EIM_Udef_ListVersion>();
        v->setVersion("list-1");
        return v;
    }());
    const auto asked = commands<NetCmd_GetUdefUser>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->groupID(), "g2");
    EXPECT_EQ(store_->udefGroup()->loadStatus(), kOrgLoadLoaded);
    EXPECT_EQ(events_.count("beginLoadUdefGroupData g2"), 1u);
    EXPECT_EQ(events_.count("finishDownloadUdefGroupData 0"), 1u);

    // A new version asks for the list.
    markCommands();
    post("NCUdefVersionDidReceivedNotification", 0, [] {
        auto v = std::make_shared<EIM_Udef_ListVersion>();
        v->setVersion("list-2");
        return v;
    }());
    EXPECT_FALSE(commands<NetCmd_GetUdefList>().empty());
    EXPECT_EQ(store_->udefGroup()->loadStatus(), kOrgLoadLoading);
    EXPECT_EQ(events_.count("finishDownloadUdefGroupData 0"), 2u);
}

TEST_F(ContactGroupsTest, AMemberListedTwiceIsKeptOnceCountedOnlineOnceAndStored)
{
    colleague("u-d2")->setOnlineStatus(kPresenceOnline);
    auto answer = std::make_shared<EIM_Udef_GroupUserResult>();
    auto group = std::make_shared<EIM_Udef_Group>();
    group->setID("g2");
    group->setVersion("v7");
    group->setUserList({udefUser("u-d2", "c1"), udefUser("u-d2", "c1")});
    answer->setGroupList({group});
    post("NCUdefUserDidReceivedNotification", 0, answer, EIM_StringRecord::make("g2"));

    const auto g2 = store_->group("g2");
    EXPECT_EQ(memberIds(*g2), std::vector<std::string>{"u-d2@c1"});
    EXPECT_EQ(g2->ContactCount(), 1);
    EXPECT_EQ(g2->OnlineContactCount(), 1);
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadLoaded);
    EXPECT_EQ(g2->Version(), "v7");
    EXPECT_EQ(colleague("u-d2")->Account(), "u-d2");
    EXPECT_EQ(colleague("u-d2")->Mobile(), "555-u-d2");
    EXPECT_EQ(scalar("select count(*) from MU_GroupContact where GroupID = 'g2'"), std::optional<std::string>("1"));
    EXPECT_EQ(events_.count("finishDownloadUdefGroupContacts 0 g2"), 1u);
    EXPECT_EQ(commands<NetCmd_GetUsersPresence>().size(), 1u);

    // A failed answer marks the group asked for and reports the status; its members stay.
    post("NCUdefUserDidReceivedNotification", 2, nullptr, EIM_StringRecord::make("g2"));
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadFailed);
    EXPECT_EQ(g2->ContactList()->count(), 1);
    EXPECT_EQ(events_.count("finishDownloadUdefGroupContacts 2 g2"), 1u);
}

TEST_F(ContactGroupsTest, AReReadFollowsAPartnerChangeAndLeavesStoppedColleaguesOut)
{
    const auto g1 = store_->group("g1");
    // A fresh partner download no longer lists y.
    partner()->ContactList()->removeObjectByKey("y");
    store_->reloadUdefGroupContactFromDatabase(std::string("p1"));
    EXPECT_EQ(memberIds(*g1), (std::vector<std::string>{"u-d1@c1", "x@p1"}));
    EXPECT_EQ(g1->ContactCount(), 2);
    EXPECT_EQ(events_.count("didUpdateUdefGroupList"), 1u);

    colleague("u-d1")->setStatus(kContactStatusStopped);
    store_->reloadUdefGroupContactFromDatabase(std::nullopt);
    EXPECT_EQ(memberIds(*g1), std::vector<std::string>{"x@p1"});

    // A group whose members are not loaded is left alone.
    EXPECT_EQ(memberIds(*store_->group("g2")), std::vector<std::string>{"u-d2@c1"});
}

// ---- cards ----

namespace {

std::shared_ptr<CEIMvCard> card(const std::string& jid, const std::string& type, const std::string& photo)
{
    auto k = std::make_shared<CEIMvCard>();
    k->setJID(jid);
    k->setName("Name of " + jid);
    k->setGender("f");
    k->setMobile("123");
    k->setPhotoType(type);
    k->setPhotoBuffer(photo.empty() ? std::string() : KArith::base64Encoding(std::string_view(photo)));
    return k;
}

std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

using CardsTest = DirectoryTest;

TEST_F(CardsTest, APhotoIsWrittenFoundAgainAndRemovedWhenACardComesWithoutOne)
{
    const auto folder = KSUserPhotoDirectory(kAlice);
    post(kNCVCardLocDidReceivedNotification, 0, card("u-d1@c1", "jpg", "JPEGDATA"));
    EXPECT_EQ(contentOf(folder / "u-d1@c1.jpg"), "JPEGDATA");
    EXPECT_EQ(colleague("u-d1")->PhotoName(), std::optional<std::string>("u-d1@c1.jpg"));
    EXPECT_EQ(colleague("u-d1")->Mobile(), "123");
    EXPECT_EQ(colleague("u-d1")->Account(), "u-d1@code");  // the directory's account wins
    EXPECT_EQ(events_.count("finishLoadVCard u-d1@c1 0"), 1u);
    EXPECT_TRUE(store_->isVCardExist("u-d1@c1"));
    const auto stored = store_->loadVCard("u-d1@c1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->PhotoFilePath(), "u-d1@c1.jpg");
    EXPECT_TRUE(commands<NetCmd_GetVCard>().empty());

    writeFile(folder / "u-d1@c1.jpeg", "older");
    post(kNCVCardLocDidReceivedNotification, 0, card("u-d1@c1", "", ""));
    EXPECT_FALSE(std::filesystem::exists(folder / "u-d1@c1.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "u-d1@c1.jpeg"));
    EXPECT_EQ(colleague("u-d1")->PhotoName(), std::nullopt);

    // A failed answer reports its status and keeps nothing.
    post(kNCVCardUnDidReceivedNotification, 3, nullptr);
    EXPECT_EQ(events_.count("finishLoadVCard nil 3"), 1u);
}

TEST_F(CardsTest, ACardWithoutGenderDoesNotCountAndIsAskedForByTheRightRequest)
{
    auto partial = card("x@p1", "", "");
    partial->setGender("");
    ASSERT_TRUE(db().MU_vCard_InsertData(partial));
    EXPECT_FALSE(store_->isVCardExist("x@p1"));
    EXPECT_EQ(store_->loadVCard("x@p1"), nullptr);
    EXPECT_EQ(store_->loadVCard("u-d2@c1"), nullptr);
    ASSERT_EQ(commands<NetCmd_GetUnVCard>().size(), 1u);
    EXPECT_EQ(commands<NetCmd_GetUnVCard>()[0]->jid(), "x@p1");
    ASSERT_EQ(commands<NetCmd_GetVCard>().size(), 1u);
    EXPECT_EQ(commands<NetCmd_GetVCard>()[0]->jid(), "u-d2@c1");
}

TEST_F(CardsTest, HostileJidsAndPhotoTypesWriteNothingOutsideThePhotoFolder)
{
    struct Case {
        const char* jid;
        const char* type;
    };
    const Case cases[] = {
        {"../x", "jpg"}, {"a/b", "jpg"}, {"u-d2@c1", "jpg/../../y"}, {"", "jpg"}, {"..", "png"}, {"u-d2@c1", "p\ng"},
    };
    const auto files = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && path.find("MsgRecords") == std::string::npos &&
                path.find("KovaltSys") == std::string::npos)
                found.insert(path);
        }
        return found;
    };
    const auto before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jid) + " / " + c.type);
        post(kNCVCardUnDidReceivedNotification, 0, card(c.jid, c.type, "DATA"));
        EXPECT_EQ(files(), before);
        if (const auto stored = store_->loadVCardFromDatabase(c.jid)) {
            EXPECT_EQ(stored->PhotoFilePath(), "");
        }
    }
}

TEST_F(CardsTest, TheOwnPhotoIsUploadedKeptOnlyOnSuccessAndDeleted)
{
    const auto folder = KSUserPhotoDirectory(kAlice);
    const auto upload = root_.path() / "prepared" / "mine.png";
    writeFile(upload, "PNGDATA");
    store_->updateVCardPhotophotoPath("mine.png", upload.string());
    const auto sent = commands<NetCmd_UpdateUserVCardPhoto>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->binvalValue(), KArith::base64Encoding(std::string_view("PNGDATA")));
    EXPECT_EQ(sent[0]->type(), "png");

    post(kNCVCardUpdateNotification, 0, nullptr, EIM_StringRecord::make(upload.string()));
    EXPECT_EQ(contentOf(folder / "mine.png"), "PNGDATA");
    EXPECT_FALSE(std::filesystem::exists(upload));
    EXPECT_EQ(store_->curContact()->PhotoName(), std::optional<std::string>("mine.png"));
    EXPECT_EQ(events_.count("finishUpdateMyPhoto YES mine.png"), 1u);

    // A refused upload deletes only the new file.
    const auto refused = root_.path() / "prepared" / "other.png";
    writeFile(refused, "OTHER");
    post(kNCVCardUpdateNotification, 1, nullptr, EIM_StringRecord::make(refused.string()));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_EQ(contentOf(folder / "mine.png"), "PNGDATA");
    EXPECT_EQ(events_.count("finishUpdateMyPhoto NO mine.png"), 1u);

    markCommands();
    store_->deleteVCardPhoto();
    EXPECT_EQ(commands<NetCmd_DeleteVCardPhoto>().size(), 1u);
    post(kNCVCardDeleteNotification, 0, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder / "mine.png"));
    EXPECT_EQ(store_->curContact()->PhotoName(), std::nullopt);
    EXPECT_EQ(events_.count("finishDeleteMyPhoto YES nil"), 1u);

    // Without a photo there is nothing to ask the server.
    markCommands();
    store_->deleteVCardPhoto();
    EXPECT_TRUE(commands<NetCmd_DeleteVCardPhoto>().empty());
    EXPECT_EQ(events_.count("finishDeleteMyPhoto YES nil"), 2u);
}

TEST_F(CardsTest, CompanyCardsAreStoredAndAnsweredFromMemoryOnceReceived)
{
    auto received = std::make_shared<CEIMLocCompany>();
    received->setObjID("c1");
    received->setName("Acme");
    received->CorpAddr()->setAddr_Street("1 Main St");
    received->CorpResource()->setSmsRes(40);
    post(kNCLocCorpInfoNotification, 0, received);
    EXPECT_EQ(company()->Name(), "Acme");
    EXPECT_EQ(company()->CorpAddr()->Addr_Street(), "1 Main St");
    EXPECT_EQ(company()->CorpResource()->SmsRes(), 40);
    EXPECT_EQ(scalar("select FullName from MU_Company where CompanyID = 'c1'"), std::optional<std::string>("Acme"));
    markCommands();
    EXPECT_EQ(store_->loadCorpInfo(), 1);
    EXPECT_TRUE(commands<NetCmd_GetCompanyInfo>().empty());
    EXPECT_EQ(events_.count("finishLoadCompanyInfo Acme 0"), 2u);

    // A company known only through strangers takes its card too.
    auto stranger = std::make_shared<CEIMunCompany>();
    stranger->setObjID("p9");
    stranger->setName("p9");
    store_->unknowCorpList()->appendaKey(stranger, "p9");
    auto partnerCard = std::make_shared<CEIMunCompany>();
    partnerCard->setObjID("p9");
    partnerCard->setName("Nine");
    partnerCard->setCode("N9");
    post(kNCUnCorpInfoNotification, 0, partnerCard);
    EXPECT_EQ(stranger->Name(), "Nine");
    EXPECT_EQ(stranger->Code(), "N9");
    EXPECT_EQ(store_->loadUnCorpInfo("p9"), 1);
    EXPECT_TRUE(commands<NetCmd_GetUnCompanyInfo>().empty());
    EXPECT_EQ(events_.count("finishLoadUnCompanyInfo Nine 0"), 2u);
}
