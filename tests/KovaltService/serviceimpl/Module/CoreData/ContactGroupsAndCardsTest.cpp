// Contact groups (download answers, re-reads from the database as the directory changes) and
// cards (contact photos kept as files, the user's own photo, company cards), through the engine
// and the loopback IM server, on the store over real files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "EIMObject/CEIMunContact.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "PubArith/KArith.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

// Canned answers for the loopback server. The same refusal reaches the delegate in two forms: as
// status 1 when a card was asked for, and as NO when a photo was uploaded.
const std::string kResult = "<iq type='result' id='{id}'/>";
const std::string kRefused = "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>";

// Gives a group without members or a contact count. The caller fills both before storing the
// members. An empty version is a case of its own: such a group is read back as not loaded.
std::shared_ptr<CEIMGroup> storedContactGroup(const std::string& id, const std::string& version)
{
    auto g = std::make_shared<CEIMGroup>();
    g->setObjID(id);
    g->setName("Group " + id);
    g->setVersion(version);
    return g;
}

// Builds one person as a download answer lists them, with user id and company id apart. For "u-d2"
// in kMyCompany the group ends up with the member "u-d2@company1". The account and the "555-"
// mobile let a test see that the answer's fields reach the colleague.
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

// Returns the JIDs in list order and keeps repeats, so comparing with a vector checks order,
// duplicates and missing members at once.
std::vector<std::string> memberIds(const CEIMGroup& g)
{
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < g.ContactList()->count(); ++i) ids.push_back(g.getContactByIndex(i)->JID());
    return ids;
}

// An account with the partner company p1 (people x and y, partner version "12") and two stored
// groups: "g1" (with a member version) holding u-d1 of the own company and x and y of p1, and
// "g2" without a version holding u-d2.
class ContactGroupsTest : public OnlineStoreTest {
protected:
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the account would be opened on a half-built fixture.
        if (HasFatalFailure()) return;
        // This callback fills the database with what loading the account is then expected to find,
        // so the groups come from stored rows and not from a download.
        openAccount([](CMobileDB& db, const std::shared_ptr<CEIMLocCompany>& own) {
            StoreTest::setMUConfig(db, 4, "12");
            auto partner = std::make_shared<CEIMunCompany>();
            partner->setObjID("p1");
            partner->setName("Partner one");
            partner->setOrgVersion("3");
            // This "12" is the partner list version, while "3" above is the version of p1 itself.
            // The last test of this fixture answers with 13 and 4, so that both count as changed.
            ASSERT_TRUE(db.MU_unCompany_InitializeDatacompanyVer({partner}, std::string("12")));
            for (const char* uid : {"x", "y"}) {
                auto c = std::make_shared<CEIMunContact>();
                c->setObjID(uid);
                c->setName(uid);
                c->setJID(std::string(uid) + "@p1");
                c->setCompany(partner);
                // The key is the bare user id, not the JID. The searches for "x" and "y" below
                // depend on that.
                partner->ContactList()->appendaKey(c, uid);
            }
            ASSERT_TRUE(db.MU_unContact_InsertData(partner));
            auto g1 = storedContactGroup("g1", "v1");
            auto g2 = storedContactGroup("g2", "");
            // Stores the group rows together with the list version "list-1". A later notification
            // naming "list-1" therefore means that nothing changed.
            ASSERT_TRUE(db.MU_Group_InitializeDatagroupVer({g1, g2}, std::string("list-1")));
            g1->ContactList()->appendaKey(own->ContactList()->search("u-d1"), "u-d1");
            g1->ContactList()->appendaKey(partner->ContactList()->search("x"), "x");
            g1->ContactList()->appendaKey(partner->ContactList()->search("y"), "y");
            // The count is set by hand and has to match the number of members appended above:
            // three for g1, one for g2.
            g1->setContactCount(3);
            g2->ContactList()->appendaKey(own->ContactList()->search("u-d2"), "u-d2");
            g2->setContactCount(1);
            ASSERT_TRUE(db.MU_GroupContact_InsertDatawithOtherInfo(g1, false));
            ASSERT_TRUE(db.MU_GroupContact_InsertDatawithOtherInfo(g2, false));
        });
        // Leaves out the commands sent while the account was opened, so that the tests count just
        // what their own steps cause.
        markCommands();
    }
};

