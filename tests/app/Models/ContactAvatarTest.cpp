// Contacts as every screen shows them: presence, avatars (greyed while offline), the two
// presence badges, and the photo download against the loopback management site.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EIMObject/CEIMvCard.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/demo/DemoSandbox.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using listtest::middle;
using listtest::skinName;
using listtest::writePng;

enum class Kind { Own, Partner, Stranger, Unspecified };

std::shared_ptr<CEIMContact> make(Kind kind)
{
    switch (kind) {
    case Kind::Own: return std::make_shared<CEIMLocContact>();
    case Kind::Partner: return std::make_shared<CEIMunContact>();
    case Kind::Stranger: return std::make_shared<CEIMStranger>();
    case Kind::Unspecified: break;
    }
    return std::make_shared<CEIMContact>();  // Type 10
}

class ContactPresence : public listtest::SignedInAccount {};

// (kind, Status, OnlineStatus, LoginType, PushStatus, the user online) -> online, the avatar
// (greyed or not), the directory badge and the message-row badge.
TEST_F(ContactPresence, OnlineAvatarAndBadgesByState)
{
    struct Case {
        const char* name;
        Kind kind;
        std::int16_t status;
        std::int32_t onlineStatus;
        std::int16_t loginType;
        std::int16_t pushStatus;
        bool userOnline;
        bool online;
        const char* avatarSkin;
        const char* directoryBadge;
        const char* messageBadge;
    };
    const Case cases[] = {
        {"colleague on a phone", Kind::Own, 1, 10, 2, 0, true, true, "online", "iphone_online", "iphone_online"},
        {"colleague with status 1 and presence 0", Kind::Own, 1, 0, 1, 0, true, false, "online", "", ""},
        {"stopped colleague on the web", Kind::Own, 2, 10, 3, 0, true, false, "online", "", "web"},
        {"busy colleague", Kind::Own, 1, 31, 1, 0, true, true, "online", "busy", "busy"},
        {"away colleague", Kind::Own, 1, 20, 1, 0, true, true, "online", "away", "away"},
        {"colleague merely online on the desktop", Kind::Own, 1, 10, 1, 0, true, true, "online", "", ""},
        {"offline colleague reached by push", Kind::Own, 1, 0, 0, 1, true, false, "online", "iphone_online", ""},
        {"partner on the web", Kind::Partner, 1, 10, 3, 0, true, true, "corp_online", "web", "corp"},
        {"offline stranger", Kind::Stranger, 1, 0, 0, 0, true, false, "corp_online", "", ""},
        {"colleague while the user is offline", Kind::Own, 1, 30, 1, 1, false, true, "online", "", ""},
        {"contact of no kind", Kind::Unspecified, 1, 10, 3, 0, true, true, "", "web", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOnline(*me_, c.userOnline);
        const auto person = make(c.kind);
        person->setJID("p@c1");
        person->setStatus(c.status);
        person->setOnlineStatus(c.onlineStatus);
        person->setLoginType(c.loginType);
        person->setPushStatus(c.pushStatus);
        EXPECT_EQ(isOnline(*person), c.online);
        EXPECT_EQ(skinName(avatar(*person, false)), c.avatarSkin);
        const gfx::Image shown = avatar(*person);
        if (c.online || std::string(c.avatarSkin).empty()) {
            EXPECT_EQ(skinName(shown), c.avatarSkin);
        } else {
            // Greyed: a new picture of the same size whose colour is no longer the skin's.
            EXPECT_EQ(skinName(shown), "(other)");
            EXPECT_EQ(shown.pixelWidth(), 49);
            EXPECT_NE(middle(shown), middle(avatar(*person, false)));
        }
        EXPECT_EQ(skinName(avatarWithState(*person)), c.directoryBadge);
        EXPECT_EQ(skinName(avatarWithStateInMessageView(*person)), c.messageBadge);
    }
}

// The user is the very object the store holds: a copy with the same JID is someone else.
TEST_F(ContactPresence, OnlyTheSignedInObjectIsMe)
{
    EXPECT_TRUE(isMe(*me_));
    const auto copy = std::static_pointer_cast<CEIMContact>(me_->copy());
    EXPECT_EQ(copy->JID(), me_->JID());
    EXPECT_FALSE(isMe(*copy));
}

// A stored photo is shown (greyed while offline); a photo name that is not one name of the photo
// folder counts as no photo, even when a picture lies where it points; a photo that does not
// decode shows nothing; nobody signed in, nothing at all.
TEST_F(ContactPresence, PhotosComeOnlyFromThePhotoFolder)
{
    writePng(photoFolder() / "bob.png", 0x123456, 30);
    writePng(photoFolder() / ".." / "x", 0x654321, 30);
    writePng(photoFolder() / "a" / "b", 0x654321, 30);
    std::ofstream(photoFolder() / "broken.png") << "not a picture";
    struct Case {
        const char* photoName;
        bool online;
        std::optional<std::uint32_t> middle;  // of the greyed avatar; nullopt: a null avatar
        const char* plainSkin;                // avatar(NO) as a skin, "(other)" for the photo
    };
    const Case cases[] = {
        {"bob.png", true, 0x123456, "(other)"},
        {"../x", true, 0x4060a0, "online"},
        {"a/b", true, 0x4060a0, "online"},
        {"broken.png", true, std::nullopt, ""},
        {"missing.png", true, 0x4060a0, "online"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photoName);
        const auto bob = addColleague("bob", "Bob");
        setOnline(*bob, c.online);
        bob->setPhotoName(std::string(c.photoName));
        const gfx::Image shown = avatar(*bob);
        if (!c.middle) {
            EXPECT_TRUE(shown.isNull());
        } else {
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(middle(shown), *c.middle);
        }
        EXPECT_EQ(skinName(avatar(*bob, false)), c.plainSkin);
        int calls = 0;
        gfx::Image given;
        bob->setJID("");  // no download for this table
        avatarWithContactwithOnlineStatusavatarBlock(bob, true, [&](const gfx::Image& image) {
            ++calls;
            given = image;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(given.isNull() ? std::optional<std::uint32_t>() : std::optional(middle(given)), c.middle);
    }
    const auto offline = addColleague("carl", "Carl");
    offline->setPhotoName(std::string("bob.png"));
    setOnline(*offline, false);
    EXPECT_NE(middle(avatar(*offline)), 0x123456u);
    EXPECT_EQ(middle(avatar(*offline, false)), 0x123456u);

    store_->setCurContact(nullptr);
    EXPECT_TRUE(avatar(*offline).isNull());
    EXPECT_TRUE(avatarWithState(*offline).isNull());
}

// The download of a missing photo through the signed-in management service, against the
// loopback management site.
class PhotoDownload : public listtest::SignedInAccount {
protected:
    static constexpr const char* kPath = "/mgt/common/GetUserHeadPic.json";
    static constexpr int kDemoUsers = 12;

    void SetUp() override
    {
        SignedInAccount::SetUp();
        site_.addAccount({"lister", KArith::ComputeSHA("lister-pw"), jid_, "lister@c1", "Me"});
        logIn(site_, "lister", "lister-pw");
    }

    // Logs the shell's management service in at the site.
    static void logIn(kvtest::ManagementSite& site, const std::string& login, const std::string& password)
    {
        auto user = std::make_shared<MGTUser>();
        user->setServiceSite(site.url("/mgt/"));
        user->setLoginName(login);
        user->setPasswdHash(KArith::ComputeSHA(password));
        bool done = false;
        sharedMGTService().startLoginDelegateusingBlock(user, nullptr, [&](int, const auto&) { done = true; });
        ASSERT_TRUE(kvtest::pumpUntil([&] { return done; }, 10));
        ASSERT_EQ(sharedMGTService().status(), MGTService::kLoggedIn);
    }

    void TearDown() override
    {
        sharedMGTService().startLogout();
        sharedMGTService().deleteInfoWithLoginName("lister");
        sharedMGTService().deleteInfoWithLoginName(kvdemo::DemoCompany::make(kDemoUsers, kvdemo::kDemoSeed).demoUser().login);
        SignedInAccount::TearDown();
    }

    int asked() const
    {
        int n = 0;
        for (const auto& r : site_.requests()) n += r.path == kPath;
        return n;
    }

    static kvtest::MgtSiteReply photoReply(const std::string& jid, std::uint32_t rgb)
    {
        const auto png = gfx::Image::filled(70, 70, gfx::Color::fromHex(rgb)).pngData();
        const nlohmann::json body = {
            {"jid", jid}, {"ver", "1"}, {"photo", {{"photo_w", 70}, {"photo_h", 70}, {"photo", KArith::base64Encoding(png)}}}};
        return kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 0, body.dump());
    }

    // Asks for the avatar; the pictures handed to the block.
    std::vector<gfx::Image> ask(const std::shared_ptr<CEIMContact>& person)
    {
        std::vector<gfx::Image> given;
        avatarWithContactwithOnlineStatusavatarBlock(person, false, [&](const gfx::Image& image) { given.push_back(image); });
        return given;
    }

    kvtest::ManagementSite site_;
};

// A photo answered: written as "<JID>.jpg" in the photo folder, recorded as the contact's photo
// name and card, announced once; from then on shown from the folder without asking again.
TEST_F(PhotoDownload, AnsweredPhotoIsStoredAnnouncedAndNotAskedAgain)
{
    const auto bob = addColleague("bob", "Bob");
    setOnline(*bob, true);
    site_.queueReply(kPath, photoReply("bob@c1", 0x2244aa));
    apptest::Recorder recorder;
    const auto first = ask(bob);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(skinName(first[0]), "online");
    ASSERT_TRUE(kvtest::pumpUntil([&] { return recorder.count(kContactAvatarDidLoad) == 1; }, 10));
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(recorder.object(kContactAvatarDidLoad));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->jid(), std::optional<std::string>("bob@c1"));
    EXPECT_EQ(photo->photoFilePath(), std::optional((photoFolder() / "bob@c1.jpg").string()));
    EXPECT_TRUE(std::filesystem::exists(photoFolder() / "bob@c1.jpg"));
    EXPECT_EQ(bob->PhotoName(), std::optional<std::string>("bob@c1.jpg"));
    const auto card = loadVCardFromDatabase(*bob);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->PhotoFilePath(), "bob@c1.jpg");
    EXPECT_EQ(middle(avatar(*bob)), 0x2244aau);

    const auto again = ask(bob);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(middle(again[0]), 0x2244aau);
    EXPECT_FALSE(kvtest::pumpUntil([&] { return asked() > 1 || recorder.count(kContactAvatarDidLoad) > 1; }, 0.5));
    EXPECT_EQ(asked(), 1);
}

