// The broadcast composer over a signed-in account's real store, opened from the home screen as
// the user opens it: the send button and its refusals, the body's limit with typing, pasting and
// input methods, emoticon tokens, the receivers line and list, the recipients by company, the
// keyboard layouts, the app-wide big-keyboard mode it leaves behind, and a broadcast sent,
// refused and sent again under its record through the loopback IM server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/CSKeyboardPanel.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/ContactGridCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/home/HomeScreenFixture.h"
#include "tests/app/shell/PeerSessionFixture.h"
#include "tests/support/ChatTestFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using gfx::Rect;

std::string repeated(std::size_t n, const std::string& piece = "a")
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

std::string inputLimitText(std::size_t left)
{
    return stringWithFormatNumber(stringWithKey("STR_NewBroadcast_InputLimit"), left);
}

// The composer opened from the home screen: a new broadcast from the quick-action button, or a
// failed one as the message list opens it.
class Composer : public hometest::HomeScreen {
protected:
    void TearDown() override
    {
        if (home() && home()->presentedViewController()) home()->dismissViewControllerAnimatedcompletion(false);
        settle(3);  // the HUDs' hiding and the sheet's animations
        composer_.reset();
        ui::SoftKeyboard::shared().reset();
        GlobalCore::sharedInstance().setIsBigKeyboard(false);
        HomeScreen::TearDown();
    }

    NewBrtViewController& open(std::shared_ptr<CEIMBrtMsg> failed = nullptr)
    {
        if (failed) {
            home()->selectDetailChildWithIndexPath(ns::Value(std::static_pointer_cast<ns::Object>(failed)));
        } else {
            (*app_)->globalButton()->buttonHandler()(
                GlobalButtonItem::itemWithStyleclassNamemodal(11, "NewBrtViewController", true));
        }
        settle();
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        EXPECT_TRUE(sheet);
        composer_ = sheet ? std::dynamic_pointer_cast<NewBrtViewController>(sheet->viewControllers().front()) : nullptr;
        EXPECT_TRUE(composer_);
        return *composer_;
    }

    std::shared_ptr<ui::BarButtonItem> sendItem() const { return composer_->navigationItem()->rightBarButtonItem(); }
    std::shared_ptr<ui::Button> sendButton() const
    {
        return std::dynamic_pointer_cast<ui::Button>(sendItem()->customView());
    }
    std::string hudText() const
    {
        const auto hud = ui::ProgressHUD::HUDForView(*(*app_)->window());
        return hud ? hud->labelText() : std::string();
    }
    // Puts `text` in the body with the caret at `caret` (programmatic: nothing is asked).
    void setBody(const std::string& text, std::size_t caret)
    {
        const auto& body = composer_->contentTextView();
        body->setText(text);
        body->setSelectedRange({caret, 0});
        composer_->refreshViewWithContent();
    }
    std::vector<std::shared_ptr<CEIMContact>> colleagues(int count)
    {
        std::vector<std::shared_ptr<CEIMContact>> out;
        for (int i = 0; i < count; ++i)
            out.push_back(addColleague("c" + std::to_string(i), "Colleague" + std::to_string(i)));
        return out;
    }
    static std::string phrase(std::size_t index)
    {
        return ZKEmoticonManager::sharedInstance().emoticons().at(index)->phrase();
    }
    // The user's own broadcast that failed, stored, its body `typed` as the composer sends it.
    std::shared_ptr<CEIMBrtMsg> storedFailedBroadcast(const std::string& typed, std::int16_t ncType)
    {
        auto tos = std::make_shared<CEIMToInfo>();
        auto element = std::make_shared<CEIMToElementInfo>();
        element->setCompanyID(store_->locCorp()->ObjID());
        element->setCompanyType(kToOwnCompany);
        element->setToUsers("c0,c1");
        element->setToUserNames("Colleague0,Colleague1");
        tos->setToElementList({element});
        auto msg = std::make_shared<CEIMBrtMsg>();
        msg->setMsgType(kMsgTypeBrt);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setBrtType(kBrtSent);
        msg->setFormType(kBrtFormMulti);
        msg->setStatus(kMsgStatusFailed);
        msg->setNcType(ncType);
        msg->setSubject("Plan");
        msg->setMsg(translate(typed, msg.get()));
        msg->setFromJID(me_->JID());
        msg->setStamp(KArith::localCurrentData());
        msg->setTos(tos);
        EXPECT_NE(store_->saveExtmsg(msg), CoreDataSaveResult::NotKept);
        EXPECT_GT(msg->RecordID(), 0);
        return msg;
    }

    std::shared_ptr<NewBrtViewController> composer_;
};

