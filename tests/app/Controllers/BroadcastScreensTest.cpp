// The broadcast screens over a signed-in account's real store: the recipients grid, the detail
// with its header, reply bar and replies (sent through the real service, whose refusal while no
// connection is up and whose recorded answers reach the screen as the application relays them),
// and the reply cell.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/ToMembersController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/BrtHeadView.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/BrtReMsgCell.h"
#include "app/Views/cells/CSGridButton.h"
#include "app/Views/cells/ContactGridCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

// Relays the store's send results as the application does: "kUpdateSendBrtStatusNotification"
// with the record and the outcome, on the thread that reported it.
class BrtResultPoster : public CoreDataDelegate {
public:
    void coreDataextMsgsentStatus(CoreData&, std::int64_t recordId, bool sent) override
    {
        // The payload carries just the record ID and the outcome, so the screen has to find the
        // reply by its ID. One test below posts the same payload by hand with an ID that no reply
        // on the screen has.
        ns::NotificationCenter::defaultCenter().postNotificationName(
            "kUpdateSendBrtStatusNotification", CEIMUIBrtStatus::itemWithRecordIDsucceed(recordId, sent));
    }
};

// Shared by the broadcast tests: a signed-in account with one online colleague, a hand-driven
// clock, a window, and the store's send results relayed through poster_. The store gets the plain
// address of poster_, a member of the fixture, so that link must be cut before the fixture goes.
class BroadcastFixture : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        // The base comes first because addColleague and store_ below need the signed-in account it
        // sets up.
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        peer_ = addColleague("peer", "Peer");
        setOnline(*peer_, true);
        store_->setDelegate(&poster_);
    }
    void TearDown() override
    {
        // The order matters. Pending work runs while the screens still exist, then leftover
        // animations are dropped, and only then are the navigation and the window released. The
        // drain and settle after that run whatever the release itself queued, while the store and
        // its delegate are still in place.
        settle();
        ui::Animator::shared().discardPending();
        navigation_.reset();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        settle();
        // Cleared before the base ends the account, so the store keeps no pointer to poster_,
        // which is destroyed together with the fixture.
        store_->setDelegate(nullptr);
        SignedInAccount::TearDown();
    }
    void settle(double seconds = 1)
    {
        // Blocks already queued run before the clock moves, so a delay they start is counted from
        // the old time and can fall due within this advance. The second drain runs what the
        // advance handed to the main queue. No real time passes here.
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // Runs the main queue until `done` (work of the global queue), for at most about ten seconds.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        // 5000 rounds of 2 ms make the ten seconds. The sleep is real time, unlike clock_, because
        // work on other threads does not wait for the manual clock. The condition is checked
        // straight after each drain, so a result delivered on the main queue is seen in the same
        // round.
        for (int i = 0; i < 5000; ++i) {
            dispatch::drainMain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // A broadcast from the peer (or the user's own when `subType` is 1), stamped a fixed time.
    std::shared_ptr<CEIMBrtMsg> broadcast(std::int32_t subType, std::int16_t ncType, std::int16_t ncStatus = kNcNotReplied)
    {
        auto b = std::make_shared<CEIMBrtMsg>();
        b->setMsgType(kMsgTypeBrt);
        b->setMsgSubType(subType);
        // Anything other than the sent subtype, offline included, becomes a received broadcast.
        b->setBrtType(subType == kMsgSubTypeSent ? kBrtSent : kBrtReceived);
        b->setNcType(ncType);
        b->setNcStatus(ncStatus);
        // reply() points at this same ID, which is how a reply is matched to the broadcast on
        // screen. A test that needs a reply to some other broadcast changes the reply's side of
        // the link.
        b->setMid("B1");
        // Both branches are cast to CEIMContact so that the conditional has a single type
        // whichever account is chosen.
        const auto& from = subType == kMsgSubTypeSent ? std::static_pointer_cast<CEIMContact>(me_) : std::static_pointer_cast<CEIMContact>(peer_);
        b->setFromJID(from->JID());
        b->setFromUID(from->ObjID());
        b->setFromName(from->Name());
        b->setSenderContact(from);
        b->setSubject("Quarterly figures");
        b->setMsg("Please read the figures and answer.");
        // 100 seconds before the default stamp of reply(), so a reply made with the defaults is
        // later than its broadcast. Tests that want an older reply pass 1'600'000'000.
        b->setStamp(ns::Date(1'700'000'000));
        b->setStatus(kMsgStatusRead);
        return b;
    }
    // A reply to B1: the user's own (`own`) or the peer's.
    std::shared_ptr<CEIMBrtMsg> reply(bool own, std::int32_t status, std::string body = "Noted", double stamp = 1'700'000'100)
    {
        // Built as a broadcast of type reply, so sender, names and direction follow the same rule
        // as above. The message ID and subject it inherits are then blanked, because the link to
        // B1 is held in ReBrtMsg and not in the reply's own ID.
        auto r = broadcast(own ? kMsgSubTypeSent : kMsgSubTypeReceived, kNcTypeReply);
        r->setMid("");
        r->setSubject("");
        r->setMsg(std::move(body));
        r->setStatus(status);
        r->setStamp(ns::Date(stamp));
        r->ReBrtMsg()->setMid("B1");
        return r;
    }
    void open(const std::shared_ptr<CEIMBrtMsg>& brt)
    {
        // Each call builds a new screen and navigation stack in the same window, so a loop over
        // cases can call it repeatedly. The closing settle lets the work started by showing the
        // screen finish before a test looks at it.
        screen = std::make_shared<BrtMsgViewController>();
        screen->initWithBrtMsg(brt);
        navigation_ = std::make_shared<ui::NavigationController>(screen);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
    }
    bool barShown()
    {
        // A bar may be absent, hidden, or built but not attached to a view. Each of these counts
        // as not shown.
        const auto& bar = screen->inputView();
        return bar && !bar->isHidden() && bar->superview();
    }
    // The dash stands for a header without the label, so a missing label cannot be mistaken for
    // one with empty text.
    std::string revertText() { return screen->headView()->revertLabel() ? screen->headView()->revertLabel()->text() : "-"; }
    std::shared_ptr<BrtReMsgCell> replyCell(int row)
    {
        // Layout first, so that the table has its cells in place. Replies start at row 1: row 1
        // shows the first entry of RevertMsgList and row 2 the second. The result is null when the
        // row has no cell or its cell is of another type.
        screen->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<BrtReMsgCell>(screen->tableView()->cellForRowAtIndexPath({0, row}));
    }
    // Types `text` into the bar and sends it as the bar's send key does.
    void replyWith(const std::string& text)
    {
        // With no connection up, the service refuses the reply during sendTypedText, so it is
        // already on its way to the failed state when this returns. Callers settle before they
        // check the outcome.
        screen->inputView()->setText(text);
        screen->sendTypedText();
    }
    int storedRowsOf(std::int64_t recordId)
    {
        // Stays 0 when the query yields no row. The count tells a record that was rewritten (1)
        // from one that was stored a second time (2).
        int rows = 0;
        EXPECT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select count(*) as n from MU_ExtMsg where RecordID = ?", {recordId});
            if (rs.next()) rows = rs.intForColumn("n");
        }));
        return rows;
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    // Has to stay below clock_: members are built in the order they are declared, and this one is
    // built from that pointer. Being a member, it is in force before SetUp runs and until the
    // fixture is destroyed.
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 625, 704));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<BrtMsgViewController> screen;
    std::shared_ptr<CEIMLocContact> peer_;
    BrtResultPoster poster_;
};

