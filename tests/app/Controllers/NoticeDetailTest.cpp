// The notice detail over a signed-in account: titles and header lines per kind of notice, the
// text shown as typed with its line breaks, a long subject pushing the time line and separator
// down, the body row's height, no input bar, and the notice read once the screen opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Controllers/ZKExtViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/CEIMSysMsg+CEIMSysMsgUtils.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/ZKExtHeadView.h"
#include "app/Views/ZKTableView.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

class NoticeDetail : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
    }
    void TearDown() override
    {
        settle();
        ui::Animator::shared().discardPending();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        SignedInAccount::TearDown();
    }
    void settle()
    {
        dispatch::drainMain();
        clock_->advance(1);
        dispatch::drainMain();
    }

    // A system message of `type`, unread, stored in the account's database.
    std::shared_ptr<CEIMSysMsg> storedNotice(std::int32_t type, std::string subject, std::string text)
    {
        auto notice = std::make_shared<CEIMSysMsg>();
        notice->setSysMsgType(type);
        notice->setSubject(std::move(subject));
        notice->setMsg(std::move(text));
        notice->setStatus(1);
        notice->setStamp(ns::Date::now());
        store_->insertSystemMessageToDatabase(notice);
        EXPECT_GT(notice->RecordID(), 0);
        return notice;
    }

    // The detail of `message` as the home screen opens it, in a navigation controller in the
    // window.
    ZKExtViewController& open(const std::shared_ptr<CEIMMsgBase>& message)
    {
        screen_ = std::make_shared<ZKExtViewController>();
        screen_->initWithObject(message);
        window_->setRootViewController(std::make_shared<ui::NavigationController>(screen_));
        window_->makeKeyAndVisible();
        settle();
        return *screen_;
    }

    CSLabel& body() const
    {
        const auto& subviews = screen_->content()->contentView()->subviews();
        EXPECT_EQ(subviews.size(), 1u);
        return dynamic_cast<CSLabel&>(*subviews.front());
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ZKExtViewController> screen_;
};