// Covers the path from stored rows to loaded groups, then the two outcomes of a version
// notification: the stored list version and a new one.
TEST_F(ContactGroupsTest, LoadingTakesMembersFromTheDatabaseAndAGroupWithoutVersionIsAskedForAgain)
{
    const auto g1 = store_->group("g1");
    const auto g2 = store_->group("g2");
    ASSERT_TRUE(g1 && g2);
    EXPECT_EQ(memberIds(*g1), (std::vector<std::string>{"u-d1@company1", "x@p1", "y@p1"}));
    // g1 has the member version "v1" and counts as loaded. g2 has an empty one and is marked
    // failed although its member u-d2 is stored, which is why it is asked for again below.
    EXPECT_EQ(g1->LoadStatus(), kOrgLoadLoaded);
    EXPECT_TRUE(g1->LoadUser());
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadFailed);
    EXPECT_FALSE(g2->LoadUser());
    // The link also runs from person to group. It is a weak reference, so it has to be locked
    // before it can be compared.
    ASSERT_EQ(colleague("u-d1")->GroupList().size(), 1u);
    EXPECT_EQ(colleague("u-d1")->GroupList()[0].lock(), g1);

    // The net center posts no contact-group answers, so these come as the notifications alone.
    // An unchanged version asks for the members still missing (g2 only) and reports success.
    auto version = [](const std::string& v) {
        auto record = std::make_shared<EIM_Udef_ListVersion>();
        record->setVersion(v);
        return record;
    };
    post("NCUdefVersionDidReceivedNotification", 0, nullptr, version("list-1"));
    const auto asked = commands<NetCmd_GetUdefUser>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->groupID(), "g2");
    EXPECT_EQ(store_->udefGroup()->loadStatus(), kOrgLoadLoaded);
    EXPECT_EQ(delegate_.count("beginLoadUdefGroupData g2"), 1u);
    EXPECT_EQ(delegate_.count("finishDownloadUdefGroupData 0"), 1u);

    // A new version asks for the list.
    markCommands();
    // "list-2" differs from the stored "list-1", so the list itself is requested and the status
    // goes to loading.
    post("NCUdefVersionDidReceivedNotification", 0, nullptr, version("list-2"));
    EXPECT_FALSE(commands<NetCmd_GetUdefList>().empty());
    EXPECT_EQ(store_->udefGroup()->loadStatus(), kOrgLoadLoading);
    // The count goes on from the first notification: one report for "list-1" and one for "list-2".
    // The second comes while the new list is still loading.
    EXPECT_EQ(delegate_.count("finishDownloadUdefGroupData 0"), 2u);
}

// Sends the member u-d2, already stored in g2, twice in one answer and checks the list, the
// counters, the database row and the presence request.
TEST_F(ContactGroupsTest, AMemberListedTwiceIsKeptOnceCountedOnlineOnceAndStored)
{
    // Set before the answer arrives, so that the online count has someone to count. Counting the
    // repeated entry as well would give 2.
    colleague("u-d2")->setOnlineStatus(kPresenceOnline);
    auto answer = std::make_shared<EIM_Udef_GroupUserResult>();
    auto group = std::make_shared<EIM_Udef_Group>();
    group->setID("g2");
    group->setVersion("v7");
    group->setUserList({udefUser("u-d2", kMyCompany), udefUser("u-d2", kMyCompany)});
    answer->setGroupList({group});
    // The string record names the group the answer belongs to. The failed answer further down has
    // no body, so there it is the sole link to g2.
    post("NCUdefUserDidReceivedNotification", 0, EIM_StringRecord::make("g2"), answer);

    const auto g2 = store_->group("g2");
    EXPECT_EQ(memberIds(*g2), std::vector<std::string>{"u-d2@company1"});
    EXPECT_EQ(g2->ContactCount(), 1);
    EXPECT_EQ(g2->OnlineContactCount(), 1);
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadLoaded);
    EXPECT_EQ(g2->Version(), "v7");
    EXPECT_EQ(colleague("u-d2")->Account(), "u-d2");
    EXPECT_EQ(colleague("u-d2")->Mobile(), "555-u-d2");
    // Reads the table directly, because a correct list in memory would not show a second row for
    // the same member.
    EXPECT_EQ(scalar("select count(*) from MU_GroupContact where GroupID = 'g2'"), std::optional<std::string>("1"));
    EXPECT_EQ(delegate_.count("finishDownloadUdefGroupContacts 0 g2"), 1u);
    // The members' presence is asked for.
    const auto presence = commands<NetCmd_GetUsersPresence>();
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_NE(presence[0]->uidString().find("u-d2@company1"), std::string::npos);

    // A failed answer marks the group asked for and reports the status; its members stay.
    post("NCUdefUserDidReceivedNotification", 2, EIM_StringRecord::make("g2"), nullptr);
    EXPECT_EQ(g2->LoadStatus(), kOrgLoadFailed);
    EXPECT_EQ(g2->ContactList()->count(), 1);
    EXPECT_EQ(delegate_.count("finishDownloadUdefGroupContacts 2 g2"), 1u);
}