// ---------------------------------------------------------------------------------------------
// The recipients

class BroadcastRecipientsTest : public BroadcastFixture {
protected:
    // A broadcast from the peer to `people` colleagues of the own company, plus the whole
    // company, a department and a title when `places` is set.
    std::shared_ptr<CEIMBrtMsg> sentTo(int people, bool places)
    {
        // A notice asks for no reply, which keeps the reply bar out of the recipients tests.
        auto b = broadcast(kMsgSubTypeReceived, kNcTypeNotice);
        auto element = std::make_shared<CEIMToElementInfo>();
        element->setCompanyType(kToOwnCompany);
        element->setCompanyID(store_->locCorp()->ObjID());
        std::string users;
        for (int i = 0; i < people; ++i) {
            const std::string uid = "p" + std::to_string(i);
            auto person = addColleague(uid, "Person " + std::to_string(i));
            setOnline(*person, false);
            // Joins the IDs with commas and without a trailing one: three people give "p0,p1,p2".
            users += (i ? "," : "") + uid;
        }
        element->setToUsers(users);
        std::vector<std::shared_ptr<CEIMToElementInfo>> elements{element};
        if (places) {
            auto dept = std::make_shared<CEIMLocDept>();
            dept->setObjID("d1");
            dept->setName("Sales");
            auto title = std::make_shared<CEIMLocTitle>();
            title->setObjID("t1");
            title->setName("Engineer");
            const auto company = store_->locCorp();
            // The company's lists are changed under the company's own lock, as other threads may
            // be using them. The entries must be there before the grid opens, since the element
            // below names the department and title only by the IDs "d1" and "t1".
            ns::synchronized(*company, [&] {
                (void)company->AllDeptList()->appendaKey(dept, "d1");
                (void)company->TitleList()->appendaKey(title, "t1");
            });
            element->setToDepts("d1");
            element->setToTitles("t1");
            // The whole company is an element of its own, beside the one that lists people,
            // department and title. With places set, the grid therefore gets people + 3 entries.
            auto whole = std::make_shared<CEIMToElementInfo>();
            whole->setToCompany(true);
            whole->setCompanyID(store_->locCorp()->ObjID());
            elements.push_back(whole);
        }
        b->Tos()->setToElementList(elements);
        return b;
    }
    // Takes a plain object and not a broadcast, because one test hands the controller something
    // else on purpose.
    std::shared_ptr<ToMembersController> openMembers(std::shared_ptr<ns::Object> object)
    {
        auto members = std::make_shared<ToMembersController>();
        members->initWithObject(std::move(object));
        navigation_ = std::make_shared<ui::NavigationController>(members);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
        // The tests ask for cells right after this, so the table has to be laid out first.
        members->tableView()->layoutIfNeeded();
        return members;
    }
};

