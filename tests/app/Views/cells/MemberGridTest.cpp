// The member grid: which places a row shows in each style and how they are reused, what each
// kind of object shows and which taps reach the screen, the delete marks, the greyed avatars of
// the online styles, and a place following its person.
#include <gtest/gtest.h>

#include <thread>

#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMTitle.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/cells/ContactGridCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

// The grid's pictures, each a plain square of its own colour.
constexpr listtest::TestSkin kGridSkins[] = {
    {"membersList_add", 0x20a020, 48}, {"brt_all_company", 0xa02020, 48}, {"brt_all_dept", 0x2020a0, 48},
    {"brt_all_title", 0xa0a020, 48},   {"contact_delete", 0xff00ff, 18},  {"AdminFlag", 0x00ffff, 15},
};
constexpr std::uint32_t kGridPhotoColour = 0x3366cc;

class MemberGrid : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
        for (const auto& skin : kGridSkins) {
            const auto file = folder / (std::string(skin.name) + ".png");
            if (!std::filesystem::exists(file)) listtest::writePng(file, skin.rgb, skin.side);
        }
        listtest::writePng(photoFolder() / "grid.png", kGridPhotoColour, 48);
        ui::Application::shared().reset();
        ui::Screen::mainScreen().setScale(1);
        window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        window_->makeKeyAndVisible();
    }
    void TearDown() override
    {
        rows_.clear();
        window_.reset();
        ui::Animator::shared().discardPending();
        ui::Application::shared().reset();
        SignedInAccount::TearDown();
    }

    // A row of `style` at the top of the window showing `objects`; taps are recorded.
    ContactGridCell& makeRow(unsigned style, std::vector<std::shared_ptr<ns::Object>> objects)
    {
        auto row = std::make_shared<ContactGridCell>(style, "grid");
        row->setFrame({0, 0, 1024, 100});
        row->setHandler([this](const std::shared_ptr<ns::Object>& object) { tapped_.push_back(object); });
        row->setContacts(std::move(objects));
        window_->addSubview(row);
        window_->layoutIfNeeded();
        rows_.push_back(row);
        return *row;
    }
    // A colleague with the grid's photo (no download is asked for).
    std::shared_ptr<CEIMLocContact> person(const std::string& uid, bool online = true)
    {
        auto p = addColleague(uid, "Person " + uid);
        p->setPhotoName(std::string("grid.png"));
        setOnline(*p, online);
        return p;
    }
    std::vector<std::shared_ptr<ns::Object>> people(int count)
    {
        std::vector<std::shared_ptr<ns::Object>> out;
        for (int i = 0; i < count; ++i) out.push_back(person("p" + std::to_string(i)));
        return out;
    }
    static gfx::Point centreOnScreen(const ui::View& view)
    {
        return view.convertPointToScreen({view.bounds().width() / 2, view.bounds().height() / 2});
    }
    // The colour in the middle of a place's avatar as drawn on screen.
    static std::uint32_t avatarMiddle(const CSGridButton& place)
    {
        const gfx::Image screen = ui::Renderer::renderScreen(1);
        const gfx::Point p = centreOnScreen(*place.button());
        const gfx::Color c = screen.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
        const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
        return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
    }

    std::shared_ptr<ui::Window> window_;
    std::vector<std::shared_ptr<ContactGridCell>> rows_;
    std::vector<std::shared_ptr<ns::Object>> tapped_;
};

