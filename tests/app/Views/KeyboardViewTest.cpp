// The input bar: what typing, pasting, deleting and Send do to the field, how the bar and the
// emoticon panel follow the keyboard and the buttons, the more-actions popover, and the notice
// row.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/GlobalCore/GlobalCore.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/ZKEmoticonScrollView.h"
#include "app/Views/Emoticons/ZKEmoticonsPopupView.h"
#include "app/Views/Emoticons/ZKEmoticonsView.h"
#include "app/Views/Emoticons/ZKKeyboardPanel.h"
#include "app/Views/ZKButton.h"
#include "app/Views/ZKKeyboardView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/support/HardwareKeyboard.h"
#include "tests/support/TestSupport.h"

namespace {

// The skins the bar and its popover name, from the bundle the build drew, so that snapshots
// show them.
void provideKeyboardBarSkins()
{
    const auto built = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins";
    const auto dir = ns::Bundle::mainBundle()->resourcePath() / "Resource" / "Skins";
    std::filesystem::create_directories(dir);
    for (const char* name : {"brt_response_background", "brt_response_field", "chat_camera_nor", "chat_camera_pre",
                             "chat_emotion_nor", "chat_emotion_pre", "chat_more_nor", "chat_more_pre", "dot_nor",
                             "dot_hightlight"}) {
        const auto from = built / (std::string(name) + ".png");
        const auto to = dir / (std::string(name) + ".png");
        if (std::filesystem::exists(from) && !std::filesystem::exists(to)) std::filesystem::copy_file(from, to);
    }
}

// A host view filling a shown window, with the bar over it; every move flag the bar reports.
class KeyboardBarTest : public widgettest::WidgetTest {
protected:
    KeyboardBarTest()
    {
        provideKeyboardBarSkins();
        GlobalCore::sharedInstance().setIsBigKeyboard(false);
        window_->makeKeyAndVisible();
        host_->setBackgroundColor(gfx::Color::whiteColor());
        window_->addSubview(host_);
        bar_ = ZKKeyboardView::initWithView(host_);
        bar_->addViewDidMoveHandler([this](bool shown) { moves_.push_back(shown); });
    }
    ~KeyboardBarTest() override
    {
        GlobalCore::sharedInstance().setIsBigKeyboard(false);
        ui::ImagePickerController::setSource(nullptr);
    }