TEST_F(BroadcastRecipientsTest, SevenPlacesMakeARow)
{
    struct Case {
        int people;
        int rows;
        std::size_t lastRowPlaces;
    };
    // The two sides of the boundary: seven people fill one row exactly, and the eighth starts a
    // second row that holds one place.
    for (const Case c : {Case{7, 1, 7}, Case{8, 2, 1}}) {
        SCOPED_TRACE(c.people);
        const auto members = openMembers(sentTo(c.people, false));
        ASSERT_EQ(members->tableView()->numberOfRowsInSection(0), c.rows);
        const auto last = std::dynamic_pointer_cast<ContactGridCell>(members->tableView()->cellForRowAtIndexPath({0, c.rows - 1}));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->contacts().size(), c.lastRowPlaces);
        EXPECT_EQ(last->style(), ToMembersController::kGridStyle);
        // The row's part of the white card lies behind the places.
        ASSERT_TRUE(last->BGView());
        EXPECT_FALSE(last->BGView()->layer().sublayers().empty());
    }
}

TEST_F(BroadcastRecipientsTest, OnlyAPersonOpensTheCard)
{
    const auto members = openMembers(sentTo(2, true));
    const auto row = std::dynamic_pointer_cast<ContactGridCell>(members->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    // Two people, the department, the title and the whole company.
    ASSERT_EQ(row->contacts().size(), 5u);
    int people = 0;
    for (std::size_t i = 0; i < row->contacts().size(); ++i) {
        const auto& object = row->contacts()[i];
        SCOPED_TRACE(object->className());
        // Fires the button's own action, as a tap would, so the path from the cell to the
        // controller is covered too.
        row->gridsArr()[i]->button()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        settle();
        // The expected result is taken from the object's type and not from its position, so the
        // test does not depend on the order of the places.
        const bool person = std::dynamic_pointer_cast<CEIMContact>(object) != nullptr;
        const auto card = std::dynamic_pointer_cast<InfoViewController>(navigation_->topViewController());
        EXPECT_EQ(card != nullptr, person);
        if (card) {
            ++people;
            EXPECT_EQ(card->style(), ToMembersController::kCardStyle);
            // Back to the grid before the next place. Otherwise the card would still be on top,
            // and a place that opens nothing would seem to have opened it.
            navigation_->popViewControllerAnimated(false);
            settle();
        }
    }
    // Without this count the loop would also pass if no place were recognised as a person and no
    // card opened.
    EXPECT_EQ(people, 2);
}

TEST_F(BroadcastRecipientsTest, AnythingButABroadcastShowsNobody)
{
    // A contact in place of a broadcast has to give an empty grid.
    const auto members = openMembers(peer_);
    EXPECT_TRUE(members->dataSource().empty());
    EXPECT_EQ(members->tableView()->numberOfRowsInSection(0), 0);
}

// ---------------------------------------------------------------------------------------------
// The detail

using BroadcastDetailTest = BroadcastFixture;

// Four conditions have to hold together: the broadcast was received, it asks for a reply, its
// status says not replied, and no reply of the user is stored. Each case without a bar breaks one
// of them. The fifth shows that a stored reply is enough to hide the bar even while the status
// still says not replied.
TEST_F(BroadcastDetailTest, TheBarShowsOnlyWhileAReplyIsAskedForAndNotGiven)
{
    struct Case {
        const char* name;
        std::int32_t subType;
        std::int16_t ncType;
        std::int16_t ncStatus;
        bool ownReplyStored;
        bool bar;
    };
    const Case cases[] = {
        {"the user's own broadcast", kMsgSubTypeSent, kNcTypeAsksReply, kNcNotReplied, false, false},
        {"from offline storage", kMsgSubTypeOffline, kNcTypeAsksReply, kNcNotReplied, false, false},
        {"asks for no reply", kMsgSubTypeReceived, kNcTypeNotice, kNcNotReplied, false, false},
        {"asks and no reply of the user", kMsgSubTypeReceived, kNcTypeAsksReply, kNcNotReplied, false, true},
        {"asks, a reply stored, status still 0", kMsgSubTypeReceived, kNcTypeAsksReply, kNcNotReplied, true, false},
        {"asks and replied", kMsgSubTypeReceived, kNcTypeAsksReply, kNcReplied, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = broadcast(c.subType, c.ncType, c.ncStatus);
        // The peer's reply is present in every case, including the one with a bar, so a reply by
        // somebody else must not count as the user's.
        std::vector<std::shared_ptr<CEIMBrtMsg>> replies{reply(false, kMsgStatusRead)};
        if (c.ownReplyStored) replies.push_back(reply(true, kMsgStatusSent));
        b->setRevertMsgList(replies);
        open(b);
        EXPECT_EQ(barShown(), c.bar);
        // The bar is asked for its height only where one is expected. The table has to end at the
        // bar's top edge, or at the bottom of the screen when there is no bar.
        const double barHeight = c.bar ? screen->inputView()->frame().height() : 0;
        EXPECT_DOUBLE_EQ(screen->tableView()->frame().maxY(), screen->view()->bounds().height() - barHeight);
    }
}

// The reply field is widened over the camera button's place, and the button is gone from
// there: no button shows over the field, and a tap at its left end presses none.
TEST_F(BroadcastDetailTest, TheReplyFieldTakesTheCameraButtonsPlace)
{
    open(broadcast(kMsgSubTypeReceived, kNcTypeAsksReply));
    ASSERT_TRUE(barShown());
    const auto& bar = screen->inputView();
    const auto& field = bar->textViewBackgroundView();
    const gfx::Rect fieldOnScreen = field->convertRectTo(field->bounds(), nullptr);
    // The rectangle is the camera button's place in the bar's coordinates. The field has to begin
    // at x 18 of the bar or further left, and both sides are converted to the same space before
    // they are compared.
    EXPECT_LE(fieldOnScreen.minX(), bar->convertRectTo(gfx::Rect{18, 16, 32, 32}, nullptr).minX());
    // Walks the bar's whole view tree with an explicit stack. A hidden or fully transparent view
    // is skipped together with its subviews, since nothing inside it can be seen.
    std::vector<std::shared_ptr<ui::View>> pending{bar};
    while (!pending.empty()) {
        const auto view = pending.back();
        pending.pop_back();
        if (view->isHidden() || view->alpha() == 0) continue;
        if (std::dynamic_pointer_cast<ui::Button>(view)) {
            EXPECT_FALSE(view->convertRectTo(view->bounds(), nullptr).intersects(fieldOnScreen)) << "a button over the field";
        }
        for (const auto& sub : view->subviews()) pending.push_back(sub);
    }
    // The walk above covers what is visible; this covers what a finger meets. The point lies 20
    // inside the field's left edge and halfway down, where the camera button used to take the tap.
    const gfx::Point leftEnd = {fieldOnScreen.minX() + 20, fieldOnScreen.midY()};
    const auto hit = window_->hitTest(window_->convertPointFromScreen(leftEnd), nullptr);
    ASSERT_TRUE(hit);
    EXPECT_EQ(dynamic_cast<ui::Button*>(hit.get()), nullptr) << "a tap there presses " << hit->className();
}

TEST_F(BroadcastDetailTest, ARefusedReplyAsksForAReplyAgainAndOffersRetry)
{
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    open(b);
    ASSERT_TRUE(barShown());
    EXPECT_EQ(revertText(), stringWithKey("STR_Broadcast_NeedResponce"));
    // No connection is up: the service refuses the reply at once, from inside the send.
    replyWith("Agreed");
    settle();
    // A refused reply is kept in the broadcast's list, marked as failed, so that its cell can
    // offer to send it again.
    ASSERT_EQ(b->RevertMsgList().size(), 1u);
    const auto sent = b->RevertMsgList().front();
    EXPECT_EQ(sent->Msg(), "Agreed");
    EXPECT_EQ(sent->NcType(), kNcTypeReply);
    EXPECT_EQ(sent->ReBrtMsg()->Mid(), "B1");
    EXPECT_EQ(sent->Status(), kMsgStatusFailed);
    // The broadcast must not pass for answered when the reply did not get through, so the header
    // goes on asking for one.
    EXPECT_EQ(b->NcStatus(), kNcNotReplied);
    EXPECT_EQ(revertText(), stringWithKey("STR_Broadcast_NeedResponce"));
    // The failed reply counts as the user's: no bar; its cell offers sending again.
    EXPECT_FALSE(barShown());
    const auto cell = replyCell(1);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->retry()->isHidden());
    // Failing does not remove the record: one row stays in the store for the retry to reuse.
    EXPECT_EQ(storedRowsOf(sent->RecordID()), 1);
}

TEST_F(BroadcastDetailTest, AnAcceptedReplyShowsTheRepliedTextAndTheBarNeverReturns)
{
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    // An older reply of the peer, so that the order of the list can be checked once the new one is
    // accepted.
    b->setRevertMsgList({reply(false, kMsgStatusRead, "Earlier", 1'600'000'000)});
    open(b);
    replyWith("Agreed");
    settle();
    const auto sent = b->RevertMsgList().front();
    ASSERT_EQ(sent->Msg(), "Agreed");
    // The server's answer, recorded by the store as the message module records it.
    store_->updateExtmsgstatusmid(sent->RecordID(), kMsgStatusSent, std::string("R1"));
    // The result reaches the screen by way of the store's delegate and the notification, and
    // settling lets that relay finish. The reply had been refused for lack of a connection, so
    // this also shows a failed reply turning into a sent one.
    settle();
    EXPECT_EQ(sent->Status(), kMsgStatusSent);
    EXPECT_EQ(b->NcStatus(), kNcReplied);
    EXPECT_EQ(revertText(), stringWithKey("STR_Broadcast_Responce"));
    EXPECT_FALSE(barShown());
    // Newest first after a success.
    ASSERT_EQ(b->RevertMsgList().size(), 2u);
    EXPECT_EQ(b->RevertMsgList().front(), sent);
    const auto cell = replyCell(1);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->retry()->isHidden());
    EXPECT_FALSE(cell->activity()->isAnimating());
}

// Sending text again replaces the failed reply with a new object at the end of the list. The new
// object keeps the old record ID, so the store still has one row for it.
TEST_F(BroadcastDetailTest, ATextReplySentAgainMovesToTheEndUnderItsRecord)
{
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    b->setRevertMsgList({reply(false, kMsgStatusRead, "From the peer", 1'600'000'000)});
    open(b);
    replyWith("Agreed");
    settle();
    const auto failed = b->RevertMsgList().front();
    ASSERT_EQ(failed->Status(), kMsgStatusFailed);
    const std::int64_t record = failed->RecordID();
    // The record ID and stamp are noted before the retry, to be compared with those of the new
    // object.
    const auto before = failed->Stamp();
    // Puts a clear minute between the two attempts, so that the new stamp can differ from the old
    // one.
    clock_->advance(60);

    const auto cell = replyCell(1);
    ASSERT_TRUE(cell);
    screen->retryWithCell(*cell);
    settle();
    ASSERT_EQ(b->RevertMsgList().size(), 2u);
    const auto again = b->RevertMsgList().back();
    // A different object, while the list still has two entries: the failed one has left it.
    EXPECT_NE(again, failed);
    EXPECT_EQ(again->Msg(), "Agreed");
    EXPECT_EQ(again->RecordID(), record);
    EXPECT_EQ(b->RevertMsgList().front()->Msg(), "From the peer");
    ASSERT_TRUE(again->Stamp() && before);
    EXPECT_NE(again->Stamp()->timeIntervalSince1970(), before->timeIntervalSince1970());
    EXPECT_EQ(storedRowsOf(record), 1);
}

// Unlike text, a picture is sent again as the same object and does not move. It sits between two
// other replies, so a shift in either direction would show.
TEST_F(BroadcastDetailTest, APictureReplySentAgainKeepsItsPlace)
{
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    auto picture = reply(true, kMsgStatusFailed, "pic");
    picture->setFace(kFaceImage);
    picture->setRecordID(777);
    const auto later = reply(false, kMsgStatusRead, "later");
    b->setRevertMsgList({later, picture, reply(false, kMsgStatusRead, "first", 1'600'000'000)});
    open(b);
    // Row 2 is the second entry of the list, the picture.
    const auto cell = replyCell(2);
    ASSERT_TRUE(cell);
    screen->retryWithCell(*cell);
    settle();
    ASSERT_EQ(b->RevertMsgList().size(), 3u);
    EXPECT_EQ(b->RevertMsgList()[1], picture);
}

TEST_F(BroadcastDetailTest, OtherBroadcastsRepliesAndUnknownRecordsChangeNothing)
{
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    auto own = reply(true, kMsgStatusFailed);
    own->setRecordID(41);
    b->setRevertMsgList({own});
    open(b);
    auto& center = ns::NotificationCenter::defaultCenter();

    // Two unread replies that differ only in the broadcast they answer. The one for B2 is posted
    // first, and the one for B1 serves as the signal that the screen has dealt with such a
    // notification.
    auto elsewhere = reply(false, kMsgStatusUnread);
    elsewhere->ReBrtMsg()->setMid("B2");
    auto here = reply(false, kMsgStatusUnread);
    center.postNotificationName("kUpdateReceiveBrtMsgNotification", elsewhere);
    center.postNotificationName("kUpdateReceiveBrtMsgNotification", here);
    // Marking as read goes through the global queue, so settling alone is not enough; this waits
    // in real time.
    ASSERT_TRUE(pumpUntil([&] { return here->Status() == kMsgStatusRead; }));
    settle();
    EXPECT_EQ(elsewhere->Status(), kMsgStatusUnread);

    // The one reply on the screen has record 41, so a success reported for 99 must change neither
    // its status nor that of the broadcast.
    center.postNotificationName("kUpdateSendBrtStatusNotification", CEIMUIBrtStatus::itemWithRecordIDsucceed(99, true));
    settle();
    EXPECT_EQ(own->Status(), kMsgStatusFailed);
    EXPECT_EQ(b->NcStatus(), kNcNotReplied);
    // Still just the user's own reply: the received one was marked as read but is not expected in
    // this object's list.
    EXPECT_EQ(b->RevertMsgList().size(), 1u);
}

TEST_F(BroadcastDetailTest, TheHeaderAndTheReceiversButton)
{
    struct Case {
        const char* name;
        std::string body;
        bool receivers;
    };
    for (const Case& c : {Case{"no body, no receivers", "", false}, Case{"a body and receivers", "Read this.", true}}) {
        SCOPED_TRACE(c.name);
        auto b = broadcast(kMsgSubTypeReceived, kNcTypeNotice);
        b->setMsg(c.body);
        b->setSubject("");
        if (c.receivers) {
            auto element = std::make_shared<CEIMToElementInfo>();
            element->setToUsers(peer_->ObjID());
            b->Tos()->setToElementList({element});
        }
        open(b);
        auto& head = *screen->headView();
        EXPECT_EQ(head.subjectLabel()->text(), stringWithKey("STR_Broadcast_NoneSubject"));
        // A notice asks for no reply, so the header has no label for it at all, as opposed to an
        // empty one.
        EXPECT_EQ(head.revertLabel(), nullptr);
        if (c.body.empty()) {
            // An empty body shrinks to a height of 1, and the header ends right below it, as the
            // check on its height confirms for both cases.
            EXPECT_DOUBLE_EQ(head.msgView()->frame().height(), 1);
        } else {
            EXPECT_GT(head.msgView()->frame().height(), 20);
        }
        EXPECT_DOUBLE_EQ(head.frame().height(), head.msgView()->frame().maxY());
        // The button to the recipients exists only when the broadcast names some.
        EXPECT_EQ(screen->navigationItem()->leftBarButtonItem() != nullptr, c.receivers);
        if (c.receivers) {
            screen->leftBarButtonItemTap();
            settle();
            const auto members = std::dynamic_pointer_cast<ToMembersController>(navigation_->topViewController());
            ASSERT_TRUE(members);
            // One user in the element makes one place in the grid.
            EXPECT_EQ(members->dataSource().size(), 1u);
        }
    }
}

// The address is built from the JID: the part before the @ becomes the user, so "gone@c9" gives
// "gone". The company ID is filled in for a known colleague and left empty for a stranger, but the
// type is the own company in both cases.
TEST_F(BroadcastDetailTest, AReplyGoesToTheSenderEvenWhenTheDirectoryDoesNotKnowHim)
{
    struct Case {
        const char* name;
        std::string fromJid;
        std::string companyId;
    };
    const Case cases[] = {
        {"a colleague", "peer@c1", store_->locCorp()->ObjID()},
        {"nobody the directory holds", "gone@c9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
        // Just the JID and the name are replaced. The sender contact and UID set by broadcast()
        // are still the peer's, so getting "gone" proves that the JID decides.
        b->setFromJID(c.fromJid);
        b->setFromName("Sender");
        open(b);
        const auto to = screen->tos();
        ASSERT_TRUE(to);
        ASSERT_EQ(to->ToElementList().size(), 1u);
        const auto& element = *to->ToElementList().front();
        EXPECT_EQ(element.ToUsers(), c.fromJid.substr(0, c.fromJid.find('@')));
        EXPECT_EQ(element.ToUserNames(), "Sender");
        EXPECT_EQ(element.CompanyID(), c.companyId);
        EXPECT_EQ(element.CompanyType(), kToOwnCompany);
    }
}

TEST_F(BroadcastDetailTest, ADetailWithRepliesRenders)
{
    // Plain bubble and retry pictures, for looking (the bundle of the tests has none of its own).
    widgettest::provideSkin("chat_send_nor", {60, 40}, gfx::Color::rgb(0.2, 0.5, 0.9));
    widgettest::provideSkin("chat_send_press", {60, 40}, gfx::Color::rgb(0.1, 0.3, 0.7));
    widgettest::provideSkin("chat_recive_nor", {60, 40}, gfx::Color::rgb(1, 1, 1));
    widgettest::provideSkin("chat_recive_press", {60, 40}, gfx::Color::rgb(0.8, 0.8, 0.8));
    widgettest::provideSkin("sendMsgFailedForButton", {32, 32}, gfx::Color::rgb(0.9, 0.1, 0.1));
    auto b = broadcast(kMsgSubTypeReceived, kNcTypeAsksReply);
    b->setRevertMsgList({reply(true, kMsgStatusFailed, "I will send the figures tomorrow."),
                         reply(false, kMsgStatusRead, "Thanks, received.", 1'600'000'000)});
    open(b);
    screen->tableView()->layoutIfNeeded();
    const gfx::Image shot = ui::Renderer::renderScreen(1);
    // Checks only that a picture comes out; how it looks is left to whoever opens the snapshot.
    EXPECT_FALSE(shot.isNull());
    widgettest::keepSnapshot(shot, "broadcast-detail");
}

// ---------------------------------------------------------------------------------------------
// The reply cell

using BroadcastReplyCellTest = BroadcastFixture;

TEST_F(BroadcastReplyCellTest, SideFrameTimeNameAndSendingState)
{
    constexpr double W = 625;
    enum class Mark { None, Spinner, Retry };
    struct Case {
        const char* name;
        bool own;
        std::int32_t status;
        // Empty means the reply has no transfer task and its own status decides the mark. With a
        // task, the task decides: a reply marked sent still shows the spinner while its picture
        // waits, and one marked sending shows retry once its picture has failed.
        std::optional<std::int32_t> taskStatus;
        bool senderContact;
        Mark mark;
    };
    const Case cases[] = {
        {"own, sending", true, kMsgStatusSending, std::nullopt, true, Mark::Spinner},
        {"own, failed", true, kMsgStatusFailed, std::nullopt, true, Mark::Retry},
        {"own, sent", true, kMsgStatusSent, std::nullopt, true, Mark::None},
        {"own picture waiting", true, kMsgStatusSent, kFTStatusWaiting, true, Mark::Spinner},
        {"own picture failed", true, kMsgStatusSending, kFTStatusFailed, true, Mark::Retry},
        {"received", false, kMsgStatusRead, std::nullopt, true, Mark::None},
        {"received, no sender contact", false, kMsgStatusRead, std::nullopt, false, Mark::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reply(c.own, c.status);
        if (!c.senderContact) {
            // Without a contact the name has to come from the reply itself, and the avatar keeps
            // its place but has no picture.
            r->setSenderContact(nullptr);
            r->setFromName("Someone Else");
        }
        if (c.taskStatus) {
            auto task = std::make_shared<CEIMFTTask_Image>();
            task->setStatus(*c.taskStatus);
            task->setFileType(kFTFileImage);
            r->setFace(kFaceImage);
            r->setFTTask(task);
        }
        auto cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
        cell->setFrame({0, 0, W, 200});
        cell->setObjectforIndexPath(r, {0, 1});
        cell->layoutIfNeeded();
        const gfx::Rect bubble = cell->content()->frame();
        const gfx::Rect stamp = cell->stampLabel()->frame();
        EXPECT_FALSE(cell->stampLabel()->isHidden());
        EXPECT_FALSE(cell->stampLabel()->text().empty());
        if (c.own) {
            // Own replies sit on the right, 5 from the edge, so the bubble ends at 620 on this
            // row. The time stands above the bubble, and there is neither name nor avatar.
            EXPECT_NEAR(bubble.maxX(), W - 5, 0.01);
            EXPECT_DOUBLE_EQ(stamp.minY(), 10);
            EXPECT_DOUBLE_EQ(bubble.minY(), stamp.maxY() + 5);
            EXPECT_EQ(cell->nameLabel()->text(), "");
            EXPECT_TRUE(cell->avatarView()->isHidden());
        } else {
            // The avatar starts at 10 and is 50 wide, which leaves a gap of 5 before the bubble at
            // 65. The bubble hangs 2 below the name here, not below the time.
            EXPECT_DOUBLE_EQ(bubble.minX(), 65);
            EXPECT_DOUBLE_EQ(stamp.minY(), 16);
            EXPECT_EQ(cell->nameLabel()->text(), c.senderContact ? "Peer" : "Someone Else");
            EXPECT_DOUBLE_EQ(bubble.minY(), cell->nameLabel()->frame().maxY() + 2);
            EXPECT_FALSE(cell->avatarView()->isHidden());
            EXPECT_EQ(cell->avatarView()->frame(), gfx::Rect(10, 16, 50, 50));
            if (!c.senderContact) {
                EXPECT_TRUE(cell->avatarView()->image().isNull());
            }
        }
        // Both marks are compared in every case, so a spinner left running beside the retry button
        // would be noticed.
        EXPECT_EQ(cell->activity()->isAnimating(), c.mark == Mark::Spinner);
        EXPECT_EQ(!cell->retry()->isHidden(), c.mark == Mark::Retry);
        if (c.mark == Mark::Retry) {
            // Either mark ends 6 to the left of the bubble. The retry button also shares the
            // bubble's lower edge.
            EXPECT_DOUBLE_EQ(cell->retry()->frame().maxX(), bubble.minX() - 6);
            EXPECT_DOUBLE_EQ(cell->retry()->frame().maxY(), bubble.maxY());
        }
        if (c.mark == Mark::Spinner) {
            EXPECT_DOUBLE_EQ(cell->activity()->frame().maxX(), bubble.minX() - 6);
        }
    }
}

TEST_F(BroadcastReplyCellTest, APictureGoingBackToSendingStopsTheSpinnerUntilTheNextLayout)
{
    auto r = reply(true, kMsgStatusSent);
    r->setFace(kFaceImage);
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setStatus(kFTStatusTransferring);
    r->setFTTask(task);
    auto cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
    cell->setFrame({0, 0, 625, 200});
    cell->setObjectforIndexPath(r, {0, 1});
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->activity()->isAnimating());
    // No layout is requested in between, so the spinner has to stop as a direct effect of the
    // status change.
    r->setStatus(kMsgStatusSending);
    EXPECT_FALSE(cell->activity()->isAnimating());
    // layoutIfNeeded does nothing on a cell that is already laid out, so it is marked first. The
    // task is still transferring, and this pass starts the spinner again.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->activity()->isAnimating());
}

TEST_F(BroadcastReplyCellTest, ALongTimeOnANarrowRowIsCut)
{
    auto cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
    cell->setFrame({0, 0, 300, 200});
    cell->setObjectforIndexPath(reply(false, kMsgStatusRead), {0, 1});
    cell->layoutIfNeeded();
    // 0.4 * 300 - 100 leaves 20 for the time. With its right edge at 280, the label runs from 260
    // to 280.
    EXPECT_DOUBLE_EQ(cell->stampLabel()->frame().width(), 0.4 * 300 - 100);
    EXPECT_DOUBLE_EQ(cell->stampLabel()->frame().maxX(), 300 - 20);
}

TEST_F(BroadcastReplyCellTest, OnlyATextReplyOffersCopy)
{
    for (const std::int32_t face : {kFaceText, kFaceEmoticon, kFaceImage, kFaceVoice}) {
        SCOPED_TRACE(face);
        auto r = reply(false, kMsgStatusRead);
        r->setFace(face);
        auto cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
        cell->setFrame({0, 0, 625, 200});
        cell->setObjectforIndexPath(r, {0, 1});
        // An emoticon reply counts as text. The bubble's gesture recogniser and the answer to the
        // copy action have to agree, so that no menu opens without something to offer.
        const bool text = face == kFaceText || face == kFaceEmoticon;
        EXPECT_EQ(!cell->content()->gestureRecognizers().empty(), text);
        EXPECT_EQ(cell->canPerformActionwithSender(ui::kActionCopy, nullptr), text);
    }
}

TEST_F(BroadcastReplyCellTest, AReusedCellShowsTheNameOfTheReplyItShows)
{
    auto cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
    cell->setFrame({0, 0, 625, 200});
    // Every reply goes through the same cell, as it does when a table reuses one.
    const auto layOut = [&](const std::shared_ptr<CEIMBrtMsg>& r) {
        cell->setObjectforIndexPath(r, {0, 1});
        cell->layoutIfNeeded();
        return cell->nameLabel()->text();
    };
    EXPECT_EQ(layOut(reply(false, kMsgStatusRead)), "Peer");
    // The own reply comes between two received ones on purpose: it has to clear "Peer", and the
    // next reply has to fill in its own name again.
    EXPECT_EQ(layOut(reply(true, kMsgStatusSent)), "");
    auto other = reply(false, kMsgStatusRead);
    other->setSenderContact(nullptr);
    other->setFromName("Third");
    EXPECT_EQ(layOut(other), "Third");
}

TEST_F(BroadcastReplyCellTest, TheRetryPopoverOnlyForAFailedReply)
{
    for (const std::int32_t status : {kMsgStatusFailed, kMsgStatusSending, kMsgStatusSent}) {
        SCOPED_TRACE(status);
        auto b = broadcast(kMsgSubTypeReceived, kNcTypeNotice);
        b->setRevertMsgList({reply(true, status)});
        open(b);
        const auto cell = replyCell(1);
        ASSERT_TRUE(cell);
        // Calls the handler directly, even for the statuses that show no retry button, so it is
        // the handler's own check of the status that is tested.
        cell->retryButtonPressed();
        EXPECT_EQ(cell->popover() != nullptr, status == kMsgStatusFailed);
        // Dismissed before the next case opens a new screen in the same window.
        if (cell->popover()) cell->popover()->dismissPopoverAnimated(false);
        settle();
    }
}

}  // namespace
