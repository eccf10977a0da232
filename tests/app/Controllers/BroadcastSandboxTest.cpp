// The broadcast screens of the client in this process against kovalt-sandbox as a child
// process, the demo user logged in through the login screen: the broadcast waiting in the
// message store opened from the messages tab with its recipients; a broadcast composed on the
// composer (receivers from the contact picker, typed subject and body) reaching a second user (a
// headless client, kv_e2e_client, as a process of its own), stored once on both sides; and that
// user's reply coming back onto the broadcast's detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KMOObject/KMOMgtPub.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Controllers/ToMembersController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKMsgViewController.h"
#include "app/Views/BrtHeadView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKSegmentedControl.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/BrtReMsgCell.h"
#include "app/Views/cells/CSGridButton.h"
#include "app/Views/cells/ContactGridCell.h"
#include "app/Views/cells/DeptCheckCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/SandboxScreenFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kBrtSandboxWait = 60;
constexpr int kBrtSandboxUsers = 60;

// A word no earlier run wrote: the demo user's store outlives a run (and a repetition).
std::string freshWord()
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string out;
    for (int i = 0; i < 8; ++i) out += kHex[random() % 16];
    return out;
}

// A subject as kv_e2e_client reports it: one word, a space written "\s".
std::string reportedWord(const std::string& text)
{
    std::string out;
    for (const char c : text) out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out;
}

class BroadcastSandboxTest : public apptest::SandboxScreenTest {
protected:
    BroadcastSandboxTest() : SandboxScreenTest(kBrtSandboxUsers, kBrtSandboxWait) {}