// "No photo" (301) stores an empty photo path in the card and is announced; the card then keeps
// every later call from asking.
TEST_F(PhotoDownload, NoPhotoIsRecordedAndNeverAskedAgain)
{
    const auto carol = addColleague("carol", "Carol");
    site_.queueReply(kPath, kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 301, "null"));
    apptest::Recorder recorder;
    EXPECT_EQ(ask(carol).size(), 1u);
    ASSERT_TRUE(kvtest::pumpUntil([&] { return recorder.count(kContactAvatarDidLoad) == 1; }, 10));
    const auto card = loadVCardFromDatabase(*carol);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->PhotoFilePath(), "");
    for (int i = 0; i < 2; ++i) {
        const auto given = ask(carol);
        ASSERT_EQ(given.size(), 1u);
        EXPECT_NE(skinName(given[0]), "");
    }
    EXPECT_FALSE(kvtest::pumpUntil([&] { return asked() > 1; }, 0.5));
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(recorder.count(kContactAvatarDidLoad), 1);
}

// Answers that are not a photo or "no photo" change nothing and announce nothing; a card stored
// without a photo path, like a contact of no kind, is answered from the defaults alone.
TEST_F(PhotoDownload, FailuresAndKnownAbsencesPostNothing)
{
    struct Case {
        const char* name;
        kvtest::MgtSiteReply reply;
    };
    Case cases[] = {
        {"HTTP 500", kvtest::MgtSiteReply::json("", "text/plain")},
        {"a refusal code", kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 10005, "null")},
        {"\"photo gone\" (300)", kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 300, "null")},
        {"a photo of someone else", photoReply("mallory@c1", 0x111111)},
    };
    cases[0].reply.status = 500;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dave = addColleague("dave" + std::to_string(++n), "Dave");
        site_.queueReply(kPath, c.reply);
        apptest::Recorder recorder;
        const int before = asked();
        EXPECT_EQ(ask(dave).size(), 1u);
        ASSERT_TRUE(kvtest::pumpUntil([&] { return asked() == before + 1; }, 10));
        EXPECT_FALSE(kvtest::pumpUntil([&] { return recorder.count(kContactAvatarDidLoad) > 0; }, 0.5));
        EXPECT_FALSE(dave->PhotoName().has_value());
        EXPECT_FALSE(loadVCardFromDatabase(*dave));
    }

    const auto erin = addColleague("erin", "Erin");
    auto card = std::make_shared<CEIMvCard>();
    card->setJID("erin@c1");
    ASSERT_TRUE(front_->database().MU_vCard_InsertData(card));
    const auto nobody = addColleague("zed", "Zed");
    nobody->setType(kObjTypeUnspecified);
    apptest::Recorder recorder;
    const int before = asked();
    EXPECT_EQ(skinName(ask(erin).at(0)), "online");
    sharedMGTService().startLogout();
    const auto unknown = ask(nobody);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_TRUE(unknown[0].isNull());
    EXPECT_FALSE(kvtest::pumpUntil([&] { return asked() > before || recorder.count(kContactAvatarDidLoad) > 0; }, 0.5));
}