// A memo is titled as a memo, any other system message as a new system message; both show
// subject and time only (the publisher text is set but never laid out), a broadcast its
// publisher line too; an empty subject shows the no-subject text.
TEST_F(NoticeDetail, TitleAndHeaderLinesFollowTheKindOfNotice)
{
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    broadcast->setSubject("Quarterly figures");
    broadcast->setFromName("Ann");
    broadcast->setMsg("See the attached plan.");
    broadcast->setStamp(ns::Date::now());
    struct Case {
        const char* name;
        std::shared_ptr<CEIMMsgBase> message;
        const char* titleKey;
        std::string subject;
        std::string publisher;   // the publisher label's text
        bool publisherLaidOut;
    };
    const Case cases[] = {
        {"memo", storedNotice(401, "Call the printer", "Before noon."), "STR_Memo_Title", "Call the printer", "", false},
        {"system message", storedNotice(101, "Server upgrade", "Tonight."), "STR_PUBLIC_NewSysMsg", "Server upgrade",
         stringWithKey("STR_PUBLIC_KovaltTeam"), false},
        {"without subject", storedNotice(202, "", "A body."), "STR_PUBLIC_NewSysMsg",
         stringWithKey("STR_Broadcast_NoneSubject"), stringWithKey("STR_PUBLIC_KovaltTeam"), false},
        {"broadcast", broadcast, "STR_Broadcast_Title", "Quarterly figures",
         stringWithKey("STR_Ext_Publisher") + ":Ann", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& screen = open(c.message);
        EXPECT_EQ(screen.title(), stringWithKey(c.titleKey));
        const auto& head = screen.headView();
        ASSERT_TRUE(head);
        EXPECT_EQ(screen.tableView()->tableHeaderView(), head);
        EXPECT_EQ(head->textLabel()->text(), c.subject);
        EXPECT_EQ(head->detailLabel()->text(), c.publisher);
        EXPECT_EQ(head->stampLabel()->text().rfind(stringWithKey("STR_Ext_Time") + ":", 0), 0u) << head->stampLabel()->text();

        const gfx::Rect subject = head->textLabel()->frame();
        EXPECT_EQ(subject.origin, (gfx::Point{20, 10}));
        double y = subject.maxY() + 8;
        if (c.publisherLaidOut) {
            EXPECT_EQ(head->detailLabel()->frame(), (gfx::Rect{20, y, 585, gfx::Font::systemFont(15).lineHeight()}));
            y = head->detailLabel()->frame().maxY() + 8;
        } else {
            EXPECT_EQ(head->detailLabel()->frame(), gfx::Rect());
        }
        EXPECT_EQ(head->stampLabel()->frame(), (gfx::Rect{20, y, 585, gfx::Font::systemFont(15).lineHeight()}));
        EXPECT_EQ(head->separateView()->frame(), (gfx::Rect{20, head->stampLabel()->frame().maxY() + 8, 585, 1}));
        // The table makes its header as wide as itself.
        EXPECT_EQ(head->frame().height(), head->separateView()->frame().maxY());
    }
}

// Markup typed into a system message shows as the characters typed; its line breaks stay line
// breaks. The body row is as high as the laid-out text, its insets (12 above and below) and 10.
TEST_F(NoticeDetail, MarkupShowsLiterallyAndTheRowFitsTheText)
{
    const std::string typed = "<b>Bold?</b> & <a href=\"x\">link</a>";
    auto& oneLine = open(storedNotice(101, "Markup", typed));
    const double oneLineHeight = body().frame().height();
    EXPECT_EQ(body().html(), typed);

    auto& screen = open(storedNotice(101, "Markup", typed + "\nsecond line\nthird line"));
    (void)oneLine;
    CSLabel& label = body();
    EXPECT_EQ(label.html(), typed + "\nsecond line\nthird line");
    ASSERT_TRUE(label.text());
    EXPECT_EQ(label.frame().origin, (gfx::Point{0, 0}));
    EXPECT_DOUBLE_EQ(label.frame().height(), label.text()->height() + 24);
    EXPECT_GT(label.frame().height(), oneLineHeight + label.font().lineHeight()) << "three lines, not one";
    const gfx::Rect row = screen.tableView()->rectForRowAtIndexPath({0, 0});
    EXPECT_DOUBLE_EQ(row.height(), label.text()->height() + 24 + 10);
    EXPECT_EQ(screen.tableView()->numberOfRowsInSection(0), 1);
}

// A subject too long for one line wraps within 585 points and pushes the time line and the
// separator down by the extra lines.
TEST_F(NoticeDetail, ALongSubjectPushesTheTimeAndSeparatorDown)
{
    const double shortTime = open(storedNotice(101, "Short", "x")).headView()->stampLabel()->frame().minY();
    std::string longSubject;
    for (int i = 0; i < 30; ++i) longSubject += "maintenance window ";
    auto& screen = open(storedNotice(101, longSubject, "x"));
    const auto& head = screen.headView();
    const gfx::Rect subject = head->textLabel()->frame();
    const double line = head->textLabel()->font().lineHeight();
    EXPECT_LE(subject.width(), 585);
    EXPECT_GE(subject.height(), 3 * line - 1);
    EXPECT_DOUBLE_EQ(head->stampLabel()->frame().minY(), subject.maxY() + 8);
    EXPECT_GE(head->stampLabel()->frame().minY() - shortTime, 2 * line - 1);
    EXPECT_DOUBLE_EQ(head->separateView()->frame().minY(), head->stampLabel()->frame().maxY() + 8);
    EXPECT_DOUBLE_EQ(screen.tableView()->rectForRowAtIndexPath({0, 0}).minY(), head->frame().height());
}

// No input bar: the table fills the view. Opening marks the notice read once: its status, the
// stored unread total, and the row's unread mark in the list all follow.
TEST_F(NoticeDetail, OpeningMarksTheNoticeReadWithoutAnInputBar)
{
    auto& facade = KovaltService::sharedKovaltService();
    const auto first = storedNotice(101, "First", "one");
    const auto second = storedNotice(401, "Second", "two");
    ASSERT_EQ(facade.fetchHistroyAppMessageUnreadCount(), 2u);
    ASSERT_FALSE(isReaded(*first));

    auto& screen = open(first);
    EXPECT_FALSE(screen.inputBackgroundView());
    EXPECT_EQ(screen.tableView()->frame(), screen.view()->bounds());
    EXPECT_TRUE(isReaded(*first));
    EXPECT_FALSE(isReaded(*second));
    EXPECT_EQ(facade.fetchHistroyAppMessageUnreadCount(), 1u);

    open(first);
    EXPECT_EQ(facade.fetchHistroyAppMessageUnreadCount(), 1u) << "a read notice stays read";
    open(second);
    EXPECT_EQ(facade.fetchHistroyAppMessageUnreadCount(), 0u);
}

TEST_F(NoticeDetail, RendersHeaderAndBody)
{
    open(storedNotice(101, "Scheduled maintenance on Saturday",
                      "The servers are down from 22:00 to 23:00.\nMessages sent meanwhile arrive afterwards.\n"
                      "<Nothing> in this text is markup & nothing is lost."));
    const gfx::Image shot = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(shot, "notice-detail");
    // The separator's grey shows under the time line, darker than the background around it.
    const auto& line = screen_->headView()->separateView();
    const gfx::Point at = line->convertPointTo({100, 0.5}, nullptr);
    const gfx::Color onLine = shot.pixel(int(at.x), int(at.y));
    const gfx::Color above = shot.pixel(int(at.x), int(at.y) - 4);
    EXPECT_LT(onLine.red(), 0.8);
    EXPECT_GT(above.red(), 0.9);
}

}  // namespace