    void SetUp() override
    {
        SandboxScreenTest::SetUp();
        if (HasFatalFailure()) return;
        // The company's directory comes after the login; the screens name its people and
        // departments.
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                return KovaltService::sharedKovaltService().contact(company_.jidOf(company_.users.back())) != nullptr &&
                       CoreData::sharedCoreData()->deptObj(company_.depts.back().id) != nullptr;
            },
            kBrtSandboxWait));
    }

    void releaseScreens() override
    {
        detail_.reset();
        if (home_ && home_->presentedViewController()) home_->dismissViewControllerAnimatedcompletion(false);
    }

    static void wait(double seconds) { kvtest::pumpUntil([] { return false; }, seconds); }

    // The messages tab, the master list after the login, showing its broadcasts segment.
    std::shared_ptr<ZKMsgViewController> broadcastList()
    {
        const auto& childs = home_->allChilds();
        const auto it = childs.find("ZKMsgViewController");
        if (it == childs.end() || it->second != home_->currentChild() || it->second->viewControllers().empty())
            return nullptr;
        auto tab = std::dynamic_pointer_cast<ZKMsgViewController>(it->second->viewControllers().front());
        if (tab && tab->segment()->selectedSegmentIndex() != 1) {
            tab->segment()->setSelectedSegmentIndex(1);
            tab->segmentAction();
        }
        return tab;
    }
    // The row of the broadcast `mid` in the list; -1 when it is not listed.
    static int rowOf(const ZKMsgViewController& tab, const std::string& mid)
    {
        const auto& rows = tab.otherMsgArr();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto b = std::dynamic_pointer_cast<CEIMBrtMsg>(rows[i]);
            if (b && b->Mid() == mid) return static_cast<int>(i);
        }
        return -1;
    }
    // Opens the broadcast `mid` by a tap on its row in the messages tab; its detail in detail_.
    void openBroadcast(const std::string& mid)
    {
        std::shared_ptr<ZKMsgViewController> tab;
        int row = -1;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return (tab = broadcastList()) && (row = rowOf(*tab, mid)) >= 0; },
                                      kBrtSandboxWait))
            << mid;
        const auto& table = tab->otherView();
        table->scrollToRowAtIndexPathatScrollPositionanimated({0, row}, ui::TableViewScrollPosition::None, false);
        table->layoutIfNeeded();
        const auto cell = table->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        ui::Application::shared().tapView(*cell);
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                const auto detail = home_->currentDetail();
                detail_ = detail && !detail->viewControllers().empty()
                              ? std::dynamic_pointer_cast<BrtMsgViewController>(detail->viewControllers().front())
                              : nullptr;
                return detail_ && detail_->brtMsg() && detail_->brtMsg()->Mid() == mid && detail_->isViewLoaded() &&
                       !home_->detailChildPushing();
            },
            kBrtSandboxWait))
            << mid;
        wait(0.5);
    }
    // Taps a bar button: its view, or the item where it has none of its own.
    static void tapItem(const std::shared_ptr<ui::BarButtonItem>& item)
    {
        ASSERT_TRUE(item);
        if (item->customView()) {
            ui::Application::shared().tapView(*item->customView());
        } else {
            item->sendAction();
        }
    }
    // Waits until `navigation` shows a controller of class T on top, settled; null after the wait.
    template <class T>
    static std::shared_ptr<T> topOf(ui::NavigationController& navigation)
    {
        std::shared_ptr<T> top;
        kvtest::pumpUntil([&] { return (top = std::dynamic_pointer_cast<T>(navigation.topViewController())) != nullptr; },
                          kBrtSandboxWait);
        wait(ui::NavigationController::kTransitionDuration + 0.2);
        return top;
    }

    // The second user: a person of a top-level department (so that the picker lists it at once),
    // as a headless client of its own logged in through the sandbox.
    const kvdemo::DemoUser& secondDemoUser() const
    {
        for (std::size_t i = 2; i < company_.users.size(); ++i) {
            for (const kvdemo::DemoDept& d : company_.depts) {
                if (d.id == company_.users[i].deptId && d.parentId.empty()) return company_.users[i];
            }
        }
        return company_.users[2];
    }
    kvdemo::ClientProcess& secondUser() { return SandboxScreenTest::secondUser(secondDemoUser()); }

    // The demo user's stored broadcasts (replies included) with this subject: (mid, status) each.
    static std::vector<std::pair<std::string, int>> storedWithSubject(const std::string& subject)
    {
        std::vector<std::pair<std::string, int>> out;
        EXPECT_TRUE(Database::sharedDatabase()->database().inTransaction(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select Mid, Status from MU_ExtMsg where Subject = ?", {subject});
            while (rs.next()) out.emplace_back(rs.stringForColumn("Mid").value_or(""), rs.intForColumn("Status"));
        }));
        return out;
    }
    // The demo user's stored replies to the broadcast `mid`: their texts.
    static std::vector<std::string> storedRepliesTo(const std::string& mid)
    {
        std::vector<std::string> out;
        EXPECT_TRUE(Database::sharedDatabase()->database().inTransaction(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select Msg from MU_ExtMsg where Re_Mid = ?", {mid});
            while (rs.next()) out.push_back(rs.stringForColumn("Msg").value_or(""));
        }));
        return out;
    }

    // Composes a broadcast to the second user on the composer, as the user does: the quick-action
    // button opens it, the add button the contact picker (the second user's department, then the
    // person, then done), the subject and the body typed, a reply asked for, and send pressed.
    // Answers the id the server gave it, once stored as sent.
    std::string composeAndSend(const std::string& subject, const std::string& body)
    {
        (*app_)->globalButton()->buttonHandler()(
            GlobalButtonItem::itemWithStyleclassNamemodal(11, "NewBrtViewController", true));
        std::shared_ptr<ui::NavigationController> sheet;
        EXPECT_TRUE(kvtest::pumpUntil(
            [&] {
                sheet = std::dynamic_pointer_cast<ui::NavigationController>(home_->presentedViewController());
                return sheet != nullptr;
            },
            kBrtSandboxWait));
        if (!sheet) return {};
        wait(ui::ViewController::kPresentationDuration + 0.2);
        const auto composer = std::dynamic_pointer_cast<NewBrtViewController>(sheet->viewControllers().front());
        EXPECT_TRUE(composer);
        if (!composer) return {};

        ui::Application::shared().tapView(*composer->addButton());
        const auto picker = topOf<ContactPickerController>(*sheet);
        EXPECT_TRUE(picker);
        if (!picker) return {};
        const kvdemo::DemoUser& second = secondDemoUser();
        const auto& depts = picker->deptDataSource();
        const auto dept = std::find_if(depts.begin(), depts.end(), [&](const std::shared_ptr<ns::Object>& e) {
            const auto d = std::dynamic_pointer_cast<CEIMDept>(e);
            return d && d->ObjID() == second.deptId;
        });
        EXPECT_NE(dept, depts.end()) << second.deptId;
        if (dept == depts.end()) return {};
        const int deptRow = static_cast<int>(dept - depts.begin());
        picker->deptTableView()->scrollToRowAtIndexPathatScrollPositionanimated({0, deptRow},
                                                                                ui::TableViewScrollPosition::None, false);
        picker->view()->layoutIfNeeded();
        const auto deptCell = std::dynamic_pointer_cast<DeptCheckCell>(picker->deptTableView()->cellForRowAtIndexPath({0, deptRow}));
        EXPECT_TRUE(deptCell);
        if (!deptCell) return {};
        deptCell->layoutIfNeeded();
        ui::Application::shared().tapView(*deptCell->titleLabel());
        wait(0.3);
        const auto& people = picker->curDeptContacts();
        const auto person = std::find_if(people.begin(), people.end(), [&](const std::shared_ptr<CEIMContact>& c) {
            return c && c->JID() == company_.jidOf(second);
        });
        EXPECT_NE(person, people.end()) << company_.jidOf(second);
        if (person == people.end()) return {};
        const int personRow = static_cast<int>(person - people.begin());
        picker->curDeptTableView()->scrollToRowAtIndexPathatScrollPositionanimated(
            {0, personRow}, ui::TableViewScrollPosition::None, false);
        picker->view()->layoutIfNeeded();
        const auto personCell = picker->curDeptTableView()->cellForRowAtIndexPath({0, personRow});
        EXPECT_TRUE(personCell);
        if (!personCell) return {};
        ui::Application::shared().tapView(*personCell);
        wait(0.3);
        tapItem(picker->navigationItem()->rightBarButtonItem());
        EXPECT_EQ(topOf<NewBrtViewController>(*sheet), composer);
        EXPECT_EQ(composer->contacts().size(), 1u);
        if (composer->contacts().size() != 1 || composer->contacts().front()->JID() != company_.jidOf(second)) return {};

        ui::Application::shared().tapView(*composer->subjectTextField());
        ui::Application::shared().sendText(subject);
        ui::Application::shared().tapView(*composer->contentTextView());
        ui::Application::shared().sendText(body);
        wait(0.5);
        ui::Application::shared().tapView(*composer->feedbackButton());
        EXPECT_EQ(composer->ncType(), kNcTypeAsksReply);
        tapItem(composer->navigationItem()->rightBarButtonItem());
        EXPECT_TRUE(kvtest::pumpUntil([&] { return home_->presentedViewController() == nullptr; }, kBrtSandboxWait));
        EXPECT_TRUE(composer->isGone());

        std::string mid;
        EXPECT_TRUE(kvtest::pumpUntil(
            [&] {
                const auto stored = storedWithSubject(subject);
                if (stored.size() != 1 || stored.front().second != kMsgStatusSent) return false;
                mid = stored.front().first;
                return !mid.empty();
            },
            kBrtSandboxWait))
            << ::testing::PrintToString(storedWithSubject(subject));
        return mid;
    }

    std::shared_ptr<BrtMsgViewController> detail_;
};