// The send button follows the receivers, the subject and the body: grey and disabled only with
// no receiver and both texts blank (spaces and line breaks count as blank).
TEST_F(Composer, SendButtonIsGreyOnlyWithoutReceiversAndText)
{
    struct Case {
        const char* name;
        int receivers;
        const char* subject;  // typed into the field
        const char* body;     // typed into the body
        bool enabled;
    };
    const Case cases[] = {
        {"nothing", 0, "", "", false},
        {"a receiver", 1, "", "", true},
        {"a subject", 0, "Plan", "", true},
        {"a body", 0, "", "hello", true},
        {"subject of spaces and line breaks", 0, " \n \r\n ", "", false},
        {"body of spaces and line breaks", 0, "", "  \n\n ", false},
        {"both blank", 0, " ", "\n", false},
        {"blank texts and a receiver", 1, " ", "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBrtViewController& screen = open();
        EXPECT_FALSE(sendItem()->isEnabled());  // as it opens
        if (c.receivers) screen.setContacts(colleagues(c.receivers));
        if (*c.subject) {
            ASSERT_TRUE(screen.subjectTextField()->becomeFirstResponder());
            screen.subjectTextField()->typeText(c.subject);
        }
        if (*c.body) {
            ASSERT_TRUE(screen.contentTextView()->becomeFirstResponder());
            screen.contentTextView()->typeText(c.body);
        }
        EXPECT_EQ(sendItem()->isEnabled(), c.enabled);
        EXPECT_EQ(sendButton()->isEnabled(), c.enabled);
        EXPECT_EQ(sendButton()->titleLabel()->text(), stringWithKey("STR_PUBLIC_SEND"));
        if (!c.enabled) {
            EXPECT_EQ(sendButton()->titleColorForState(ui::ControlStateNormal), gfx::Color::grayColor());
        }
        home()->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

// Pressed without receivers, or with receivers and blank texts, the send shows why and sends
// nothing: the screen stays with what was entered.
TEST_F(Composer, SendRefusalsShowTheirMessageAndKeepTheScreen)
{
    struct Case {
        const char* name;
        int receivers;
        const char* subject;
        const char* hud;
    };
    const Case cases[] = {
        {"no receivers", 0, "Plan", "STR_PUBLIC_PleaseChose"},
        {"receivers, blank texts", 2, " \n", "STR_Broadcast_Notify1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::Recorder posted;
        NewBrtViewController& screen = open();
        if (c.receivers) screen.setContacts(colleagues(c.receivers));
        screen.subjectTextField()->setText(c.subject);
        screen.rightBarButtonItemPressed();
        settle(0.1);
        EXPECT_EQ(hudText(), stringWithKey(c.hud));
        EXPECT_EQ(posted.count(NewBrtViewController::kWillSendBrtStatusNotification), 0);
        EXPECT_EQ(home()->presentedViewController()->childViewControllers().front(), composer_);
        EXPECT_EQ(screen.subjectTextField()->text(), c.subject);
        EXPECT_EQ(screen.contacts().size(), std::size_t(c.receivers));
        EXPECT_EQ(sharedUserDB().MU_ExtMsg_TotalCount(), 0);
        home()->dismissViewControllerAnimatedcompletion(false);
        settle(2);
    }
}

// The counter counts down from 500 in UTF-16 units, leaves out what an input method is still
// composing and never goes below 0.
TEST_F(Composer, CounterLeavesOutMarkedTextAndNeverGoesNegative)
{
    NewBrtViewController& screen = open();
    const auto& body = screen.contentTextView();
    const auto& counter = screen.caculateInputLabel();
    EXPECT_EQ(counter->text(), inputLimitText(500));
    ASSERT_TRUE(body->becomeFirstResponder());
    body->typeText("abc");
    EXPECT_EQ(counter->text(), inputLimitText(497));
    body->typeText("\xF0\x9F\x98\x80");  // an emoji: two units
    EXPECT_EQ(counter->text(), inputLimitText(495));
    body->setMarkedTextselectedRange("zhong", {5, 0});
    EXPECT_EQ(body->textLength(), 10u);
    EXPECT_EQ(counter->text(), inputLimitText(495));
    body->typeText("\xE4\xB8\xAD");  // the composition committed as one character
    EXPECT_EQ(counter->text(), inputLimitText(494));
    // A body put in place past the limit (as an edited broadcast may bring) shows 0.
    setBody(repeated(520), 520);
    EXPECT_EQ(counter->text(), inputLimitText(0));
}

// At the limit typing is refused; a paste that would pass it is refused whole, one that fits
// goes in.
TEST_F(Composer, TypingAtTheLimitAndOversizedPastesAreRefused)
{
    NewBrtViewController& screen = open();
    const auto& body = screen.contentTextView();
    ASSERT_TRUE(body->becomeFirstResponder());
    setBody(repeated(499), 499);
    body->typeText("b");
    EXPECT_EQ(body->textLength(), 500u);
    body->typeText("c");
    body->typeText("\xF0\x9F\x98\x80");
    EXPECT_EQ(body->text(), repeated(499) + "b");

    struct Case {
        const char* name;
        std::size_t before;
        std::string pasted;
        std::size_t after;
    };
    const Case cases[] = {
        {"past the limit by one", 490, repeated(11, "x"), 490},
        {"emoji past the limit by one unit", 495, repeated(3, "\xF0\x9F\x98\x80"), 495},
        {"exactly to the limit", 490, repeated(10, "x"), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBody(repeated(c.before), c.before);
        ui::Pasteboard::generalPasteboard().setString(c.pasted);
        body->performEditAction("paste:");
        EXPECT_EQ(body->textLength(), c.after);
    }
}

// An input method's entry past 500 units is cut back: before the caret as far as text stands
// there, the rest from the end, never half a surrogate pair.
TEST_F(Composer, InputMethodOverflowIsCutBeforeTheCaretThenFromTheEnd)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        const char* name;
        std::string text;
        std::size_t caret;
        std::string composed;        // the input method's marked text at the caret
        std::size_t caretInComposed; // where it leaves its own caret
        std::string expected;
        std::size_t expectedCaret;
    };
    const Case cases[] = {
        {"all before the caret", repeated(498), 498, "xyz", 3, repeated(498) + "xy", 500},
        {"fewer before the caret than the excess", repeated(499), 0, "xyz", 0, "xyz" + repeated(497), 0},
        {"part before the caret, the rest from the end", "q" + repeated(498), 1, "xyzw", 1, "yzw" + repeated(497), 0},
        {"the end is an emoji", repeated(497) + emoji, 0, "xy", 0, "xy" + repeated(497), 0},
        {"an emoji just before the cut", emoji + repeated(498), 2, "z", 0, "z" + repeated(498), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBrtViewController& screen = open();
        const auto& body = screen.contentTextView();
        ASSERT_TRUE(body->becomeFirstResponder());
        setBody(c.text, c.caret);
        body->setMarkedTextselectedRange(c.composed, {c.caretInComposed, 0});
        EXPECT_LE(body->textLength(), 500u);
        EXPECT_EQ(body->text(), c.expected);
        EXPECT_EQ(body->selectedRange(), (ns::Range{c.expectedCaret, 0}));
        EXPECT_EQ(screen.caculateInputLabel()->text(), inputLimitText(500 - ns::utf16Length(c.expected)));
        home()->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

// The cut on its own, at its edges.
TEST(NewBrtCut, CutsTheExcessAndKeepsPairsWhole)
{
    struct Case {
        std::u16string text;
        std::size_t caret;
        std::size_t limit;
        std::u16string expected;
        std::size_t expectedCaret;
    };
    const Case cases[] = {
        {u"abc", 3, 5, u"abc", 3},
        {u"abcdef", 6, 4, u"abcd", 4},
        {u"abcdef", 2, 4, u"cdef", 0},
        {u"abcdef", 1, 3, u"bcd", 0},
        {u"a\U0001F600bc", 3, 4, u"abc", 1},   // the excess ends inside the pair before the caret
        {u"ab\U0001F600", 0, 3, u"ab", 0},     // the end would split the pair
        {u"", 0, 0, u"", 0},
    };
    for (const Case& c : cases) {
        const NewBrtCut cut = newBrtCutToLimit(c.text, c.caret, c.limit);
        EXPECT_EQ(cut.text, c.expected);
        EXPECT_EQ(cut.caret, c.expectedCaret);
        EXPECT_LE(cut.text.size(), c.limit);
    }
}

// A delete right after an emoticon token takes the whole token; elsewhere one character.
TEST_F(Composer, DeletingAfterATokenRemovesTheToken)
{
    ASSERT_GE(ZKEmoticonManager::sharedInstance().emoticons().size(), 2u);
    const std::string token = "[" + phrase(1) + "]";
    NewBrtViewController& screen = open();
    const auto& body = screen.contentTextView();
    ASSERT_TRUE(body->becomeFirstResponder());
    setBody("hi" + token + "x" + token, 3 + ns::utf16Length(token));
    body->typeDeleteBackward();  // after "x"
    EXPECT_EQ(body->text(), "hi" + token + token);
    body->typeDeleteBackward();  // after the first token
    EXPECT_EQ(body->text(), "hi" + token);
    EXPECT_EQ(body->selectedRange(), (ns::Range{2, 0}));
    EXPECT_EQ(screen.caculateInputLabel()->text(), inputLimitText(500 - 2 - ns::utf16Length(token)));
    body->setSelectedRange({body->textLength(), 0});
    body->typeDeleteBackward();
    EXPECT_EQ(body->text(), "hi");
    body->typeText("[unknown]");
    body->typeDeleteBackward();
    EXPECT_EQ(body->text(), "hi[unknown");
}

// The emoticon button swaps the keyboard for the big panel; a pick goes in at the caret as its
// token and brings the keyboard back; a pick that does not fit is dropped.
TEST_F(Composer, PickedEmoticonGoesInAtTheCaretAndTheKeyboardComesBack)
{
    NewBrtViewController& screen = open();
    EXPECT_TRUE(GlobalCore::sharedInstance().isBigKeyboard());
    const auto& body = screen.contentTextView();
    setBody("ab", 1);
    screen.emoticonButtonClick();
    settle();
    EXPECT_TRUE(body->isFirstResponder());
    EXPECT_TRUE(screen.emoticon()->isSelected());
    EXPECT_EQ(body->inputView(), std::static_pointer_cast<ui::View>(screen.keyboardPanel()));
    EXPECT_EQ(ui::SoftKeyboard::shared().keyboardView(), std::static_pointer_cast<ui::View>(screen.keyboardPanel()));
    const gfx::Image panelUp = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(panelUp, "new_brt_composer_big_panel");
    EXPECT_FALSE(panelUp.isNull());

    const std::string token = "[" + phrase(0) + "]";
    ns::NotificationCenter::defaultCenter().postNotificationName("CSEmoticonDidPicked", std::make_shared<AppText>(phrase(0)));
    EXPECT_EQ(body->text(), "ab");  // on the main queue, later
    settle();
    EXPECT_EQ(body->text(), "a" + token + "b");
    EXPECT_EQ(body->selectedRange(), (ns::Range{1 + ns::utf16Length(token), 0}));
    EXPECT_FALSE(body->inputView());
    EXPECT_FALSE(screen.emoticon()->isSelected());
    EXPECT_NE(ui::SoftKeyboard::shared().keyboardView(), std::static_pointer_cast<ui::View>(screen.keyboardPanel()));
    EXPECT_EQ(screen.caculateInputLabel()->text(), inputLimitText(500 - 2 - ns::utf16Length(token)));

    const std::string full = repeated(500 - ns::utf16Length(token) + 1);
    setBody(full, 3);
    ns::NotificationCenter::defaultCenter().postNotificationName("CSEmoticonDidPicked", std::make_shared<AppText>(phrase(0)));
    ns::NotificationCenter::defaultCenter().postNotificationName("CSEmoticonDidPicked");
    settle();
    EXPECT_EQ(body->text(), full);
}

// Ten receivers fill two rows of the list (9 and 1); a removal there shows in the names line
// once the list is left.
TEST_F(Composer, ReceiversListRowsAndRemoval)
{
    NewBrtViewController& screen = open();
    const auto people = colleagues(10);
    screen.setContacts(people);
    EXPECT_EQ(screen.caculateMembersLabel()->text(), stringWithFormatNumber(stringWithKey("STR_NewBrt_Total"), 10));
    EXPECT_EQ(screen.membersLabel()->text().substr(0, 23), "Colleague0,Colleague1,C");
    // Both in whole points, the count ending at 595 and the names 5 points before the count.
    EXPECT_NEAR(screen.caculateMembersLabel()->frame().maxX(), 595, 1);
    EXPECT_NEAR(screen.membersLabel()->frame().maxX(), 590 - screen.caculateMembersLabel()->frame().width(), 1);
    EXPECT_EQ(screen.membersLabel()->frame().origin, (gfx::Point{100, 15}));
    screen.membersButtonClick();
    settle();
    const auto list = screen.membersList();
    ASSERT_TRUE(list);
    EXPECT_EQ(screen.navigationController()->topViewController(), list);
    EXPECT_EQ(list->title(), stringWithKey("STR_NewBroadcast_title_edit"));
    const auto table = list->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    const auto row0 = std::dynamic_pointer_cast<ContactGridCell>(table->cellForRowAtIndexPath({0, 0}));
    const auto row1 = std::dynamic_pointer_cast<ContactGridCell>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(row0 && row1);
    EXPECT_EQ(row0->contacts().size(), 9u);
    EXPECT_EQ(row1->contacts().size(), 1u);
    EXPECT_EQ(row0->style(), 4u);
    row0->handler()(people[0]);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen.contacts().size(), 9u);
    const auto back = std::dynamic_pointer_cast<ui::Button>(list->navigationItem()->leftBarButtonItem()->customView());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->titleLabel()->text(), stringWithKey("STR_Setting_Back"));
    back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(screen.navigationController()->topViewController(), composer_);
    EXPECT_EQ(screen.membersLabel()->text().substr(0, 11), "Colleague1,");
    EXPECT_EQ(screen.caculateMembersLabel()->text(), stringWithFormatNumber(stringWithKey("STR_NewBrt_Total"), 9));
}

// Receivers of two companies make two recipient elements, in receiver order, the own company's
// with type 1.
TEST_F(Composer, RecipientsAreGroupedByCompany)
{
    NewBrtViewController& screen = open();
    auto partner = std::make_shared<CEIMunCompany>();
    partner->setObjID("p1");
    auto stranger = addColleague<CEIMunContact>("p1-1", "Partner1");
    stranger->setCompany(partner);
    const auto own = colleagues(2);
    screen.setContacts({own[0], stranger, own[1]});
    const auto tos = screen.tos();
    ASSERT_EQ(tos->ToElementList().size(), 2u);
    const auto& first = *tos->ToElementList()[0];
    const auto& second = *tos->ToElementList()[1];
    EXPECT_EQ(first.CompanyID(), KovaltService::sharedKovaltService().curCompany()->ObjID());
    EXPECT_EQ(first.CompanyType(), kToOwnCompany);
    EXPECT_EQ(first.ToUsers(), "c0,c1");
    EXPECT_EQ(first.ToUserNames(), "Colleague0,Colleague1");
    EXPECT_EQ(second.CompanyID(), "p1");
    EXPECT_EQ(second.CompanyType(), kToPartnerCompany);
    EXPECT_EQ(second.ToUsers(), "p1-1");
    EXPECT_EQ(second.ToUserNames(), "Partner1");
}

// A failed broadcast opens with its receivers, subject, body (emoticon codes back as tokens)
// and reply request; sent again it keeps its record: still one stored row.
TEST_F(Composer, EditedFailedBroadcastKeepsItsRecord)
{
    ASSERT_GE(ZKEmoticonManager::sharedInstance().emoticons().size(), 1u);
    const auto node = ZKEmoticonManager::sharedInstance().emoticons()[0];
    colleagues(2);
    // Markup characters, slashes and backslashes come back as typed, emoticons as tokens.
    const std::string typed = "see [" + node->phrase() + "] 1/2 \\ & <b>&amp;";
    const auto failed = storedFailedBroadcast(typed, kNcTypeAsksReply);
    const std::string wire = failed->Msg();
    EXPECT_NE(wire.find("/fs:" + node->faceID() + "/"), std::string::npos);
    const std::int32_t record = failed->RecordID();
    NewBrtViewController& screen = open(failed);
    EXPECT_EQ(screen.brtMsg(), failed);
    EXPECT_EQ(screen.subjectTextField()->text(), "Plan");
    EXPECT_EQ(screen.contentTextView()->text(), typed);
    EXPECT_TRUE(screen.feedbackButton()->isSelected());
    EXPECT_EQ(screen.ncType(), kNcTypeAsksReply);
    ASSERT_EQ(screen.contacts().size(), 2u);
    EXPECT_EQ(screen.membersLabel()->text(), "Colleague0,Colleague1");
    EXPECT_TRUE(sendItem()->isEnabled());

    screen.feedbackPressed();
    EXPECT_EQ(screen.ncType(), kNcTypeNotice);
    screen.subjectTextField()->setText("Plan B");
    apptest::Recorder posted;
    screen.rightBarButtonItemPressed();
    settle();
    EXPECT_FALSE(home()->presentedViewController());
    EXPECT_EQ(posted.count(NewBrtViewController::kWillSendBrtStatusNotification), 1);
    EXPECT_EQ(posted.count(NewBrtViewController::kClosedNotification), 0);
    EXPECT_EQ(posted.object(NewBrtViewController::kWillSendBrtStatusNotification), failed);
    EXPECT_EQ(failed->RecordID(), record);
    EXPECT_EQ(sharedUserDB().MU_ExtMsg_TotalCount(), 1);
    const auto stored = sharedUserDB().MU_ExtMsg_QueryDataWithRecordIDcompanyid(record, store_->locCorp()->ObjID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Subject(), "Plan B");
    EXPECT_EQ(stored->Msg(), wire);  // the body unchanged: the same wire text as first sent
    EXPECT_EQ(stored->NcType(), kNcTypeNotice);
    // Not signed in to the IM server here: the send is refused and the broadcast kept failed.
    EXPECT_EQ(stored->Status(), kMsgStatusFailed);
}

// However the composer goes (closed, sent, or its sheet taken down by the home screen, also
// while the contact picker or the receivers list stands on top of it), the app leaves
// big-keyboard mode at once, the floating button shows again, the emoticon grids are told and
// the sheet's navigation controller no longer reports to it: also while the test still holds
// the composer.
TEST_F(Composer, LeavingRestoresTheAppWideStateWhileStillHeld)
{
    struct Case {
        const char* name;
        std::function<void(NewBrtViewController&)> leave;
        int closedPosts;
    };
    const auto takenDownOver = [this](const std::function<void(NewBrtViewController&)>& push) {
        return [this, push](NewBrtViewController& s) {
            push(s);
            settle();
            const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
            ASSERT_TRUE(sheet);
            ASSERT_EQ(sheet->viewControllers().size(), 2u);
            // Not gone yet: covered only.
            EXPECT_TRUE(GlobalCore::sharedInstance().isBigKeyboard());
            EXPECT_FALSE(s.isGone());
            home()->dismissViewControllerAnimatedcompletion(true);
        };
    };
    const Case cases[] = {
        {"closed", [](NewBrtViewController& s) { s.close(); }, 1},
        {"sheet taken down", [this](NewBrtViewController&) { home()->dismissViewControllerAnimatedcompletion(true); }, 0},
        {"sheet taken down over the contact picker", takenDownOver([](NewBrtViewController& s) { s.addButtonClick(); }),
         0},
        {"sheet taken down over the receivers list", takenDownOver([this](NewBrtViewController& s) {
             s.setContacts(colleagues(2));
             s.membersButtonClick();
         }),
         0},
        {"sent",
         [this](NewBrtViewController& s) {
             s.setContacts(colleagues(1));
             s.subjectTextField()->setText("Plan");
             s.rightBarButtonItemPressed();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBrtViewController& screen = open();
        EXPECT_TRUE(GlobalCore::sharedInstance().isBigKeyboard());
        EXPECT_TRUE((*app_)->globalButton()->isHidden());
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        ASSERT_TRUE(sheet);
        apptest::Recorder posted;
        c.leave(screen);
        settle();
        ASSERT_TRUE(composer_);  // still held
        EXPECT_NE(sheet->delegate().get(), static_cast<ui::NavigationControllerDelegate*>(&screen));
        EXPECT_FALSE(home()->presentedViewController());
        EXPECT_TRUE(screen.isGone());
        EXPECT_FALSE(GlobalCore::sharedInstance().isBigKeyboard());
        EXPECT_EQ(&currentEmoticonMode(), &kZKEmoticonNormalMode);
        EXPECT_FALSE((*app_)->globalButton()->isHidden());
        EXPECT_EQ(posted.count(kZKBigKeyboardDidDismiss), 1);
        EXPECT_EQ(posted.count(NewBrtViewController::kClosedNotification), c.closedPosts);
        EXPECT_FALSE(ui::SoftKeyboard::shared().isVisible());
        composer_.reset();
        EXPECT_EQ(posted.count(kZKBigKeyboardDidDismiss), 1);  // not again when released
    }
}

// The body area moves above the keyboard: the tall or short layout by the keyboard's end frame,
// the rest layout when it hides; the big panel (1024 x 352) counts as short.
TEST_F(Composer, KeyboardLayouts)
{
    NewBrtViewController& screen = open();
    const auto check = [&](NewBrtKeyboardState state) {
        const NewBrtKeyboardLayout& l = newBrtKeyboardLayout(state);
        EXPECT_EQ(screen.box()->frame(), l.box);
        EXPECT_EQ(screen.contentTextView()->frame(), l.contentTextView);
        EXPECT_EQ(screen.emoticon()->frame(), l.emoticon);
        EXPECT_EQ(screen.caculateInputLabel()->frame(), l.caculateInputLabel);
        EXPECT_EQ(screen.feedbackLabel()->frame(), l.feedbackLabel);
        EXPECT_EQ(screen.feedbackButton()->frame(), l.feedbackButton);
    };
    check(NewBrtKeyboardState::Hidden);
    EXPECT_EQ(newBrtKeyboardLayout(NewBrtKeyboardState::Hidden).box, (Rect{30, 122, 600, 262}));
    EXPECT_EQ(newBrtKeyboardLayout(NewBrtKeyboardState::Tall).contentTextView, (Rect{30, 105, 600, 125}));
    EXPECT_EQ(newBrtKeyboardLayout(NewBrtKeyboardState::Short).emoticon, (Rect{585, 280, 28, 28}));

    struct Case {
        const char* name;
        Rect end;
        NewBrtKeyboardState state;
    };
    const Case cases[] = {
        {"full width, 352 high", {0, 416, 1024, 352}, NewBrtKeyboardState::Short},
        {"full width, 390 high", {0, 378, 1024, 390}, NewBrtKeyboardState::Short},
        {"full width, 391 high", {0, 377, 1024, 391}, NewBrtKeyboardState::Tall},
        {"768 wide", {0, 500, 768, 264}, NewBrtKeyboardState::Tall},
        {"400 wide", {0, 500, 400, 264}, NewBrtKeyboardState::Short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newBrtKeyboardStateForFrame(c.end), c.state);
        ns::Dictionary info;
        info.set(std::string(ui::Keyboard::kFrameEndUserInfoKey), ui::Keyboard::rectValue(c.end));
        info.set(std::string(ui::Keyboard::kAnimationDurationUserInfoKey), ns::Value(0.25));
        info.set(std::string(ui::Keyboard::kAnimationCurveUserInfoKey), ns::Value(7));
        ns::NotificationCenter::defaultCenter().postNotificationName(std::string(ui::Keyboard::kWillShowNotification),
                                                                     nullptr, ns::Value(info));
        settle();
        check(c.state);
        ns::NotificationCenter::defaultCenter().postNotificationName(std::string(ui::Keyboard::kWillHideNotification),
                                                                     nullptr, ns::Value(info));
        settle();
        check(NewBrtKeyboardState::Hidden);
    }
    // The real keyboard and the big panel.
    ASSERT_TRUE(screen.contentTextView()->becomeFirstResponder());
    settle();
    check(NewBrtKeyboardState::Short);
    screen.emoticonButtonClick();
    settle();
    check(NewBrtKeyboardState::Short);
    screen.tapGestureR();
    settle();
    check(NewBrtKeyboardState::Hidden);
    EXPECT_FALSE(screen.contentTextView()->isFirstResponder());
}

// The form sheet moves up with the keyboard and with the big emoticon panel, so that the body,
// its counter, the emoticon button and the reply check box stay above them, and goes back to the
// centre when they go.
TEST_F(Composer, TheSheetMovesUpSoThatTheBodyStaysAboveTheKeyboard)
{
    NewBrtViewController& screen = open();
    const auto sheet = screen.navigationController()->presentationContainerView();
    ASSERT_TRUE(sheet);
    // 456 points below the sheet's 44-point bar.
    const Rect centred{182, 134, 660, 500};
    EXPECT_EQ(sheet->frame(), centred);
    // The body's parts in window coordinates.
    const auto lowest = [&] {
        double bottom = 0;
        for (const ui::View* part : {screen.box().get(), static_cast<ui::View*>(screen.emoticon().get()),
                                     static_cast<ui::View*>(screen.caculateInputLabel().get()),
                                     static_cast<ui::View*>(screen.feedbackButton().get())})
            bottom = std::max(bottom, part->convertRectTo(part->bounds(), nullptr).maxY());
        return bottom;
    };
    const auto postKeyboard = [](const char* name, const Rect& end) {
        ns::Dictionary info;
        info.set(std::string(ui::Keyboard::kFrameEndUserInfoKey), ui::Keyboard::rectValue(end));
        info.set(std::string(ui::Keyboard::kAnimationDurationUserInfoKey), ns::Value(0.25));
        info.set(std::string(ui::Keyboard::kAnimationCurveUserInfoKey), ns::Value(7));
        ns::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, ns::Value(info));
    };
    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<void()> hide;
        Rect keyboard;
    };
    const Case cases[] = {
        {"system keyboard", [&] { ASSERT_TRUE(screen.contentTextView()->becomeFirstResponder()); },
         [&] { screen.tapGestureR(); }, {0, 416, 1024, 352}},
        {"big emoticon panel", [&] { screen.emoticonButtonClick(); }, [&] { screen.tapGestureR(); }, {0, 416, 1024, 352}},
        {"tall keyboard", [&] { postKeyboard(ui::Keyboard::kWillShowNotification.data(), {0, 368, 1024, 400}); },
         [&] { postKeyboard(ui::Keyboard::kWillHideNotification.data(), {0, 368, 1024, 400}); }, {0, 368, 1024, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        settle();
        EXPECT_EQ(sheet->frame(), (Rect{182, 20, 660, 500}));
        EXPECT_LE(lowest(), c.keyboard.minY());
        // (The picture "new_brt_composer_big_panel" shows the sheet above the panel.)
        if (ui::SoftKeyboard::shared().isVisible()) {
            EXPECT_EQ(ui::SoftKeyboard::shared().frame(), c.keyboard);
        }
        c.hide();
        settle();
        EXPECT_EQ(sheet->frame(), centred);
    }
}

// ---- Against the loopback IM server -------------------------------------------------------

constexpr const char* kComposerPassword = "brt-secret";

// The three peers of a login; the IM server answers broadcast deliveries with a result while
// `accept` holds and refuses them otherwise.
struct ComposerPeers {
    ComposerPeers()
    {
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", kComposerPassword, "alice@company1", "A1", "pip"});
        options.refuseUnknownRequests = true;
        im = std::make_unique<kvtest::ImServer>(options);
        im->setScript([this](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (accept && s.contains("<action type='deliver'/>")) {
                reply.action = kvtest::ImServer::Reply::Action::Answer;
                reply.text = chattest::withId(
                    "<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>S-{id}</mid></query></iq>",
                    s.attribute("id"));
            }
            return reply;
        });
        im->start();
        apptest::servePeersForAlice(control, site, *im, kComposerPassword);
    }
    ~ComposerPeers()
    {
        im->setScript({});
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    std::atomic<bool> accept{true};
    std::unique_ptr<kvtest::ImServer> im;
    kvtest::ControlServer control;
    kvtest::ManagementSite site;
};

class ComposerSession : public apptest::PeerSessionTest {
protected:
    ComposerSession() : PeerSessionTest(kComposerPassword, 30) {}

    void SetUp() override
    {
        registerScreenClasses();
        PeerSessionTest::SetUp();
    }
    void releaseScreens() override
    {
        if (home() && home()->presentedViewController()) home()->dismissViewControllerAnimatedcompletion(false);
    }
    void TearDown() override
    {
        PeerSessionTest::TearDown();
        ui::SoftKeyboard::shared().reset();
        GlobalCore::sharedInstance().setIsBigKeyboard(false);
    }
    std::shared_ptr<ZKHomeViewController> home() const
    {
        return app_ ? std::dynamic_pointer_cast<ZKHomeViewController>((*app_)->rootViewController()) : nullptr;
    }
    std::shared_ptr<NewBrtViewController> open(std::shared_ptr<CEIMBrtMsg> failed = nullptr)
    {
        if (failed) {
            home()->selectDetailChildWithIndexPath(ns::Value(std::static_pointer_cast<ns::Object>(failed)));
        } else {
            (*app_)->globalButton()->buttonHandler()(
                GlobalButtonItem::itemWithStyleclassNamemodal(11, "NewBrtViewController", true));
        }
        pump([&] { return home()->presentedViewController() != nullptr; }, 5);
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        return sheet ? std::dynamic_pointer_cast<NewBrtViewController>(sheet->viewControllers().front()) : nullptr;
    }
    // A colleague of the signed-in user's company.
    std::shared_ptr<CEIMLocContact> colleague(const std::string& uid, const std::string& name)
    {
        const auto company = CoreData::sharedCoreData()->locCorp();
        auto person = std::make_shared<CEIMLocContact>();
        person->setObjID(uid);
        person->setJID(uid + "@" + company->ObjID());
        person->setName(name);
        person->setStatus(kContactStatusActive);
        person->setCompany(company);
        ns::synchronized(*company, [&] { (void)company->ContactList()->appendaKey(person, uid); });
        return person;
    }
    std::shared_ptr<CEIMBrtMsg> storedWithRecord(std::int64_t record)
    {
        return sharedUserDB().MU_ExtMsg_QueryDataWithRecordIDcompanyid(record,
                                                                       CoreData::sharedCoreData()->locCorp()->ObjID());
    }
    std::vector<kvtest::ImStanza> deliveries() const
    {
        std::vector<kvtest::ImStanza> out;
        for (const auto& s : peers_.im->stanzas()) {
            if (s.name == "iq" && s.contains("<action type='deliver'/>")) out.push_back(s);
        }
        return out;
    }

    ComposerPeers peers_;
};

// A broadcast the server refuses is stored failed; opened again, edited and sent, it goes out
// under the same record and the server's answer marks that one row sent.
TEST_F(ComposerSession, RefusedBroadcastIsEditedAndSentAgainUnderItsRecord)
{
    const auto bob = colleague("bob", "Bob");
    const auto carol = colleague("carol", "Carol");
    peers_.accept = false;
    auto screen = open();
    ASSERT_TRUE(screen);
    screen->setContacts({bob, carol});
    screen->subjectTextField()->setText("Plan");
    screen->contentTextView()->setText("first");
    screen->feedbackPressed();
    screen->rightBarButtonItemPressed();
    ASSERT_TRUE(pump([&] { return !home()->presentedViewController() && deliveries().size() == 1; }));
    const auto sent = std::dynamic_pointer_cast<CEIMBrtMsg>(screen->command()->userInfo());
    EXPECT_FALSE(sent);  // a new broadcast: nothing edited
    // The newest stored broadcast, once the refusal marked it failed.
    std::shared_ptr<CEIMBrtMsg> failed;
    ASSERT_TRUE(pump([&] {
        std::vector<std::shared_ptr<CEIMBrtMsg>> list;
        if (!sharedUserDB().MU_ExtMsg_QueryDatarangecompanyid(&list, 0, 1, CoreData::sharedCoreData()->locCorp()->ObjID()) ||
            list.empty())
            return false;
        failed = list.front();
        return failed->Status() == kMsgStatusFailed;
    }));
    const std::int32_t total = sharedUserDB().MU_ExtMsg_TotalCount();
    const std::int64_t record = failed->RecordID();
    EXPECT_EQ(failed->Subject(), "Plan");
    EXPECT_EQ(failed->NcType(), kNcTypeAsksReply);
    EXPECT_NE(deliveries()[0].text.find("bob"), std::string::npos);

    peers_.accept = true;
    screen.reset();
    const auto again = open(failed);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->subjectTextField()->text(), "Plan");
    EXPECT_EQ(again->contentTextView()->text(), "first");
    EXPECT_TRUE(again->feedbackButton()->isSelected());
    EXPECT_EQ(again->contacts().size(), 2u);
    again->contentTextView()->setText("second");
    again->rightBarButtonItemPressed();
    ASSERT_TRUE(pump([&] { return deliveries().size() == 2 && storedWithRecord(record)->Status() == kMsgStatusSent; }));
    EXPECT_EQ(sharedUserDB().MU_ExtMsg_TotalCount(), total);
    const auto stored = storedWithRecord(record);
    EXPECT_EQ(stored->Msg(), "second");
    EXPECT_FALSE(stored->Mid().empty());
    EXPECT_FALSE(GlobalCore::sharedInstance().isBigKeyboard());
}

}  // namespace
