// The room members screen over a real session: a typed login against the loopback control, IM
// and management peers, whose IM server lists one room of the user's. The administrator's
// footer is live while logged in; leaving reaches the IM server as the user's departure from
// the room, ends the room here and tells the room list; a logout notice greys the footer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/cells/CSGridButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UIColorAdditions.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/PeerSessionFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using kvtest::ControlReply;
using kvtest::ImServer;

constexpr const char* kMembersPassword = "members-secret";
constexpr const char* kMembersRoom = "20261216093000_alice@cf.company1";
constexpr double kMembersWait = 30;

// The three peers and a Documents copy of the configuration naming them. The IM server lists
// one room, created by alice, and refuses the other requests it does not know.
struct MembersPeers {
    MembersPeers()
    {
        ImServer::Options options;
        options.accounts.push_back({"alice", kMembersPassword, "alice@company1", "A1", "pip"});
        options.refuseUnknownRequests = true;
        im = std::make_unique<ImServer>(options);
        im->setScript([](const kvtest::ImStanza& s) {
            ImServer::Reply reply;
            if (s.name != "iq" || !s.contains("room_list")) return reply;
            reply.action = ImServer::Reply::Action::Answer;
            reply.text = "<iq type='result' id='" + s.attribute("id") +
                         "' from='es'><query xmlns='tavor:muc'><room_list><item><room id='1' jid='" +
                         std::string(kMembersRoom) +
                         "' status='1'/><creator name='Alice'>alice@company1</creator><record id='r-1'/></item>"
                         "</room_list></query></iq>";
            return reply;
        });
        im->start();
        control.setDefaultLocationReply(ControlReply::servers(0, {{"tcp", "127.0.0.1", std::to_string(im->port())}},
                                                              site.url("/mgt/")));
        control.setQueryServiceReply(ControlReply::serviceStatus(0, 0));
        site.addAccount({"alice", KArith::ComputeSHA(kMembersPassword), "alice@company1", "A1@company1", "Alice"});
        site.setReply("/mgt/channel/GetChannelDetailRequest.json",
                      kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                                     R"({"channels_ver":"1","channel_list":[]})"));
        apptest::writePeersConfiguration(control.url(), site.url("/mgt/"), im->caFile());
    }
    ~MembersPeers()
    {
        im->setScript({});
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    std::unique_ptr<ImServer> im;
    kvtest::ControlServer control;
    kvtest::ManagementSite site;
};

class MucMembersSession : public apptest::PeerSessionTest {
protected:
    MucMembersSession() : PeerSessionTest(kMembersPassword, kMembersWait) {}