// Takes two people out of g1 in different ways: a pushed change in the own company, then a partner
// directory that is read anew.
TEST_F(ContactGroupsTest, AStoppedColleagueAndAPartnerContactNoLongerListedLeaveTheGroups)
{
    // The pointer is taken once and used to the end, so the checks also require that reading the
    // groups again updates this same object.
    const auto g1 = store_->group("g1");
    // The server stops u-d1: the group loses it at once.
    ASSERT_TRUE(pushSync("<dept type='update' ver='8'><user action='stop' id='u-d1'>1</user></dept>"));
    EXPECT_EQ(memberIds(*g1), (std::vector<std::string>{"x@p1", "y@p1"}));
    EXPECT_EQ(delegate_.count("didUpdateUdefGroupList"), 1u);

    // A new partner version whose directory of p1 no longer lists y: the groups are read again
    // from the database, without y and without the stopped colleague.
    const std::string result = "<iq type='result' id='{id}'><query xmlns='tavor:un:list'>";
    // The answers lead from one request to the next. List version 13 differs from the stored 12,
    // so the list is fetched; it gives p1 version 4 against the stored 3, so the directory of p1
    // is fetched, and that names x alone.
    answer({{"org-ver", result + "<list ver='13'/></query></iq>"},
            {"org-list", result + "<c id='p1' code='P1' name='Partner one' num='1' ver='4'/><list ver='13'/></query></iq>"},
            {"company id='p1'", "<iq type='result' id='{id}'><query xmlns='tavor:un:org:buddy'><company id='p1' "
                                "ver='4'><us><u i='x' a='x' n='X'/></us></company></query></iq>"}});
    // Remembers how many user notifications were already heard. Waiting for one more makes sure
    // the checks run after this reload and not on an earlier notification.
    const std::size_t users = heard_->named(kNCUnionUserDidReceivedNotification).size();
    store_->reloadUnCorp();
    ASSERT_TRUE(handled(kNCUnionUserDidReceivedNotification, users + 1));
    EXPECT_EQ(memberIds(*g1), std::vector<std::string>{"x@p1"});
    EXPECT_EQ(g1->ContactCount(), 1);
    // One update for the stopped colleague and one for the groups being read again.
    EXPECT_EQ(delegate_.count("didUpdateUdefGroupList"), 2u);
    // A group whose members are not loaded is left alone.
    EXPECT_EQ(memberIds(*store_->group("g2")), std::vector<std::string>{"u-d2@company1"});
}

// ---- cards ----

// A card answer of the own company's directory for `jid`, with a photo when `photo` is given.
std::string ownCard(const std::string& jid, const std::string& mediaType, const std::string& photo)
{
    std::string out = "<iq type='result' id='{id}' from='" + jid + "'><vCard xmlns='vcard-temp'><FN>Name of " +
                      jid + "</FN><GENDER>1</GENDER><TEL><CELL/><NUMBER>123</NUMBER></TEL>";
    // Without a photo the PHOTO element is left out altogether, not sent empty. That is the answer
    // which makes the store remove the photo files.
    if (!photo.empty())
        out += "<PHOTO><TYPE>" + mediaType + "</TYPE><BINVAL>" + KArith::base64Encoding(std::string_view(photo)) +
               "</BINVAL></PHOTO>";
    return out + "</vCard></iq>";
}

// The same for a contact outside the own company.
std::string otherCard(const std::string& jid, const std::string& photo)
{
    // Here the person is named by an id element inside the query, while the own company's card
    // names them in the "from" attribute.
    return "<iq type='result' id='{id}'><query xmlns='tavor:un:info:card'><id>" + jid +
           "</id><FN>Someone</FN><GENDER>1</GENDER><PHOTO><TYPE>image/jpeg</TYPE><BINVAL>" +
           KArith::base64Encoding(std::string_view(photo)) + "</BINVAL></PHOTO></query></iq>";
}