// Each style puts its places where its table says, shows as many as it has objects (never more
// than a row holds) and keeps the same place objects when the row is refreshed.
TEST_F(MemberGrid, PlacesByStyleShownHiddenAndReused)
{
    struct Case {
        unsigned style;
        int objects;
        int places;      // places made
        int shown;
        double firstX;   // place 0
        double secondX;  // place 1
        double avatarX;
    };
    const Case cases[] = {
        {1, 2, 9, 2, 6, 78, 12},   {2, 9, 9, 9, 6, 78, 12},   {3, 3, 7, 3, 32, 112, 17},
        {4, 12, 9, 9, 6, 78, 12},  {5, 1, 7, 1, 32, 112, 12}, {3, 0, 7, 0, 32, 112, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto& row = makeRow(c.style, people(c.objects));
        ASSERT_EQ(static_cast<int>(row.gridsArr().size()), c.places);
        int shown = 0;
        for (const auto& place : row.gridsArr()) shown += place->isHidden() ? 0 : 1;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(row.gridsArr()[0]->frame().minX(), c.firstX);
        EXPECT_EQ(row.gridsArr()[1]->frame().minX(), c.secondX);
        EXPECT_EQ(row.gridsArr()[0]->frame().height(), 100);
        EXPECT_EQ(row.gridsArr()[0]->button()->frame().minX(), c.avatarX);
        for (int j = 0; j < c.shown; ++j) {
            EXPECT_EQ(row.gridsArr()[j]->button()->tag(), j + 20);
            EXPECT_EQ(row.gridsArr()[j]->object(), row.contacts()[j]);
        }
        for (int j = c.shown; j < c.places; ++j) EXPECT_FALSE(row.gridsArr()[j]->object());
    }

    // Three members, then seven: the same seven places, all shown.
    auto& row = makeRow(3, people(3));
    const auto before = row.gridsArr();
    row.setContacts(people(7));
    EXPECT_EQ(row.gridsArr(), before);
    for (const auto& place : row.gridsArr()) EXPECT_FALSE(place->isHidden());
}

// What each kind of object shows, and whether a tap anywhere in its place (here on the name)
// reaches the screen with that very object.
TEST_F(MemberGrid, ObjectsShowAndTakeTaps)
{
    KovaltService::sharedKovaltService().switchToState(KovaltService::sharedKovaltService().notLoginStatus());
    auto company = std::make_shared<CEIMLocCompany>();
    auto dept = std::make_shared<CEIMLocDept>();
    dept->setName("Sales");
    auto title = std::make_shared<CEIMTitle>();
    title->setName("Boss");
    auto admin = std::make_shared<CEIMMUCContact>();
    admin->setContact(person("adm"));
    admin->setisAdmin(true);
    auto member = std::make_shared<CEIMMUCContact>();
    member->setContact(person("mem"));
    auto nobody = std::make_shared<CEIMMUCContact>();  // a member whose contact is not known

    struct Case {
        const char* what;
        std::shared_ptr<ns::Object> object;
        std::string name;
        const char* picture;  // the skin the avatar shows; null: the person's photo
        bool admin;
        bool takesTaps;
    };
    const Case cases[] = {
        {"contact", person("c"), "Person c", nullptr, false, true},
        {"admin member", admin, "Person adm", nullptr, true, true},
        {"member", member, "Person mem", nullptr, false, true},
        {"unknown member", nobody, "", "", false, true},
        {"company", company, stringWithKey("STR_Broadcast_Company"), "brt_all_company", false, false},
        {"department", dept, "Sales", "brt_all_dept", false, false},
        {"title", title, "Boss", "brt_all_title", false, false},
        {"add", gridAddPlace(), stringWithKey("STR_Muc_Add"), "membersList_add", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tapped_.clear();
        auto& row = makeRow(3, {c.object});
        const auto& place = row.gridsArr()[0];
        EXPECT_EQ(place->titleLabel()->text(), c.name);
        const gfx::Image avatar = place->button()->backgroundImageForState(ui::ControlStateNormal);
        if (c.picture && *c.picture) {
            EXPECT_EQ(avatar.surface(), skinImage(c.picture).surface());
        } else if (!c.picture) {
            EXPECT_EQ(listtest::middle(avatar), kGridPhotoColour);
        }
        EXPECT_EQ(place->hasAdminFlag() && !place->adminFlag()->isHidden(), c.admin);
        ui::Application::shared().tap(centreOnScreen(*place->titleLabel()));
        const bool reached = tapped_.size() == 1 && tapped_[0] == c.object;
        // The "add" place takes the tap but its avatar is off while the service is not online.
        EXPECT_EQ(reached, c.takesTaps && c.object != gridAddPlace());
        EXPECT_EQ(place->isUserInteractionEnabled(), c.takesTaps);
        row.removeFromSuperview();
    }
}

// The "add" place's avatar is on only while the messaging service is logged in.
TEST_F(MemberGrid, AddPlaceFollowsTheServiceState)
{
    auto& service = KovaltService::sharedKovaltService();
    struct Case {
        KSStatus& state;
        bool enabled;
    };
    const Case cases[] = {{service.loginCompleteStatus(), true}, {service.offlineStatus(), false},
                          {service.loginingStatus(), false}, {service.notLoginStatus(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.status());
        service.switchToState(c.state);
        tapped_.clear();
        auto& row = makeRow(4, {gridAddPlace()});
        EXPECT_EQ(row.gridsArr()[0]->button()->isEnabled(), c.enabled);
        ui::Application::shared().tap(centreOnScreen(*row.gridsArr()[0]->button()));
        EXPECT_EQ(tapped_.size(), c.enabled ? 1u : 0u);
        row.removeFromSuperview();
    }
    service.switchToState(service.notLoginStatus());
}

// In the delete style every shown place carries the mark; a tap on the mark and one on the
// avatar both report the place's object. Other styles have no mark.
TEST_F(MemberGrid, DeleteMarksInTheComposerStyle)
{
    auto& row = makeRow(4, people(3));
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const auto& place = row.gridsArr()[j];
        ASSERT_TRUE(place->hasDeleteButton());
        EXPECT_EQ(place->deleteButton()->frame(), (gfx::Rect{47, 6, 18, 18}));
        EXPECT_EQ(place->deleteButton()->backgroundImageForState(ui::ControlStateNormal).surface(),
                  skinImage("contact_delete").surface());
        tapped_.clear();
        ui::Application::shared().tap(centreOnScreen(*place->deleteButton()));
        ui::Application::shared().tap(centreOnScreen(*place->button()));
        EXPECT_EQ(tapped_, (std::vector<std::shared_ptr<ns::Object>>{row.contacts()[j], row.contacts()[j]}));
    }
    for (unsigned style : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(style);
        auto& other = makeRow(style, people(2));
        EXPECT_FALSE(other.gridsArr()[0]->hasDeleteButton());
    }
}

// An offline person is greyed, with a presence mark, only in the online styles 2 and 3; an
// online one never is.
TEST_F(MemberGrid, GreyedAvatarsOnlyInTheOnlineStyles)
{
    struct Case {
        unsigned style;
        bool online;
        bool greyed;
    };
    const Case cases[] = {{1, false, false}, {2, false, true}, {3, false, true}, {4, false, false},
                          {5, false, false}, {2, true, false}, {3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << (c.online ? " online" : " offline"));
        auto& row = makeRow(c.style, {person("g", c.online)});
        const auto& place = *row.gridsArr()[0];
        const std::uint32_t drawn = avatarMiddle(place);
        if (c.greyed) {
            EXPECT_NE(drawn, kGridPhotoColour);
        } else {
            EXPECT_EQ(drawn, kGridPhotoColour);
        }
        EXPECT_EQ(place.maskView() != nullptr, c.style == 2 || c.style == 3);
        row.removeFromSuperview();
    }
}

// A place follows its person's changes made on another thread (on the main thread, once it runs
// its queue), takes a photo downloaded later for that person only, and forgets the person once
// it shows someone else.
TEST_F(MemberGrid, PlaceFollowsItsPerson)
{
    listtest::writePng(photoFolder() / "later.png", 0xcc6633, 48);
    auto& row = makeRow(2, {person("f")});
    const auto& place = row.gridsArr()[0];
    const auto who = std::dynamic_pointer_cast<CEIMContact>(row.contacts()[0]);

    std::thread([&] { who->setName("Renamed"); }).join();
    EXPECT_EQ(place->titleLabel()->text(), "Person f");
    dispatch::drainMain();
    EXPECT_EQ(place->titleLabel()->text(), "Renamed");

    std::thread([&] { setOnline(*who, false); }).join();
    dispatch::drainMain();
    EXPECT_NE(listtest::middle(place->button()->backgroundImageForState(ui::ControlStateNormal)), kGridPhotoColour);
    std::thread([&] { setOnline(*who, true); }).join();
    dispatch::drainMain();
    EXPECT_EQ(listtest::middle(place->button()->backgroundImageForState(ui::ControlStateNormal)), kGridPhotoColour);

    const auto arrive = [&](const std::string& jid, const std::string& file) {
        auto record = std::make_shared<KMOMgtPubUserPhoto>();
        record->setjid(jid);
        record->setphotoFilePath((photoFolder() / file).string());
        ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, record);
    };
    arrive("someone@c1", "later.png");
    EXPECT_EQ(listtest::middle(place->button()->backgroundImageForState(ui::ControlStateNormal)), kGridPhotoColour);
    arrive(who->JID(), "missing.png");
    EXPECT_EQ(listtest::middle(place->button()->backgroundImageForState(ui::ControlStateNormal)), kGridPhotoColour);
    arrive(who->JID(), "later.png");
    EXPECT_EQ(listtest::middle(place->button()->backgroundImageForState(ui::ControlStateNormal)), 0xcc6633u);

    // Shown in the place no more: its changes reach nothing.
    row.setContacts({person("other")});
    who->setName("Gone");
    dispatch::drainMain();
    EXPECT_EQ(place->titleLabel()->text(), "Person other");
}

}  // namespace