    void SetUp() override
    {
        PeerSessionTest::SetUp();
        if (HasFatalFailure()) return;
        // The prompt of a first login to set a lock code is declined.
        const auto home = std::dynamic_pointer_cast<ZKHomeViewController>((*app_)->rootViewController());
        ASSERT_TRUE(home);
        if (const auto& prompt = home->firstLoginAlert(); prompt && prompt->isVisible()) {
            ui::Application::shared().tapView(*prompt->buttons().at(1));
        }
        ASSERT_TRUE(pump([] {
            const auto store = CoreData::sharedCoreData();
            return store->roomIsOpen() && store->fetchMUCRoomcheckDB(kMembersRoom, true);
        }));
    }
    void releaseScreens() override
    {
        ui::AlertView::removeAll();
        screen_.reset();
        navigation_.reset();
        window_.reset();
    }
    // The room as the store holds it, with the user and two colleagues as members.
    std::shared_ptr<CEIMMUCRoom> room()
    {
        const auto room = CoreData::sharedCoreData()->fetchMUCRoomcheckDB(kMembersRoom, true);
        const auto me = KovaltService::sharedKovaltService().curContact();
        if (!room || !me) return nullptr;
        const auto add = [&](const std::shared_ptr<CEIMContact>& person) {
            auto member = std::make_shared<CEIMMUCContact>();
            member->setContact(person);
            member->setStatus(kRoomMemberEntered);
            (void)room->MembersList()->appendaKey(member, person->JID());
        };
        if (!room->MembersList()->search(me->JID())) add(me);
        for (const char* uid : {"bob", "carol"}) {
            auto person = std::make_shared<CEIMContact>();
            person->setJID(std::string(uid) + "@company1");
            person->setName(uid);
            add(person);
        }
        return room;
    }
    std::shared_ptr<MucMembersController> open(const std::shared_ptr<CEIMMUCRoom>& room)
    {
        screen_ = std::make_shared<MucMembersController>();
        screen_->initWithMucRoom(room);
        navigation_ = std::make_shared<ui::NavigationController>(screen_);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        window_->layoutIfNeeded();
        return screen_;
    }
    std::vector<std::shared_ptr<ui::Button>> footerButtons()
    {
        std::vector<std::shared_ptr<ui::Button>> out;
        for (const auto& view : screen_->footerView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(view)) out.push_back(b);
        return out;
    }
    // The presences of the given type the IM server received for the room.
    int presencesTo(const std::string& room, const std::string& type) const
    {
        int n = 0;
        for (const auto& s : peers_.im->stanzas())
            n += s.name == "presence" && s.attribute("type") == type && s.contains(room);
        return n;
    }
    // The IM server heard the user leave the room.
    bool leftAtTheServer() const { return presencesTo(kMembersRoom, "unavailable") > 0; }

    MembersPeers peers_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<MucMembersController> screen_;
};

}  // namespace

// Logged in, the administrator's close and leave buttons and the switch are live, in the
// action colour. Leaving, confirmed, goes to the IM server; the room ends here (its status, no
// "add" place, no footer) and the room list hears of it. A logout notice then greys the footer.
TEST_F(MucMembersSession, LeavingReachesTheServerAndEndsTheRoom)
{
    const auto shown = room();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->Status(), kRoomStatusIn);
    // The room screen below this one joined the room when it opened.
    ASSERT_EQ(enterMUCRoom(*shown), 1);
    ASSERT_TRUE(pump([&] { return presencesTo(kMembersRoom, "") > 0; }));
    const auto screen = open(shown);
    ASSERT_EQ(screen->dataSource().size(), 4u);
    EXPECT_EQ(screen->footerView()->frame().height(), MucMembersController::kAdminFooterHeight);
    const auto buttons = footerButtons();
    ASSERT_EQ(buttons.size(), 2u);
    for (const auto& button : buttons) {
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->titleColorForState(ui::ControlStateNormal),
                  std::optional<gfx::Color>(UIColorAdditions::colorWithHexString("ff6222")));
    }
    EXPECT_TRUE(screen->notifiSwitch()->isEnabled());
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "room_members_online");

    int exits = 0;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [&](const ns::Notification& n) { exits += n.object == shown; },
                       "kUpdateMucRoomExitNotification");
    buttons.back()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    const auto alert = (*app_)->globalAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), MucMembersController::kLeaveAlertTag);
    ui::Application::shared().tapView(*alert->buttons().at(alert->firstOtherButtonIndex()));
    EXPECT_TRUE(pump([&] { return leftAtTheServer(); }));
    EXPECT_EQ(shown->Status(), kRoomStatusLeft);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(screen->dataSource().size(), 3u);
    EXPECT_NE(screen->dataSource().back(), gridAddPlace());
    EXPECT_NE(screen->tableView()->tableFooterView(), screen->footerView());
    center.removeObserver(this);

    center.postNotificationName("kKovaltServiceIsLogoutNotification");
    pump([] { return false; }, 0.1);
    for (const auto& button : buttons) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->titleColorForState(ui::ControlStateNormal), std::optional<gfx::Color>(gfx::Color::grayColor()));
    }
    EXPECT_FALSE(screen->notifiSwitch()->isEnabled());
}