    ui::TextView& field() const { return *bar_->textView()->internalTextView(); }
    void focus() { ASSERT_TRUE(field().becomeFirstResponder()); }
    // The field holding `text` with `selection`, the keyboard up, no move reported yet.
    void prepare(const std::string& text, ns::Range selection)
    {
        focus();
        bar_->setText(text);
        field().setSelectedRange(selection);
        moves_.clear();
    }
    double barY() const { return bar_->frame().origin.y; }
    double panelTop() const { return bar_->keyboardPanel()->frame().origin.y; }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::View> host_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ZKKeyboardView> bar_;
    std::vector<bool> moves_;
};

TEST_F(KeyboardBarTest, IsMadeOnlyOverAHost)
{
    EXPECT_FALSE(ZKKeyboardView::initWithView(nullptr));
    EXPECT_EQ(host_.get(), bar_->superview());
    EXPECT_EQ(host_->subviews().back(), bar_);
    EXPECT_EQ((gfx::Rect{0, 704, 1024, 64}), bar_->frame());
    EXPECT_EQ(kZKEmojiRangeNotFound, bar_->emojiRange().location);
    // The bar lives as long as its owner keeps it; the host's reference alone is the owner's
    // business, and notifications never reach a bar that went.
    std::weak_ptr<ZKKeyboardView> gone = bar_;
    bar_->removeFromSuperview();
    bar_.reset();
    EXPECT_TRUE(gone.expired());
    auto other = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
    window_->addSubview(other);
    auto field = std::make_shared<ui::TextView>(gfx::Rect{0, 0, 100, 30});
    other->addSubview(field);
    EXPECT_TRUE(field->becomeFirstResponder());  // posts the keyboard's will-show
}

// (text, selection, what the user does) -> the field's text and selection afterwards, and the
// texts handed to the send block.
TEST_F(KeyboardBarTest, EditsWithinTheLimitAndDeletesTokensWhole)
{
    const std::string a499(499, 'a');
    const std::string a500(500, 'a');
    const std::string a490(490, 'a');
    enum Action { Type, Paste, Delete, Return, Compose };
    struct Case {
        const char* name;
        std::string text;
        ns::Range selection;
        Action action;
        std::string input;  // typed, pasted or composed
        std::string result;
        ns::Range resultSelection;
        std::vector<std::string> sent;
        bool emptyTable = false;
    };
    const std::vector<Case> cases = {
        {"499 + 1", a499, {499, 0}, Type, "b", a499 + "b", {500, 0}, {}},
        {"500 + 1", a500, {500, 0}, Type, "b", a500, {500, 0}, {}},
        {"499 + an emoji pair (2 units)", a499, {499, 0}, Type, "\xF0\x9F\x98\x80", a499, {499, 0}, {}},
        {"replacing a selection stays within", a500, {0, 1}, Type, "b", "b" + std::string(499, 'a'), {1, 0}, {}},
        {"a paste to exactly 500", a490, {490, 0}, Paste, std::string(10, 'p'), a490 + std::string(10, 'p'),
         {500, 0}, {}},
        {"a paste past 500 is refused whole", a490, {490, 0}, Paste, std::string(11, 'p'), a490, {490, 0}, {}},
        {"a composition committed at 500", a499, {499, 0}, Compose, "\xE4\xBD\xA0", a499 + "\xE4\xBD\xA0", {500, 0},
         {}},
        {"Send with text", "hello", {5, 0}, Return, "", "hello", {5, 0}, {"hello"}},
        {"Send on an empty field", "", {0, 0}, Return, "", "", {0, 0}, {}},
        {"delete after a token after CJK text", "你好[微笑]", {6, 0}, Delete, "", "你好", {2, 0}, {}},
        {"delete after a token after an emoji pair", "\xF0\x9F\x98\x80[微笑]", {6, 0}, Delete, "",
         "\xF0\x9F\x98\x80", {2, 0}, {}},
        {"delete after a token after a combining sequence", "e\xCC\x81[撇嘴]", {6, 0}, Delete, "", "e\xCC\x81",
         {2, 0}, {}},
        {"delete after a token inside the text", "[色]abc", {3, 0}, Delete, "", "abc", {0, 0}, {}},
        {"delete after another character", "[微笑]x", {5, 0}, Delete, "", "[微笑]", {4, 0}, {}},
        {"delete after an unknown phrase", "[nope]", {6, 0}, Delete, "", "[nope", {5, 0}, {}},
        {"delete with a selection", "ab[微笑]", {2, 4}, Delete, "", "ab", {2, 0}, {}},
        {"delete of an emoji pair", "x\xF0\x9F\x98\x80", {3, 0}, Delete, "", "x", {1, 0}, {}},
        {"delete with an empty table", "你好[微笑]", {6, 0}, Delete, "", "你好[微笑", {5, 0}, {}, true},
    };
    std::vector<std::string> sent;
    bar_->addViewSendTextHandler([&](const std::string& text) { sent.push_back(text); });
    auto& app = ui::Application::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        if (c.emptyTable) bar_->setEmoticons({});
        prepare(c.text, c.selection);
        switch (c.action) {
        case Type:
            app.sendText(c.input);
            break;
        case Paste:
            ui::Pasteboard::generalPasteboard().setString(c.input);
            field().performEditAction("paste:");
            break;
        case Delete:
            app.sendDeleteBackward();
            break;
        case Return:
            app.sendText("\n");
            break;
        case Compose:
            app.sendMarkedText("ni", {2, 0});
            app.sendText(c.input);
            break;
        }
        EXPECT_EQ(c.result, bar_->text());
        EXPECT_EQ(c.resultSelection, field().selectedRange());
        EXPECT_EQ(c.sent, sent);
        if (c.emptyTable) bar_->setEmoticons(ZKEmoticonManager::sharedInstance().emoticons());
    }
}