// The broadcast waiting for everyone, opened from the messages tab: its subject, sender and
// body in the header, no reply bar (it asks for none), and its recipients, the company's
// top-level departments, in the recipients grid.
TEST_F(BroadcastSandboxTest, TheWaitingBroadcastOpensWithItsRecipients)
{
    ASSERT_FALSE(company_.broadcasts.empty());
    const kvdemo::DemoBroadcast& waiting = company_.broadcasts.front();
    ASSERT_NO_FATAL_FAILURE(openBroadcast(waiting.id));
    auto& head = *detail_->headView();
    EXPECT_EQ(head.subjectLabel()->text(), waiting.subject);
    EXPECT_EQ(head.publisherLabel()->text(), waiting.fromName);
    ASSERT_TRUE(head.msgLabel());
    EXPECT_EQ(head.msgLabel()->html(), waiting.text);
    EXPECT_FALSE(head.stampLabel()->text().empty());
    EXPECT_EQ(detail_->brtMsg()->FromJID(), waiting.fromJid);
    EXPECT_FALSE(detail_->inputView());

    ASSERT_NO_FATAL_FAILURE(tapItem(detail_->navigationItem()->leftBarButtonItem()));
    const auto members = topOf<ToMembersController>(*home_->currentDetail());
    ASSERT_TRUE(members);
    std::vector<std::string> expected, listed, shown;
    for (const std::string& id : waiting.toDeptIds) {
        for (const kvdemo::DemoDept& d : company_.depts) {
            if (d.id == id) expected.push_back(d.name);
        }
    }
    for (const auto& place : members->dataSource()) {
        const auto dept = std::dynamic_pointer_cast<CEIMDept>(place);
        listed.push_back(dept ? dept->Name() : std::string("not a department: ") + place->className());
    }
    EXPECT_EQ(listed, expected);
    auto& table = *members->tableView();
    table.layoutIfNeeded();
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        const auto cell = std::dynamic_pointer_cast<ContactGridCell>(table.cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        for (const auto& place : cell->gridsArr()) {
            if (place->object()) shown.push_back(place->titleLabel()->text());
        }
    }
    EXPECT_EQ(shown, expected);
}