// The demo company's management site hands out the picture of everyone whose card has a photo
// and "no photo" for the others, so that the running client shows avatars.
TEST_F(PhotoDownload, TheDemoCompanyHandsOutItsPhotos)
{
    const kvdemo::DemoCompany company = kvdemo::DemoCompany::make(kDemoUsers, kvdemo::kDemoSeed);
    kvtest::ManagementSite demoSite;
    kvdemo::attachManagement(company, demoSite, "/mgt/");
    sharedMGTService().startLogout();
    logIn(demoSite, company.demoUser().login, kvdemo::kDemoPassword);
    const kvdemo::DemoUser* without = nullptr;
    for (const auto& u : company.users) {
        if (!u.photo) without = &u;
    }
    ASSERT_TRUE(without);
    const auto pictured = addColleague(company.users[1].uid, "Pictured");
    const auto plain = addColleague(without->uid, "Plain");
    pictured->setJID(company.jidOf(company.users[1]));
    plain->setJID(company.jidOf(*without));
    apptest::Recorder recorder;
    (void)ask(pictured);
    (void)ask(plain);
    ASSERT_TRUE(kvtest::pumpUntil([&] { return recorder.count(kContactAvatarDidLoad) == 2; }, 10));
    EXPECT_FALSE(gfx::Image::fromFile(photoFolder() / (pictured->JID() + ".jpg")).isNull());
    EXPECT_FALSE(std::filesystem::exists(photoFolder() / (plain->JID() + ".jpg")));
}

}  // namespace