TEST_F(KeyboardBarTest, ATokenIsCountedInWholeCharacters)
{
    // A phrase with an emoji pair in it: the token is four characters but five units long; the
    // delete takes all of it and leaves the pair before it whole.
    bar_->setEmoticons({ZKEmoticonNode::nodeWithIDfileNamephrase_CNphrase_TW("900", "none.png",
                                                                              "笑\xF0\x9F\x98\x80", "")});
    prepare("\xF0\x9F\x98\x81[笑\xF0\x9F\x98\x80]", {7, 0});
    ui::Application::shared().sendDeleteBackward();
    EXPECT_EQ("\xF0\x9F\x98\x81", bar_->text());
    // The panel's delete goes the same way, and only ever takes a whole token.
    prepare("[笑\xF0\x9F\x98\x80]z", {5, 0});
    EXPECT_FALSE(bar_->backspace());
    EXPECT_EQ("z", bar_->text());
    EXPECT_TRUE(bar_->backspace());
    EXPECT_EQ("z", bar_->text());
}

// Board transitions: (from, action) -> where bar and panel end and the move flags reported.
TEST_F(KeyboardBarTest, FollowsTheKeyboardAndThePanel)
{
    // Host 768 high, bar 64: the bottom is 704, on the keyboard (352) 352, on the panel 486.
    enum Board { None, Keyboard, Panel };
    enum Act { TapField, EmoticonButton, OwnerEndsEditing };
    struct Case {
        const char* name;
        Board from;
        Act act;
        double barY;
        double panelTop;
        std::vector<bool> moves;
        bool emoticonSelected;
        bool hardwareKeyboard = false;  // the desktop's: the system keyboard takes no room
    };
    const Case cases[] = {
        {"none, field tapped", None, TapField, 352, 768, {true}, false},
        {"none, emoticon button", None, EmoticonButton, 486, 550, {true}, true},
        {"keyboard, emoticon button", Keyboard, EmoticonButton, 486, 550, {false}, true},
        {"panel, emoticon button", Panel, EmoticonButton, 704, 768, {false}, false},
        {"keyboard, owner ends editing", Keyboard, OwnerEndsEditing, 704, 768, {false}, false},
        {"panel, owner ends editing", Panel, OwnerEndsEditing, 704, 768, {false}, false},
        // The field deselects the button as it begins editing; the panel leaves under the
        // keyboard, not to show above the bar once the keyboard goes.
        {"panel, field tapped", Panel, TapField, 352, 768, {true}, false},
        // The bar stays at the bottom, where the user sees it, and the panel leaves under it.
        {"hardware keyboard: none, field tapped", None, TapField, 704, 768, {true}, false, true},
        {"hardware keyboard: panel, field tapped", Panel, TapField, 704, 768, {true}, false, true},
        {"hardware keyboard: keyboard, emoticon button", Keyboard, EmoticonButton, 486, 550, {false}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvtest::HardwareKeyboard hardware(c.hardwareKeyboard);
        // Back to no board.
        bar_->endEditing(true);
        settle();
        ASSERT_EQ(704, barY());
        if (c.from == Keyboard) focus();
        if (c.from == Panel) bar_->emotionPressed(bar_->emotion().get());
        settle();
        moves_.clear();
        switch (c.act) {
        case TapField:
            ui::Application::shared().tapView(*bar_->textView());
            break;
        case EmoticonButton:
            ui::Application::shared().tapView(*bar_->emotion());
            break;
        case OwnerEndsEditing:
            bar_->endEditing(true);
            break;
        }
        settle();
        EXPECT_EQ(c.barY, barY());
        EXPECT_EQ(c.panelTop, panelTop());
        EXPECT_EQ(c.moves, moves_);
        EXPECT_EQ(c.emoticonSelected, bar_->emotion()->isSelected());
        // The bar always ends in front of the panel.
        const auto& views = host_->subviews();
        EXPECT_EQ(views.back(), bar_);
    }
}

// A finger lifted on the panel's first emoticon: the owner inserts the text at its remembered
// caret, leaves the caret after it in emojiRange, and the field takes the keyboard back with
// that caret. The panel's delete then takes the whole token.
TEST_F(KeyboardBarTest, APickBringsTheKeyboardBackAtTheOwnersCaret)
{
    const auto& table = ZKEmoticonManager::sharedInstance().emoticons();
    ASSERT_FALSE(table.empty());
    const std::string token = "[" + table.front()->phrase() + "]";
    ns::Range remembered{0, 0};
    bar_->addTextViewDidChangedHandler([&](ns::Range range) { remembered = range; });
    std::vector<std::string> picks;
    bar_->addEmoticonDidPickedHandler([&](const std::string& text) {
        picks.push_back(text);
        const std::string typed = bar_->text();
        const std::string inserted = ns::utf16Substring(typed, 0, remembered.location) + text +
                                     ns::utf16Substring(typed, remembered.location, std::string::npos);
        bar_->setEmojiRange({remembered.location + ns::utf16Length(text), 0});
        bar_->setText(inserted);
    });
    prepare("ab", {1, 0});
    settle();
    ui::Application::shared().tapView(*bar_->emotion());
    settle();
    ASSERT_EQ(486, barY());
    moves_.clear();
    // The first cell of the first page, as the page lays it out.
    window_->layoutIfNeeded();
    const auto page = bar_->keyboardPanel()->emoticonsPopupView()->emoticonsScrollView()->emoticonViews()[0];
    ASSERT_TRUE(page);
    const gfx::Rect cell = table.front()->frame();
    const gfx::Point first = page->convertPointToScreen({cell.midX(), cell.midY()});
    ui::Application::shared().sendTouch(ui::TouchPhase::Began, first);
    advance(0.2);  // past the scroll view's delay of content touches
    ui::Application::shared().sendTouch(ui::TouchPhase::Ended, first);
    advance(0.2);
    settle();
    EXPECT_EQ(std::vector<std::string>{token}, picks);
    EXPECT_EQ("a" + token + "b", bar_->text());
    EXPECT_TRUE(field().isFirstResponder());
    EXPECT_EQ((ns::Range{1 + ns::utf16Length(token), 0}), field().selectedRange());
    EXPECT_EQ(kZKEmojiRangeNotFound, bar_->emojiRange().location);
    EXPECT_FALSE(bar_->emotion()->isSelected());
    EXPECT_EQ(352, barY());
    EXPECT_EQ(std::vector<bool>{true}, moves_);

    ns::NotificationCenter::defaultCenter().postNotificationName("backspaceDidPicked");
    ASSERT_TRUE(kvtest::pumpUntil([&] { return bar_->text() == "ab"; }, 5));
    EXPECT_EQ((ns::Range{1, 0}), field().selectedRange());
    // Without a token before the caret the panel's delete leaves the text alone.
    ns::NotificationCenter::defaultCenter().postNotificationName("backspaceDidPicked");
    kvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ("ab", bar_->text());
}

TEST_F(KeyboardBarTest, TheBigKeyboardHoldsTheBarDownButNotUp)
{
    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    focus();
    settle();
    EXPECT_EQ(704, barY());
    EXPECT_TRUE(moves_.empty());
    // Up before the switch came on: the hide still brings the bar down.
    GlobalCore::sharedInstance().setIsBigKeyboard(false);
    field().resignFirstResponder();
    focus();
    settle();
    EXPECT_EQ(352, barY());
    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    moves_.clear();
    field().resignFirstResponder();
    settle();
    EXPECT_EQ(704, barY());
    EXPECT_EQ(std::vector<bool>{false}, moves_);
}

TEST_F(KeyboardBarTest, GrowsUpwardAndSaysSoBeforeItMoves)
{
    std::vector<std::pair<double, gfx::Rect>> told;  // difference, the bar's frame meanwhile
    bar_->addViewHeightChangedHandler([&](double d) { told.push_back({d, bar_->frame()}); });
    focus();
    settle();
    const gfx::Rect before = bar_->frame();
    const double fieldBefore = bar_->textView()->frame().height();
    // Enough to wrap onto a third line and beyond: the field stops at three lines.
    for (int i = 0; i < 4; ++i) ui::Application::shared().sendText(std::string(60, 'w'));
    ASSERT_FALSE(told.empty());
    double grown = 0;
    for (const auto& [d, frame] : told) {
        EXPECT_LT(d, 0);
        grown -= d;
    }
    EXPECT_EQ(before, told.front().second);  // told before the first change
    EXPECT_EQ(bar_->textView()->frame().height() - fieldBefore, grown);
    EXPECT_EQ(before.height() + grown, bar_->frame().height());
    EXPECT_EQ(before.maxY(), bar_->frame().maxY());  // the bottom stays on the keyboard
    EXPECT_EQ(bar_->frame().height(), bar_->inputBackgroundView()->frame().height());
    EXPECT_EQ(0, bar_->inputBackgroundView()->frame().origin.y);
    // Emptied, it shrinks back to one line.
    bar_->setText("");
    EXPECT_EQ(before.height(), bar_->frame().height());
    EXPECT_GT(told.back().first, 0);
}

TEST_F(KeyboardBarTest, TheNoticeRowTakesThePlaceOfTheInputRow)
{
    prepare("typed", {5, 0});
    settle();
    moves_.clear();
    bar_->exchangeWithTypeuserInfo(1, "STR_Suc_Tips text");
    settle();
    EXPECT_TRUE(bar_->inputBackgroundView()->isHidden());
    EXPECT_FALSE(bar_->tipsBackgroundView()->isHidden());
    auto label = std::dynamic_pointer_cast<ui::Label>(bar_->tipsBackgroundView()->viewWithTag(124));
    ASSERT_TRUE(label);
    EXPECT_EQ("STR_Suc_Tips text", label->text());
    EXPECT_FALSE(field().isFirstResponder());
    EXPECT_EQ(std::vector<bool>({false, true}), moves_);  // the keyboard's hide, then the switch
    EXPECT_EQ(704, barY());
    // The same mode again: nothing at all.
    moves_.clear();
    bar_->exchangeWithTypeuserInfo(1, "other");
    EXPECT_TRUE(moves_.empty());
    EXPECT_EQ("STR_Suc_Tips text", label->text());
    // Back to input: the typed text was kept in the field.
    bar_->exchangeWithTypeuserInfo(0, "");
    EXPECT_FALSE(bar_->inputBackgroundView()->isHidden());
    EXPECT_TRUE(bar_->tipsBackgroundView()->isHidden());
    EXPECT_EQ("typed", bar_->text());
    EXPECT_EQ(std::vector<bool>{true}, moves_);
    EXPECT_EQ((gfx::Rect{0, 704, 1024, 64}), bar_->frame());
}

// A tap anywhere on the field the user sees (its drawn background, with the text view inside it,
// one line or grown to three) puts the caret in the field and raises the keyboard; a tap beside
// it, or on a field that cannot be edited, does not.
TEST_F(KeyboardBarTest, TheWholeDrawnFieldTakesATap)
{
    struct Case {
        const char* name;
        int lines;         // the field's text in lines
        double x, y;       // where in the drawn field, as fractions of its width and height
        double outside;    // points to the left of the field's left edge (0: on the field)
        bool editable;
        bool focuses;
    };
    const Case cases[] = {
        {"one line, upper half", 1, 0.5, 0.2, 0, true, true},
        {"one line, lower half", 1, 0.5, 0.75, 0, true, true},
        {"one line, near the bottom edge", 1, 0.5, 0.95, 0, true, true},
        {"one line, left edge by the text", 1, 0.005, 0.2, 0, true, true},
        {"one line, right edge by the text", 1, 0.995, 0.2, 0, true, true},
        {"three lines, lower half", 3, 0.3, 0.9, 0, true, true},
        {"beside the field", 1, 0, 0.5, 4, true, false},
        {"not editable, lower half", 1, 0.5, 0.75, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar_->endEditing(true);
        bar_->setEnabled(true);
        bar_->setText(c.lines == 1 ? "w" : std::string(150, 'w'));
        settle();
        bar_->setEnabled(c.editable);
        ASSERT_FALSE(field().isFirstResponder());
        const ui::ImageView& drawn = *bar_->textViewBackgroundView();
        ASSERT_EQ(c.lines == 1, drawn.frame().height() < 50);
        const gfx::Rect place = drawn.convertRectTo(drawn.bounds(), nullptr);
        ui::Application::shared().tap(
            {place.minX() + c.x * place.width() - c.outside, place.minY() + c.y * place.height()});
        settle();
        EXPECT_EQ(c.focuses, field().isFirstResponder());
        EXPECT_EQ(c.focuses, ui::SoftKeyboard::shared().isVisible());
    }
}

// A picture source with a camera.
class KeyboardBarCameraSource : public ui::ImagePickerSource {
public:
    bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType) const override { return true; }
    void pickerDidAppear(ui::ImagePickerController&) override {}
};

TEST_F(KeyboardBarTest, TheMoreButtonOpensThePictureActions)
{
    struct Case {
        const char* name;
        bool camera;
        gfx::Size size;
        double tapY;  // in the popover's content
        int action;
    };
    const Case cases[] = {
        {"camera: take a photo", true, {180, 90}, 22, 1},
        {"camera: choose from the library", true, {180, 90}, 67, 2},
        {"no camera: choose from the library", false, {180, 45}, 22, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ImagePickerController::setSource(c.camera ? std::make_shared<KeyboardBarCameraSource>() : nullptr);
        std::vector<std::pair<int, bool>> picks;  // action, the camera button selected meanwhile
        bar_->addMoreDidPickedHandler([&](int action) { picks.push_back({action, bar_->camera()->isSelected()}); });
        ui::Application::shared().tapView(*bar_->camera());
        settle();
        const auto popover = bar_->popover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_TRUE(bar_->camera()->isSelected());
        EXPECT_EQ(c.size, popover->popoverContentSize());
        const gfx::Rect content = popover->contentViewController()->view()->convertRectTo(
            popover->contentViewController()->view()->bounds(), nullptr);
        ui::Application::shared().tap({content.midX(), content.minY() + c.tapY});
        settle();
        // Deselected before the owner hears the pick.
        const std::vector<std::pair<int, bool>> expected = {{c.action, false}};
        EXPECT_EQ(expected, picks);
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_FALSE(bar_->popover());
    }
    // A tap outside dismisses it: the button goes back.
    ui::Application::shared().tapView(*bar_->camera());
    settle();
    ASSERT_TRUE(bar_->popover());
    ui::Application::shared().tap({500, 100});
    settle();
    EXPECT_FALSE(bar_->popover());
    EXPECT_FALSE(bar_->camera()->isSelected());
}

TEST_F(KeyboardBarTest, EnablingReachesOnlyTheButtonsItStillKnows)
{
    bar_->setEnabled(false);
    EXPECT_FALSE(bar_->emotion()->isEnabled());
    EXPECT_FALSE(bar_->camera()->isEnabled());
    EXPECT_FALSE(field().becomeFirstResponder());  // not editable
    bar_->setEnabled(true);
    focus();
    // A screen that covers the camera button drops it: it stays in the row, out of reach.
    const auto covered = bar_->camera();
    bar_->setCamera(nullptr);
    bar_->setEnabled(false);
    EXPECT_TRUE(covered->isEnabled());
    EXPECT_FALSE(bar_->emotion()->isEnabled());
    EXPECT_EQ(bar_->inputBackgroundView().get(), covered->superview());
    bar_->cameraPressed(covered.get());  // still opens the list, anchored at the button
    ASSERT_TRUE(bar_->popover());
    EXPECT_FALSE(covered->isSelected());
    bar_->popover()->dismissPopoverAnimated(false);
}

TEST_F(KeyboardBarTest, Snapshots)
{
    bar_->setText("你好[微笑]");
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "keyboard-bar");
    focus();
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "keyboard-bar-keyboard");
    ui::Application::shared().tapView(*bar_->emotion());
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "keyboard-bar-emoticons");
    bar_->endEditing(true);
    settle();
    ui::ImagePickerController::setSource(std::make_shared<KeyboardBarCameraSource>());
    ui::Application::shared().tapView(*bar_->camera());
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "keyboard-bar-more");
    bar_->popover()->dismissPopoverAnimated(false);
    bar_->exchangeWithTypeuserInfo(1, "Notice row");
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "keyboard-bar-notice");
}

}  // namespace