// A broadcast composed here reaches the second user, who stores it once; here it is stored once,
// sent, under the id the server gave it, and listed once.
TEST_F(BroadcastSandboxTest, AComposedBroadcastReachesTheSecondUserOnce)
{
    kvdemo::ClientProcess& second = secondUser();
    const std::string word = freshWord();
    const std::string subject = "Release plan " + word;
    const std::string body = "Please read the plan & answer by Friday " + word;
    const std::string mid = composeAndSend(subject, body);
    ASSERT_FALSE(mid.empty());

    const std::string line = "brtreceived " + me_ + " " + mid + " " + std::to_string(kNcTypeAsksReply) + " " +
                             reportedWord(subject) + " " + body;
    ASSERT_TRUE(second.waitForLine(line, kBrtSandboxWait)) << ::testing::PrintToString(second.lines());
    second.skipRead();
    second.command("brthistory");
    ASSERT_TRUE(second.waitForLine("end brthistory", kBrtSandboxWait)) << second.ended();
    int stored = 0;
    for (const auto& l : second.lines()) stored += l.rfind("brthistory " + mid + " ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stored, 1) << ::testing::PrintToString(second.lines());
    EXPECT_EQ(std::count(second.lines().begin(), second.lines().end(),
                         "brthistory " + mid + " " + std::to_string(kMsgSubTypeReceived) + " " +
                             std::to_string(kMsgStatusUnread) + " " + std::to_string(kNcTypeAsksReply) + " " + me_ +
                             " " + reportedWord(subject) + " " + body),
              1)
        << ::testing::PrintToString(second.lines());

    EXPECT_EQ(storedWithSubject(subject).size(), 1u);
    const auto tab = broadcastList();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(kvtest::pumpUntil([&] { return rowOf(*tab, mid) >= 0; }, kBrtSandboxWait));
    int listed = 0;
    for (const auto& row : tab->otherMsgArr()) {
        const auto b = std::dynamic_pointer_cast<CEIMBrtMsg>(row);
        listed += b && b->Mid() == mid ? 1 : 0;
    }
    EXPECT_EQ(listed, 1);
}

// The second user's reply to a broadcast composed here shows on the broadcast's detail, open
// while it arrives, once, and is stored once on both sides.
TEST_F(BroadcastSandboxTest, TheSecondUsersReplyShowsOnTheBroadcastsDetail)
{
    kvdemo::ClientProcess& second = secondUser();
    const std::string word = freshWord();
    const std::string subject = "Lunch order " + word;
    const std::string mid = composeAndSend(subject, "Soup or curry? " + word);
    ASSERT_FALSE(mid.empty());
    ASSERT_TRUE(second.waitForPrefix("brtreceived " + me_ + " " + mid + " ", kBrtSandboxWait))
        << ::testing::PrintToString(second.lines());
    ASSERT_NO_FATAL_FAILURE(openBroadcast(mid));
    EXPECT_EQ(detail_->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(detail_->navigationItem()->leftBarButtonItem());

    const std::string answer = "Curry, please\nand a lemonade " + word;
    second.command("brtreply " + mid + " Curry, please\\nand a lemonade " + word);
    const auto replying = second.waitForPrefix("brtreplying ", kBrtSandboxWait);
    ASSERT_TRUE(replying) << second.ended();
    ASSERT_TRUE(second.waitForLine("brtdone " + replying->substr(std::string("brtreplying ").size()) + " YES",
                                   kBrtSandboxWait))
        << ::testing::PrintToString(second.lines());

    const auto broadcast = detail_->brtMsg();
    ASSERT_TRUE(kvtest::pumpUntil([&] { return detail_->tableView()->numberOfRowsInSection(0) == 2; }, kBrtSandboxWait))
        << detail_->tableView()->numberOfRowsInSection(0);
    ASSERT_EQ(broadcast->RevertMsgList().size(), 1u);
    const auto reply = broadcast->RevertMsgList().front();
    EXPECT_EQ(reply->Msg(), answer);
    EXPECT_EQ(reply->FromJID(), company_.jidOf(secondDemoUser()));
    auto& table = *detail_->tableView();
    table.layoutIfNeeded();
    const auto cell = std::dynamic_pointer_cast<BrtReMsgCell>(table.cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->userInfo(), std::static_pointer_cast<CEIMUserMsg>(reply));
    EXPECT_EQ(cell->nameLabel()->text(), secondDemoUser().name);
    // Nothing more arrives: once here, once there.
    wait(1.0);
    EXPECT_EQ(broadcast->RevertMsgList().size(), 1u);
    EXPECT_EQ(storedRepliesTo(mid), std::vector<std::string>{answer});
    second.skipRead();
    second.command("brthistory");
    ASSERT_TRUE(second.waitForLine("end brthistory", kBrtSandboxWait)) << second.ended();
    const std::string own = "brthistoryreply " + mid + " " + std::to_string(kMsgSubTypeSent) + " " +
                            std::to_string(kMsgStatusSent) + " " + company_.jidOf(secondDemoUser()) +
                            " Curry, please\\nand a lemonade " + word;
    EXPECT_EQ(std::count(second.lines().begin(), second.lines().end(), own), 1) << ::testing::PrintToString(second.lines());
}

}  // namespace
