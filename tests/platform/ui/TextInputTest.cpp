/*
 * Drives text fields, a text view and a growing text view, mostly through the shared application
 * object, and checks the resulting text, ranges, delegate calls and keyboard frames. The fixture
 * puts two fields in one key window; the first field's delegate and the observers of the four
 * keyboard notifications append to one log, so a test can compare the order of both. A test
 * usually makes a view first responder, clears what that logged, sends input, then lets time pass
 * so that the keyboard's "did" notifications arrive. Ranges and lengths count UTF-16 units, so an
 * emoji counts as two.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/GrowingTextView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/HardwareKeyboard.h"

namespace {

// Records the delegate's calls and answers as told; refuses changes that would make the
// text longer than `limit` UTF-16 units, or whose replacement is `refuse`.
class FieldDelegate : public ui::TextFieldDelegate {
public:
    // Keeps a reference, not a copy: the log must outlive the delegate, and clearing it in a test
    // clears what the delegate has written too.
    explicit FieldDelegate(std::vector<std::string>& log) : log_(log) {}
    bool textFieldShouldBeginEditing(ui::TextField&) override { return note("shouldBegin", allowBegin); }
    void textFieldDidBeginEditing(ui::TextField&) override { log_.push_back("didBegin"); }
    bool textFieldShouldEndEditing(ui::TextField&) override { return note("shouldEnd", allowEnd); }
    void textFieldDidEndEditing(ui::TextField&) override { log_.push_back("didEnd"); }
    bool textFieldshouldChangeCharactersInRangereplacementString(ui::TextField& field, ns::Range range,
                                                                 const std::string& text) override
    {
        // Logged before deciding, so a refused change still leaves its trace in the log.
        log_.push_back("shouldChange");
        if (text == refuse) return false;
        // The length the text would have after the change. With 499 letters and nothing selected,
        // an emoji gives 499 - 0 + 2 = 501 and is refused, while "b" gives 500 and just fits. The
        // subtraction comes first and is unsigned, so it relies on the range lying within the
        // text.
        return field.textLength() - range.length + ns::utf16Length(text) <= limit;
    }
    bool textFieldShouldReturn(ui::TextField&) override { return note("shouldReturn", true); }

    bool allowBegin = true;
    bool allowEnd = true;
    std::size_t limit = 500;
    // A control character that ordinary test input does not contain, so the refusal strikes only
    // where a case types it on purpose.
    std::string refuse = "\x01";

private:
    bool note(const char* what, bool answer)
    {
        log_.push_back(what);
        return answer;
    }
    std::vector<std::string>& log_;
};

// Shared set-up for every test here. Only field_ has a delegate, so other_ adds no delegate
// entries to the log when it begins or ends editing.
class TextInputTest : public uitest::UiTest {
protected:
    TextInputTest()
    {
        window_ = std::make_shared<ui::Window>();
        field_ = std::make_shared<ui::TextField>(gfx::Rect{100, 100, 300, 40});
        other_ = std::make_shared<ui::TextField>(gfx::Rect{100, 200, 300, 40});
        delegate_ = std::make_shared<FieldDelegate>(log_);
        field_->setDelegate(delegate_);
        window_->addSubview(field_);
        window_->addSubview(other_);
        window_->makeKeyAndVisible();
        // One handler serves all four notifications, so log_ shows how the keyboard's steps fall
        // between the delegate's calls.
        for (const auto name : {ui::Keyboard::kWillShowNotification, ui::Keyboard::kDidShowNotification,
                                ui::Keyboard::kWillHideNotification, ui::Keyboard::kDidHideNotification}) {
            ns::NotificationCenter::defaultCenter().addObserver(
                this,
                [this](const ns::Notification& n) {
                    // Drops the first 10 characters and the 12 of "Notification" at the end, 22 in
                    // all, so a 30-character name leaves the 8 of "WillShow". A name under 10
                    // characters would make substr throw.
                    log_.push_back(n.name.substr(10, n.name.size() - 22));  // "WillShow", "DidHide", ...
                    // Filled by keyboard notifications alone, so its indexes do not match those in
                    // log_: the first entry belongs to the first notification, however many
                    // delegate calls came before it.
                    infos_.push_back(n.userInfo);
                },
                name);
        }
    }
    // The default center outlives the fixture and its handlers capture this; left registered, they
    // would write into a destroyed object during the next test.
    ~TextInputTest() override { ns::NotificationCenter::defaultCenter().removeObserver(this); }

    // Reads a frame from the index-th keyboard notification since infos_ was last cleared. A
    // notification that never came makes at() throw, while a value that holds no rectangle yields
    // an empty one, which then fails the comparison.
    gfx::Rect frameIn(std::size_t index, std::string_view key) const
    {
        return ui::Keyboard::rectFromValue(infos_.at(index).dictionary()[key]).value_or(gfx::Rect{});
    }

    // Declared ahead of delegate_, which refers to it, so it is destroyed after the fixture's own
    // pointer to the delegate is released.
    std::vector<std::string> log_;
    std::vector<ns::Value> infos_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::TextField> field_;
    std::shared_ptr<ui::TextField> other_;
    std::shared_ptr<FieldDelegate> delegate_;
};

enum class Op { Type, Backspace, Mark, Unmark, Select };

// One row of the editing table: a starting state, a single operation and the state expected after
// it. The ranges are locations and lengths in UTF-16 units, not characters.
struct EditCase {
    const char* name;
    std::string start;
    ns::Range selection;  // set before the operation
    Op op;
    std::string argument;  // typed or marked text
    // For marked text this counts from the start of the marked text, not of the field: {2, 0} on
    // "にほ" marked at 2 puts the caret at 4.
    ns::Range argRange;    // the marked text's selection, or the selection for Select
    std::string text;      // afterwards
    ns::Range selected;    // afterwards
    ns::Range marked;      // afterwards (NotFound: none)
    // Has the operation meet an unfinished composition: "ab" with the caret at 1 becomes "aにほb",
    // and typing "日本" then replaces the marked part, giving "a日本b" with the caret at 3.
    bool composing = false;  // "にほ" is marked over the selection first
};

constexpr std::size_t kNone = ns::Range::NotFound;

// In "a😀b" the emoji holds units 1 and 2 and "b" is unit 3. Backspace at 3 therefore removes two
// units and leaves the caret at 1, and selecting {2, 1}, which starts in the middle of the pair,
// becomes {1, 2}. In "abc" the selection {2, 9} would end at 11 and is cut at 3, leaving {2, 1}.
const EditCase kEditCases[] = {
    {"typing over a selection of CJK text", "你好世界", {1, 2}, Op::Type, "X", {}, "你X界", {2, 0}, {kNone, 0}},
    {"backspace after an emoji takes both units", "a😀b", {3, 0}, Op::Backspace, "", {}, "ab", {1, 0}, {kNone, 0}},
    {"backspace over a selection", "hello", {1, 3}, Op::Backspace, "", {}, "ho", {1, 0}, {kNone, 0}},
    {"backspace at the start does nothing", "ab", {0, 0}, Op::Backspace, "", {}, "ab", {0, 0}, {kNone, 0}},
    {"a selection inside a pair widens to the whole emoji", "a😀b", {0, 0}, Op::Select, "", {2, 1}, "a😀b", {1, 2},
     {kNone, 0}},
    {"a selection past the end is clamped", "abc", {0, 0}, Op::Select, "", {2, 9}, "abc", {2, 1}, {kNone, 0}},
    {"marked text sits in the text apart from the committed part", "ab", {2, 0}, Op::Mark, "にほ", {2, 0}, "abにほ",
     {4, 0}, {2, 2}},
    {"typing over marked text commits in its place", "ab", {1, 0}, Op::Type, "日本", {}, "a日本b", {3, 0}, {kNone, 0},
     true},
    {"the refused change leaves text and selection", "hello", {1, 2}, Op::Type, "\x01", {}, "hello", {1, 2},
     {kNone, 0}},
    {"501 units are refused: an emoji after 499 letters", std::string(499, 'a'), {499, 0}, Op::Type, "😀", {},
     std::string(499, 'a'), {499, 0}, {kNone, 0}},
    {"500 units are allowed", std::string(499, 'a'), {499, 0}, Op::Type, "b", {}, std::string(499, 'a') + "b",
     {500, 0}, {kNone, 0}},
};

TEST_F(TextInputTest, EditingCountsUtf16UnitsAndAsksTheDelegate)
{
    ASSERT_TRUE(field_->becomeFirstResponder());
    // The field stays first responder through all rows, so each row has to set its own text and
    // selection. The checks are EXPECTs, so one failing row does not hide the ones after it.
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.name);
        field_->setText(c.start);
        // Must follow setText(): a selection is clamped to the text present, so setting it first
        // would measure it against the previous row's text.
        field_->setSelectedRange(c.selection);
        if (c.composing) field_->setMarkedTextselectedRange("にほ", {2, 0});
        switch (c.op) {
        // Text, backspace and marked text go through the application to the first responder, the
        // route of real input, while setting a selection calls the field itself.
        case Op::Type: ui::Application::shared().sendText(c.argument); break;
        case Op::Backspace: ui::Application::shared().sendDeleteBackward(); break;
        case Op::Mark: ui::Application::shared().sendMarkedText(c.argument, c.argRange); break;
        case Op::Unmark: field_->unmarkText(); break;
        case Op::Select: field_->setSelectedRange(c.argRange); break;
        }
        EXPECT_EQ(field_->text(), c.text);
        EXPECT_EQ(field_->selectedRange(), c.selected);
        EXPECT_EQ(field_->markedTextRange(), (ns::Range{c.marked.location, c.marked.length}));
    }
}

TEST_F(TextInputTest, MarkedTextIsNotAskedAboutAndCommitsOnUnmark)
{
    ASSERT_TRUE(field_->becomeFirstResponder());
    field_->setText("ab");
    field_->setSelectedRange({0, 2});
    // Drops the entries from starting to edit, so that the log can be expected to stay empty
    // through the whole composition.
    log_.clear();
    // An empty composition as an input method starts leaves the selection alone.
    ui::Application::shared().sendMarkedText("", {0, 0});
    EXPECT_EQ(field_->text(), "ab");
    // Moves from the selected "ab" to a caret after it; with the selection left in place, the
    // composition would replace "ab" instead of following it.
    field_->setSelectedRange({2, 0});
    ui::Application::shared().sendMarkedText("ni", {2, 0});
    // Replaces the whole earlier composition: "ni" gives way to "に" and the text is "abに", not
    // "abniに".
    ui::Application::shared().sendMarkedText("に", {1, 0});
    EXPECT_EQ(field_->text(), "abに");
    // The text includes the composition while the committed text leaves it out, so the two differ
    // until unmarkText().
    EXPECT_EQ(field_->committedText(), "ab");
    EXPECT_EQ(field_->markedText(), "に");
    // A backspace inside the composition shortens it; the delegate is not asked either way.
    ui::Application::shared().sendMarkedText("にほ", {2, 0});
    ui::Application::shared().sendDeleteBackward();
    EXPECT_EQ(field_->markedText(), "に");
    // No time may pass before this check, since the keyboard's "DidShow" would land in the same
    // log.
    EXPECT_TRUE(log_.empty());
    field_->unmarkText();
    EXPECT_EQ(field_->committedText(), "abに");
    EXPECT_EQ(field_->markedTextRange().location, kNone);
}

TEST_F(TextInputTest, EditingKeysMoveTheCaretByCharacterAndDeleteForward)
{
    ASSERT_TRUE(field_->becomeFirstResponder());
    field_->setText("x😀y");
    // The caret stands between "x" and the emoji. Right goes from 1 to 3 and Left back to 1,
    // crossing the pair in one step each way, and never stopping at 2.
    field_->setSelectedRange({1, 0});
    auto& app = ui::Application::shared();
    app.sendEditingKey(ui::EditingKey::Right);
    EXPECT_EQ(field_->selectedRange(), (ns::Range{3, 0}));
    app.sendEditingKey(ui::EditingKey::Left);
    EXPECT_EQ(field_->selectedRange(), (ns::Range{1, 0}));
    // Removes both units of the emoji; half a pair left behind would not compare equal to "xy".
    app.sendEditingKey(ui::EditingKey::DeleteForward);
    EXPECT_EQ(field_->text(), "xy");
    // The field has a single line, so Up has no line to go to and moves the caret to the start.
    app.sendEditingKey(ui::EditingKey::Up);
    EXPECT_EQ(field_->selectedRange(), (ns::Range{0, 0}));
}

TEST_F(TextInputTest, DelegateCallsAndKeyboardNotificationsComeInTheToolkitsOrder)
{
    // Starts with a tap rather than becomeFirstResponder(), so the touch path into editing is
    // covered as well.
    ui::Application::shared().tapView(*field_);
    ASSERT_TRUE(field_->isFirstResponder());
    ui::Application::shared().sendText("a");
    ui::Application::shared().sendText("\n");
    // Longer than the 0.25 second animation, so "DidShow" arrives here, after the typing. That is
    // why the expected log has it behind "shouldReturn".
    advance(1);
    EXPECT_TRUE(field_->resignFirstResponder());
    advance(1);
    // The line break leads to "shouldReturn" and no second "shouldChange": a field treats it as
    // the return key, not as text to insert.
    const std::vector<std::string> expected{"shouldBegin", "didBegin",  "WillShow", "shouldChange", "shouldReturn",
                                            "DidShow",     "shouldEnd", "didEnd",   "WillHide",     "DidHide"};
    EXPECT_EQ(log_, expected);
    // The system keyboard slides in from below the landscape screen to its bottom edge, and out.
    EXPECT_EQ(frameIn(0, ui::Keyboard::kFrameBeginUserInfoKey), (gfx::Rect{0, 768, 1024, 352}));
    // The top edge is 768 - 352 = 416. Indexes 0 to 3 are will show, did show, will hide and did
    // hide.
    EXPECT_EQ(frameIn(0, ui::Keyboard::kFrameEndUserInfoKey), (gfx::Rect{0, 416, 1024, 352}));
    EXPECT_EQ(frameIn(1, ui::Keyboard::kFrameEndUserInfoKey), (gfx::Rect{0, 416, 1024, 352}));
    EXPECT_EQ(frameIn(2, ui::Keyboard::kFrameBeginUserInfoKey), (gfx::Rect{0, 416, 1024, 352}));
    EXPECT_EQ(frameIn(3, ui::Keyboard::kFrameEndUserInfoKey), (gfx::Rect{0, 768, 1024, 352}));
    const ns::Dictionary& info = infos_.at(0).dictionary();
    EXPECT_EQ(info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue(), 0.25);
    EXPECT_EQ(info[ui::Keyboard::kAnimationCurveUserInfoKey].intValue(), ui::SoftKeyboard::kAnimationCurve);
}

TEST_F(TextInputTest, ReturnKeyIsDisabledWithoutTextWhenAskedFor)
{
    field_->setEnablesReturnKeyAutomatically(true);
    ASSERT_TRUE(field_->becomeFirstResponder());
    log_.clear();
    ui::Application::shared().sendText("\n");
    // With the field still empty the return key is ignored before the delegate is asked. Once "x"
    // is there the same key reaches it, and the text stays "x" because no line break goes in.
    EXPECT_TRUE(log_.empty());
    ui::Application::shared().sendText("x");
    ui::Application::shared().sendText("\n");
    EXPECT_EQ(log_.back(), "shouldReturn");
    EXPECT_EQ(field_->text(), "x");
}

TEST_F(TextInputTest, InputViewReplacesTheKeyboardInPlaceOnReload)
{
    ASSERT_TRUE(field_->becomeFirstResponder());
    // Lets the system keyboard finish coming up, so the reload starts from a keyboard at rest and
    // its "DidShow" is not counted with the reload's.
    advance(1);
    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 218});
    field_->setInputView(panel);
    log_.clear();
    infos_.clear();
    field_->reloadInputViews();
    advance(1);
    // Swapping the view sends a show pair and no hide pair. It begins at the old frame and ends at
    // 768 - 218 = 550, the input view's height above the bottom edge.
    EXPECT_EQ(log_, (std::vector<std::string>{"WillShow", "DidShow"}));
    EXPECT_EQ(frameIn(0, ui::Keyboard::kFrameBeginUserInfoKey), (gfx::Rect{0, 416, 1024, 352}));
    EXPECT_EQ(frameIn(0, ui::Keyboard::kFrameEndUserInfoKey), (gfx::Rect{0, 550, 1024, 218}));
    auto& keyboard = ui::SoftKeyboard::shared();
    EXPECT_EQ(keyboard.keyboardView(), panel);
    EXPECT_EQ(keyboard.frame(), (gfx::Rect{0, 550, 1024, 218}));
    EXPECT_EQ(panel->frame(), (gfx::Rect{0, 0, 1024, 218}));  // its own height, whatever showed before
    // The input view takes touches in the keyboard's window.
    bool tapped = false;
    auto button = std::make_shared<ui::Control>(gfx::Rect{10, 10, 50, 50});
    button->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { tapped = true; });
    panel->addSubview(button);
    ui::Application::shared().tapView(*button);
    EXPECT_TRUE(tapped);
    // Touching a control in the input view must not end editing, or a panel of buttons would close
    // itself at the first tap.
    EXPECT_TRUE(field_->isFirstResponder());

    // Without an input view the next reload brings back the system keyboard at its own height, 352
    // rather than the panel's 218.
    field_->setInputView(nullptr);
    field_->reloadInputViews();
    advance(1);
    EXPECT_EQ(keyboard.frame(), (gfx::Rect{0, 416, 1024, 352}));
}

// Where the keyboard comes up, what it covers and what its notifications say: the system
// keyboard as the tablet's grey band, or, with a hardware keyboard attached (the desktop
// window), as a band of no height at the bottom edge that draws nothing and takes no touch; an
// input view shows in its place either way. Nothing of the application, a window at the status
// bar's level included, is drawn over the keyboard or the input view.
TEST_F(TextInputTest, TheKeyboardTakesItsPlaceAboveEveryWindowOfTheApplication)
{
    const gfx::Color white = gfx::Color::whiteColor(), blue = gfx::Color::blueColor(), red = gfx::Color::redColor();
    const gfx::Color grey = gfx::Color::rgb(0.82, 0.84, 0.86);
    struct Case {
        const char* name;
        bool hardware;
        bool inputView;
        gfx::Rect end;           // the will-show's end frame, and the keyboard's frame
        gfx::Color bottom;       // the screen at the bottom, beside the floating window
        gfx::Color floating;     // where the floating window lies
        bool bottomTakesTouches; // a tap at the bottom reaches the application's window
    };
    const Case cases[] = {
        {"the system keyboard", false, false, {0, 416, 1024, 352}, grey, grey, false},
        {"an input view", false, true, {0, 550, 1024, 218}, red, red, false},
        {"hardware keyboard, the system keyboard", true, false, {0, 768, 1024, 0}, white, blue, true},
        {"hardware keyboard, an input view", true, true, {0, 550, 1024, 218}, red, red, false},
    };
    window_->setBackgroundColor(white);
    bool bottomTapped = false;
    // Reaches from 720 to the bottom edge at 768, so every keyboard with a height covers it; only
    // the band of no height leaves it open to the tap at (100, 740).
    auto bottom = std::make_shared<ui::Control>(gfx::Rect{0, 720, 200, 48});
    bottom->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { bottomTapped = true; });
    window_->addSubview(bottom);
    // Spans 900 to 949 across and 650 to 699 down, inside the bands starting at 416 and at 550, so
    // its blue would show at (924, 674) if it were drawn above them.
    auto floating = std::make_shared<ui::Window>(gfx::Rect{900, 650, 49, 49});
    floating->setBackgroundColor(blue);
    floating->setWindowLevel(ui::WindowLevelStatusBar);
    floating->setHidden(false);
    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 218});
    panel->setBackgroundColor(red);
    // Leaves room for rounding in the drawn colours, yet keeps the expected ones apart: the grey's
    // red of 0.82 and white's 1 differ by 0.18, nine times the tolerance.
    auto near = [](gfx::Color a, gfx::Color b) {
        return std::abs(a.red() - b.red()) < 0.02 && std::abs(a.green() - b.green()) < 0.02 &&
               std::abs(a.blue() - b.blue()) < 0.02;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the field becomes first responder and kept to the end of the loop body, so
        // one setting holds for both showing and hiding the keyboard.
        const kvtest::HardwareKeyboard hardware(c.hardware);
        // Set while nothing is being edited, so it takes effect when the keyboard comes up and
        // needs no reloadInputViews().
        field_->setInputView(c.inputView ? panel : nullptr);
        log_.clear();
        infos_.clear();
        ASSERT_TRUE(field_->becomeFirstResponder());
        settle();
        // Fatal on failure because the frames read next at indexes 0 and 1 assume exactly one
        // will-show and one did-show. The pair is expected even for the band of no height.
        ASSERT_EQ(log_, (std::vector<std::string>{"shouldBegin", "didBegin", "WillShow", "DidShow"}));
        EXPECT_EQ(frameIn(0, ui::Keyboard::kFrameEndUserInfoKey), c.end);
        EXPECT_EQ(frameIn(1, ui::Keyboard::kFrameEndUserInfoKey), c.end);
        EXPECT_EQ(ui::SoftKeyboard::shared().frame(), c.end);
        if (c.inputView) {
            EXPECT_EQ(panel->frame(), (gfx::Rect{0, 0, 1024, 218}));
        }
        const gfx::Image screen = ui::Renderer::renderScreen(1);
        EXPECT_TRUE(near(screen.pixel(500, 740), c.bottom));
        EXPECT_TRUE(near(screen.pixel(924, 674), c.floating));
        // The flag is shared by all cases, so a tap that got through in one would otherwise count
        // for the next.
        bottomTapped = false;
        ui::Application::shared().tap({100, 740});
        EXPECT_EQ(bottomTapped, c.bottomTakesTouches);
        // It goes as it came, telling the screens.
        log_.clear();
        EXPECT_TRUE(field_->resignFirstResponder());
        settle();
        EXPECT_EQ(log_, (std::vector<std::string>{"shouldEnd", "didEnd", "WillHide", "DidHide"}));
        EXPECT_FALSE(ui::SoftKeyboard::shared().isVisible());
    }
}

TEST_F(TextInputTest, MovingBetweenFieldsKeepsTheKeyboardUp)
{
    ASSERT_TRUE(field_->becomeFirstResponder());
    advance(1);
    log_.clear();
    ASSERT_TRUE(other_->becomeFirstResponder());
    advance(1);
    // field_ is asked and told that it ends, but no hide or show follows, as the keyboard passes
    // straight to the next field.
    EXPECT_EQ(log_, (std::vector<std::string>{"shouldEnd", "didEnd"}));
    EXPECT_TRUE(ui::SoftKeyboard::shared().isVisible());
}

TEST_F(TextInputTest, EndEditingAndTheTargetlessResignActionPutTheKeyboardAway)
{
    delegate_->allowEnd = false;
    ASSERT_TRUE(field_->becomeFirstResponder());
    // Without force the refusing delegate wins and the field keeps editing; with true, further
    // down, it is overruled.
    EXPECT_FALSE(window_->endEditing(false));
    EXPECT_TRUE(field_->isFirstResponder());
    // A view outside the field has nothing to end.
    EXPECT_TRUE(other_->endEditing(false));
    EXPECT_TRUE(window_->endEditing(true));
    EXPECT_FALSE(field_->isFirstResponder());
    advance(1);
    EXPECT_FALSE(ui::SoftKeyboard::shared().isVisible());
    EXPECT_EQ(log_.back(), "DidHide");

    ASSERT_TRUE(other_->becomeFirstResponder());
    // With no target the action goes to the first responder and reports whether anyone took it:
    // true while other_ is editing, false on the later call when nothing is.
    EXPECT_TRUE(ui::Application::shared().sendActiontofromforEvent("resignFirstResponder", nullptr, nullptr, nullptr));
    advance(1);
    EXPECT_FALSE(other_->isFirstResponder());
    EXPECT_FALSE(ui::SoftKeyboard::shared().isVisible());
    EXPECT_FALSE(ui::Application::shared().sendActiontofromforEvent("resignFirstResponder", nullptr, nullptr, nullptr));

    // A field taken out of its window resigns even when its delegate would refuse.
    ASSERT_TRUE(field_->becomeFirstResponder());
    advance(1);
    log_.clear();
    field_->removeFromSuperview();
    advance(1);
    // allowEnd is still false here, and "shouldEnd" is missing from the log: on removal the
    // delegate is told, not asked.
    EXPECT_EQ(log_, (std::vector<std::string>{"didEnd", "WillHide", "DidHide"}));
    EXPECT_FALSE(field_->isEditing());
}

TEST_F(TextInputTest, SecureEntryIsNeverCopied)
{
    field_->setSecureTextEntry(true);
    ASSERT_TRUE(field_->becomeFirstResponder());
    ui::Application::shared().sendText("s3cret");
    // A known value on the pasteboard, so that a copy or cut that went through would show by
    // overwriting it.
    ui::Pasteboard::generalPasteboard().setString("before");
    // All six units of "s3cret", so that there is something to copy and the later paste replaces
    // the whole text.
    field_->setSelectedRange({0, 6});
    EXPECT_FALSE(field_->canPerformActionwithSender(ui::kActionCopy, nullptr));
    EXPECT_FALSE(field_->canPerformActionwithSender(ui::kActionCut, nullptr));
    // The actions are also performed outright, since a caller need not ask first. The unchanged
    // text shows that cut does not delete either.
    field_->performActionwithSender(ui::kActionCopy, nullptr);
    field_->performActionwithSender(ui::kActionCut, nullptr);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "before");
    EXPECT_EQ(field_->text(), "s3cret");
    // Pasting is still allowed, through the delegate.
    field_->performActionwithSender(ui::kActionPaste, nullptr);
    EXPECT_EQ(field_->text(), "before");
}

// Records a text view's (or growing text view's) calls.
class ViewDelegate : public ui::TextViewDelegate, public ui::GrowingTextViewDelegate {
public:
    // Refuses only a replacement that is exactly one line break, and only while allowReturn is
    // false; other text passes.
    bool textViewshouldChangeTextInRangereplacementText(ui::TextView&, ns::Range, const std::string& t) override
    {
        log.push_back("shouldChange:" + t);
        return t != "\n" || allowReturn;
    }
    void textViewDidChange(ui::TextView&) override { log.push_back("didChange"); }
    void textViewDidChangeSelection(ui::TextView&) override { log.push_back("didChangeSelection"); }

    bool growingTextViewShouldReturn(ui::GrowingTextView&) override
    {
        log.push_back("shouldReturn");
        return allowReturn;
    }
    void growingTextViewwillChangeHeight(ui::GrowingTextView& v, double h) override
    {
        log.push_back("willChangeHeight");
        // Taken during the "will" call, so the first number is the height still in force. The
        // matching "did" call checks that the frame has reached the announced height.
        heights.push_back({v.frame().height(), h});
    }
    void growingTextViewdidChangeHeight(ui::GrowingTextView& v, double h) override
    {
        log.push_back("didChangeHeight");
        EXPECT_EQ(v.frame().height(), h);
    }
    void growingTextViewDidChange(ui::GrowingTextView&) override { log.push_back("didChange"); }
    void growingTextViewDidChangeSelection(ui::GrowingTextView&) override { log.push_back("didChangeSelection"); }

    bool allowReturn = true;
    std::vector<std::string> log;
    std::vector<std::pair<double, double>> heights;  // (before, announced)
};

TEST_F(TextInputTest, TextViewReturnInsertsALineBreakUnlessRefused)
{
    auto view = std::make_shared<ui::TextView>(gfx::Rect{100, 300, 400, 200});
    auto d = std::make_shared<ViewDelegate>();
    // The delegate class serves two interfaces; the cast picks the one this view calls.
    view->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(d));
    window_->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    ui::Application::shared().sendText("a");
    ui::Application::shared().sendText("\n");
    EXPECT_EQ(view->text(), "a\n");
    // Each accepted insertion runs through ask, text change, selection change. The line break
    // takes the same path as "a", with no separate return call as in a field.
    EXPECT_EQ(d->log, (std::vector<std::string>{"shouldChange:a", "didChange", "didChangeSelection", "shouldChange:\n",
                                                "didChange", "didChangeSelection"}));
    d->allowReturn = false;
    ui::Application::shared().sendText("\n");
    EXPECT_EQ(view->text(), "a\n");
    // A view that is not editable takes no typing.
    view->setEditable(false);
    EXPECT_FALSE(view->isFirstResponder());
    // Calls the view directly, because it is no longer first responder and typing sent through the
    // application would not reach it.
    view->insertText("z");
    EXPECT_EQ(view->text(), "a\n");
}

TEST_F(TextInputTest, GrowingTextViewGrowsBetweenItsLineLimitsAnnouncingEachChange)
{
    auto grow = std::make_shared<ui::GrowingTextView>(gfx::Rect{100, 300, 300, 30});
    auto d = std::make_shared<ViewDelegate>();
    grow->setMinNumberOfLines(1);
    grow->setMaxNumberOfLines(3);
    grow->setDelegate(std::static_pointer_cast<ui::GrowingTextViewDelegate>(d));
    window_->addSubview(grow);
    // Brings the frame to the height of the minimum line count before it is measured, so oneLine
    // does not depend on the 30 given at creation.
    grow->refreshHeight();
    const double oneLine = grow->frame().height();
    ASSERT_TRUE(grow->becomeFirstResponder());
    auto& app = ui::Application::shared();
    app.sendText("one");
    app.sendText("\n");
    app.sendText("two");
    const double twoLines = grow->frame().height();
    EXPECT_GT(twoLines, oneLine);
    // Makes five lines in all with a limit of three, so the last two must scroll instead of adding
    // height.
    for (const char* line : {"\n", "three", "\n", "four", "\n", "five"}) app.sendText(line);
    const double capped = grow->frame().height();
    EXPECT_GT(capped, twoLines);
    EXPECT_NEAR(capped - oneLine, 2 * (twoLines - oneLine), 1);  // three lines, no more
    EXPECT_TRUE(grow->internalTextView()->isScrollEnabled());
    // Every height change was announced before it happened, with the height it then took.
    ASSERT_FALSE(d->heights.empty());
    // The delegate was already set when refreshHeight() ran, so this also expects that the set-up
    // announced no change of its own.
    EXPECT_EQ(d->heights.front(), (std::pair<double, double>{oneLine, twoLines}));
    // Height calls come before did change.
    const auto did = std::find(d->log.begin(), d->log.end(), "didChangeHeight");
    ASSERT_NE(did, d->log.end());
    EXPECT_EQ(*(did - 1), "willChangeHeight");
    EXPECT_EQ(*(did + 1), "didChange");
    // Deleting back to one line shrinks it again.
    grow->setText("x");
    // Compared exactly: the view must return to the very height it started from, and setting text
    // from code resizes it just as typing does.
    EXPECT_EQ(grow->frame().height(), oneLine);
    // A refused return adds no line.
    d->allowReturn = false;
    app.sendText("\n");
    EXPECT_EQ(grow->text(), "x");
    // Being the last entry, it shows that no change or height call followed the refusal.
    EXPECT_EQ(d->log.back(), "shouldReturn");
}

}  // namespace