// Builds a card record directly, for tests that skip the server. The photo buffer holds base64
// text, not raw bytes. The gender is filled in because a card without one does not count as
// existing.
std::shared_ptr<CEIMvCard> card(const std::string& jid, const std::string& type, const std::string& photo)
{
    auto k = std::make_shared<CEIMvCard>();
    k->setJID(jid);
    k->setName("Name of " + jid);
    k->setGender("f");
    k->setPhotoType(type);
    k->setPhotoBuffer(KArith::base64Encoding(std::string_view(photo)));
    return k;
}

// A file that is missing or cannot be opened gives an empty string, so a comparison with real
// content also proves that the file exists. Binary mode keeps the bytes unchanged.
std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// Opens the account with the fixture's own data; tests that need a partner's card, a stranger or a
// photo file add it themselves.
class CardsTest : public OnlineStoreTest {
protected:
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        if (HasFatalFailure()) return;
        openAccount();
    }
};

TEST_F(CardsTest, APhotoIsWrittenFoundAgainAndRemovedWhenACardComesWithoutOne)
{
    const auto folder = KSUserPhotoDirectory(kMe);
    const std::string jid = "u-d1@company1";
    answer({{"vcard-temp", ownCard(jid, "image/jpeg", "JPEGDATA")}});
    // The first call returns null because no card is stored yet. The card comes with the
    // notification, so the checks below have to wait for it.
    ASSERT_TRUE(handledAfter(kNCVCardLocDidReceivedNotification, [&] { EXPECT_EQ(store_->loadVCard(jid), nullptr); }));
    EXPECT_EQ(contentOf(folder / (jid + ".jpeg")), "JPEGDATA");
    EXPECT_EQ(colleague("u-d1")->PhotoName(), std::optional<std::string>(jid + ".jpeg"));
    EXPECT_EQ(colleague("u-d1")->Mobile(), "123");
    EXPECT_EQ(colleague("u-d1")->Account(), "u-d1@code");  // the directory's account wins
    EXPECT_EQ(delegate_.count("finishLoadVCard " + jid + " 0"), 1u);

    // Found again: no second request.
    EXPECT_TRUE(store_->isVCardExist(jid));
    const auto stored = store_->loadVCard(jid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->PhotoFilePath(), jid + ".jpeg");
    // Still the one request from the first load, so the second load was answered from what is
    // stored.
    EXPECT_EQ(sent("vcard-temp").size(), 1u);

    // A card without a photo removes the ".jpg" and ".jpeg" files of that JID.
    writeFile(folder / (jid + ".jpg"), "older");
    answer({{"vcard-temp", ownCard(jid, "", "")}});
    // updateVCard asks the server even though a card is stored, where loadVCard would return the
    // stored one.
    ASSERT_TRUE(handledAfter(kNCVCardLocDidReceivedNotification, [&] { store_->updateVCard(jid); }));
    EXPECT_FALSE(std::filesystem::exists(folder / (jid + ".jpg")));
    EXPECT_FALSE(std::filesystem::exists(folder / (jid + ".jpeg")));
    EXPECT_EQ(colleague("u-d1")->PhotoName(), std::nullopt);

    // A refused request reports its status and keeps nothing.
    answer({{"vcard-temp", kRefused}});
    ASSERT_TRUE(handledAfter(kNCVCardLocDidReceivedNotification, [&] { store_->updateVCard(jid); }));
    EXPECT_EQ(delegate_.count("finishLoadVCard nil 1"), 1u);
    // The refusal leaves the card stored by the earlier answer in place.
    EXPECT_TRUE(store_->isVCardExist(jid));
}

TEST_F(CardsTest, ACardWithoutGenderDoesNotCountAndIsAskedForByTheRightRequest)
{
    auto partial = card("x@p1", "", "");
    // The empty gender is the one thing that makes this stored card incomplete.
    partial->setGender("");
    ASSERT_TRUE(parts_.db().MU_vCard_InsertData(partial));
    EXPECT_FALSE(store_->isVCardExist("x@p1"));
    // Both kinds of request are refused, so each load ends with a notification and neither stores
    // a card that could hide a wrong request.
    answer({{"vcard-temp", kRefused}, {"tavor:un:info:card", kRefused}});
    ASSERT_TRUE(handledAfter(kNCVCardUnDidReceivedNotification, [&] { EXPECT_EQ(store_->loadVCard("x@p1"), nullptr); }));
    ASSERT_TRUE(handledAfter(kNCVCardLocDidReceivedNotification, [&] { EXPECT_EQ(store_->loadVCard("u-d2@company1"), nullptr); }));
    // The company part of the JID chooses the request: "x@p1" goes to the partner card query with
    // the JID in the body, "u-d2@company1" to the vCard request with the JID in its "to"
    // attribute.
    ASSERT_EQ(sent("tavor:un:info:card").size(), 1u);
    EXPECT_TRUE(sent("tavor:un:info:card")[0].contains("<id>x@p1</id>"));
    ASSERT_EQ(sent("vcard-temp").size(), 1u);
    EXPECT_EQ(sent("vcard-temp")[0].attribute("to"), "u-d2@company1");
}

// Tries JIDs and photo types that cannot serve as plain file names and compares the files on disk
// before and after each one.
TEST_F(CardsTest, HostileJidsAndPhotoTypesWriteNothingOutsideThePhotoFolder)
{
    struct Case {
        const char* jid;
        const char* type;  // nullptr: the card comes from the server, whose engine allows only
                           // plain photo types; otherwise the answer is handed over as it stands
    };
    const Case cases[] = {
        {"../x", nullptr}, {"a/b", nullptr}, {"..", nullptr},
        {"", "jpg"},  // no request can ask for it
        {"u-d2@company1", "jpg/../../y"}, {"u-d2@company1", "p\ng"},
    };
    // Collects the paths of the regular files under the test root. Paths containing "MsgRecords"
    // or "KovaltSys" are left out, so changes there do not count as a difference.
    const auto files = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(parts_.root_.path())) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && path.find("MsgRecords") == std::string::npos &&
                path.find("KovaltSys") == std::string::npos)
                found.insert(path);
        }
        return found;
    };
    // Taken once for the whole loop: no case may add or remove a file, so the same set holds for
    // each of them.
    const auto before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jid) + " / " + (c.type ? c.type : "from the server"));
        if (c.type == nullptr) {
            answer({{"tavor:un:info:card", otherCard(c.jid, "DATA")}});
            ASSERT_TRUE(handledAfter(kNCVCardUnDidReceivedNotification, [&] { store_->updateVCard(c.jid); }));
            // Status 0 means that the card itself is accepted; it is the photo that gets no file.
            EXPECT_EQ(delegate_.count(std::string("finishLoadVCard ") + c.jid + " 0"), 1u);
        } else {
            post(kNCVCardUnDidReceivedNotification, 0, nullptr, card(c.jid, c.type, "DATA"));
        }
        EXPECT_EQ(files(), before);
        // The card may or may not have been stored. If it was, it must not name a photo file,
        // since none was written.
        if (const auto stored = store_->loadVCardFromDatabase(c.jid)) {
            EXPECT_EQ(stored->PhotoFilePath(), "");
        }
    }
}

TEST_F(CardsTest, TheOwnPhotoIsUploadedKeptOnlyOnSuccessAndDeleted)
{
    const auto folder = KSUserPhotoDirectory(kMe);
    // The picture starts in a folder of its own, away from the photo folder, so the test can tell
    // the prepared file from the kept one.
    const auto upload = parts_.root_.path() / "prepared" / "mine.png";
    writeFile(upload, "PNGDATA");
    // The two keys tell the requests apart: an upload carries a PHOTO element with a TYPE inside,
    // a deletion an empty PHOTO element.
    answer({{"<PHOTO><TYPE>", kResult}, {"<PHOTO/>", kResult}});
    ASSERT_TRUE(handledAfter(kNCVCardUpdateNotification,
                             [&] { store_->updateVCardPhotophotoPath("png", upload.string()); }));
    ASSERT_EQ(sent("<PHOTO><TYPE>").size(), 1u);
    EXPECT_EQ(sent("<PHOTO><TYPE>")[0].childText("BINVAL"), KArith::base64Encoding(std::string_view("PNGDATA")));
    EXPECT_EQ(sent("<PHOTO><TYPE>")[0].childText("TYPE"), "image/png");
    EXPECT_EQ(contentOf(folder / "mine.png"), "PNGDATA");
    // After a successful upload the picture has moved: it is in the photo folder under its own
    // file name, and the prepared file is gone.
    EXPECT_FALSE(std::filesystem::exists(upload));
    EXPECT_EQ(store_->curContact()->PhotoName(), std::optional<std::string>("mine.png"));
    EXPECT_EQ(delegate_.count("finishUpdateMyPhoto YES mine.png"), 1u);

    // A refused upload deletes only the new file.
    const auto refused = parts_.root_.path() / "prepared" / "other.png";
    writeFile(refused, "OTHER");
    answer({{"<PHOTO><TYPE>", kRefused}, {"<PHOTO/>", kResult}});
    ASSERT_TRUE(handledAfter(kNCVCardUpdateNotification,
                             [&] { store_->updateVCardPhotophotoPath("png", refused.string()); }));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_EQ(contentOf(folder / "mine.png"), "PNGDATA");
    // The failure report names the photo still in use, "mine.png", not the refused "other.png".
    EXPECT_EQ(delegate_.count("finishUpdateMyPhoto NO mine.png"), 1u);

    ASSERT_TRUE(handledAfter(kNCVCardDeleteNotification, [&] { store_->deleteVCardPhoto(); }));
    EXPECT_EQ(sent("<PHOTO/>").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "mine.png"));
    EXPECT_EQ(store_->curContact()->PhotoName(), std::nullopt);
    EXPECT_EQ(delegate_.count("finishDeleteMyPhoto YES nil"), 1u);

    // Without a photo there is nothing to ask the server.
    store_->deleteVCardPhoto();
    // The second deletion is reported without waiting for a notification, and the request count
    // below stays at one.
    EXPECT_EQ(delegate_.count("finishDeleteMyPhoto YES nil"), 2u);
    EXPECT_EQ(sent("<PHOTO/>").size(), 1u);
}

TEST_F(CardsTest, CompanyCardsAreRequestedOnceThenAnsweredFromMemory)
{
    answer({{"tavor:corp_info", "<iq type='result' id='{id}'><query xmlns='tavor:corp_info'><space><sms res='40'/>"
                                "</space><addr><name><full>Acme</full><short>A</short></name><adr><street>1 Main St"
                                "</street></adr></addr></query></iq>"},
            {"tavor:un:info:buddy", "<iq type='result' id='{id}'><query xmlns='tavor:un:info:buddy'><id>p9</id><addr>"
                                    "<name><full>Nine</full><short>N</short></name></addr></query></iq>"}});
    // The return value tells the two paths apart: 2 when a request goes out, 1 when the data is
    // already in memory. The notification has to be awaited in the first case alone.
    ASSERT_TRUE(handledAfter(kNCLocCorpInfoNotification, [&] { EXPECT_EQ(store_->loadCorpInfo(), 2); }));
    // The name comes from the "full" element of the answer, not from "short".
    EXPECT_EQ(company()->Name(), "Acme");
    EXPECT_EQ(company()->CorpAddr()->Addr_Street(), "1 Main St");
    EXPECT_EQ(company()->CorpResource()->SmsRes(), 40);
    EXPECT_EQ(scalar("select FullName from MU_Company where CompanyID = 'company1'"), std::optional<std::string>("Acme"));
    EXPECT_EQ(store_->loadCorpInfo(), 1);
    EXPECT_EQ(sent("tavor:corp_info").size(), 1u);
    // The delegate is told both times, after the server's answer and after the answer from memory,
    // so a caller need not treat the two differently.
    EXPECT_EQ(delegate_.count("finishLoadCompanyInfo Acme 0"), 2u);

    // A company known only through strangers takes its card too.
    const auto stranger = store_->createStrangercidname("zed", std::string("p9"), std::nullopt);
    ASSERT_TRUE(stranger);
    ASSERT_TRUE(handledAfter(kNCUnCorpInfoNotification, [&] { EXPECT_EQ(store_->loadUnCorpInfo("p9"), 2); }));
    const auto p9 = store_->unknowCorpList()->searchAs<CEIMunCompany>("p9");
    ASSERT_TRUE(p9);
    EXPECT_EQ(p9->Name(), "Nine");
    EXPECT_EQ(store_->loadUnCorpInfo("p9"), 1);
    EXPECT_EQ(sent("tavor:un:info:buddy").size(), 1u);
    EXPECT_EQ(delegate_.count("finishLoadUnCompanyInfo Nine 0"), 2u);
}

}  // namespace
}  // namespace storetest
