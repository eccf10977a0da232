/*
 * Keeps an input bar, an emoticon panel and the system keyboard in step at the foot of a host
 * view. Keyboard notifications store the animation's duration and curve and then move bar and
 * panel; the emoticon button and the dismiss calls move them without the keyboard, reusing the
 * stored values. The emoticon button's selected state is the shared record of whether the panel is
 * wanted, so it has to be set before the keyboard is told to go. Edits pass through the field's
 * delegate methods, which decide on sending, the length limit and the deletion of whole emoticon
 * tokens.
 */
#include "app/Views/ZKKeyboardView.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/ZKKeyboardPanel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextView.h"

namespace {

// The toolkit's animation curve values, in the order of ui::AnimationCurve; the keyboard's own
// curve (7) is none of them and animates with the default.
ui::AnimationCurve keyboardBarCurve(int curve)
{
    // The range is tested before the cast, so 2 passes through as the enumerator with that value
    // while 7 or -1 becomes EaseInOut.
    return curve >= 0 && curve <= 3 ? static_cast<ui::AnimationCurve>(curve) : ui::AnimationCurve::EaseInOut;
}

// Where, counting `clusters` user-perceived characters back from `end` in `text`, the last of
// them starts; nullopt when the text has fewer before `end`. Counts grapheme clusters (ICU), so
// a surrogate pair or a base with its combining marks is one step and never split.
std::optional<std::size_t> keyboardBarClustersBack(const std::u16string& text, std::size_t end, std::size_t clusters)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::nullopt;
    // This UnicodeString borrows the characters of `text` without copying them; false says that no
    // terminating zero is promised. `text` must therefore stay unchanged while the iterator is in
    // use.
    const icu::UnicodeString units(false, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
    it->setText(units);
    int32_t at = int32_t(end);
    for (std::size_t i = 0; i < clusters; ++i) {
        // For "ab[x]" with `end` 5 and three clusters, `at` goes 5, 4, 3, 2 and the result is 2.
        // Asking for a boundary before 0 gives DONE.
        at = it->preceding(at);
        if (at == icu::BreakIterator::DONE) return std::nullopt;
    }
    return std::size_t(at);
}

// The number of grapheme clusters of `text`.
std::size_t keyboardBarClusterCount(const std::u16string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the count falls back to UTF-16 units, which equals the cluster count for
    // plain text such as "[ok]" and is larger where characters combine.
    if (U_FAILURE(status) || !it) return text.size();
    const icu::UnicodeString units(false, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
    it->setText(units);
    std::size_t count = 0;
    // Starting from boundary 0, each further boundary closes one cluster: "[ok]" gives 4 and an
    // empty text gives 0.
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

// The drawn field of the bar, under its text view: the user sees one field, so a touch anywhere
// on it (above, below or beside the text, where the text view does not reach) goes to the
// text view, which takes the caret as if touched itself.
class KeyboardBarDrawnField : public ui::ImageView {
public:
    KeyboardBarDrawnField(const gfx::Rect& frame, std::weak_ptr<ui::View> textView)
        : ui::ImageView(frame), textView_(std::move(textView))
    {
        setUserInteractionEnabled(true);
    }
    const char* className() const override { return "KeyboardBarDrawnField"; }

    std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override
    {
        // The base class decides first whether the point counts as a hit; the redirection applies
        // just to touches it accepts.
        if (!ui::ImageView::hitTest(point, event)) return nullptr;
        const auto textView = textView_.lock();
        // With the text view gone, hidden or not taking touches, the drawn field declines the
        // touch as well instead of keeping it for itself.
        if (!textView || textView->isHidden() || !textView->isUserInteractionEnabled()) return nullptr;
        return textView;
    }

private:
    std::weak_ptr<ui::View> textView_;
};

}  // namespace

// ---- creation ----

ZKKeyboardView::ZKKeyboardView(const gfx::Rect& frame) : ui::View(frame) {}

// Lays the bar along the host's bottom edge: in a host 1024 high it starts at 960 and is 64 high.
// The flexible top margin keeps it there when the host is resized. The host is dereferenced here,
// so the caller must have ruled out null.
ZKKeyboardView::ZKKeyboardView(HostOnly, const std::shared_ptr<ui::View>& host)
    : ui::View(gfx::Rect{0, host->bounds().height() - kBarHeight, host->bounds().width(), kBarHeight}),
      superView_(host)
{
    setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
}

std::shared_ptr<ZKKeyboardView> ZKKeyboardView::initWithView(const std::shared_ptr<ui::View>& host)
{
    if (!host) return nullptr;
    auto bar = std::make_shared<ZKKeyboardView>(HostOnly{}, host);
    // Set-up waits until make_shared has returned, because it hands out shared and weak references
    // to the bar itself.
    bar->setUp();
    return bar;
}

std::shared_ptr<ZKKeyboardView> ZKKeyboardView::initWithViewwithKey(const std::shared_ptr<ui::View>& host,
                                                                    const std::string&)
{
    return initWithView(host);
}

void ZKKeyboardView::setUp()
{
    (void)inputBackgroundView();
    // The input row is built before the handlers are registered: inputKeyboardWillHide() uses
    // emotion_ without a null check, and that button comes into being with the row.
    registerNotifications();
    const auto host = superView();
    host->addSubview(sharedFromThis());
    host->bringSubviewToFront(this);
    // Serves moves made before the first keyboard notification, which replaces it with the
    // keyboard's own duration.
    animationDuration_ = kDefaultAnimationDuration;
}

// A bar made with the plain frame constructor has not registered for anything, which observing_
// records. The text view can outlive the bar if an owner kept the pointer from textView(), so its
// delegate is cleared.
ZKKeyboardView::~ZKKeyboardView()
{
    // No handler of ours starts after this returns (the centre's removal guarantee).
    if (observing_) ns::NotificationCenter::defaultCenter().removeObserver(this);
    if (textView_) textView_->setDelegate({});
}

void ZKKeyboardView::registerNotifications()
{
    // The handlers capture a bare `this`; that holds because the destructor removes the observer
    // before the members go away.
    auto& centre = ns::NotificationCenter::defaultCenter();
    centre.addObserver(this, [this](const ns::Notification& n) { inputKeyboardWillShow(n); },
                       ui::Keyboard::kWillShowNotification);
    centre.addObserver(this, [this](const ns::Notification& n) { inputKeyboardWillHide(n); },
                       ui::Keyboard::kWillHideNotification);
    centre.addObserver(this, [this](const ns::Notification& n) { inputKeyboardDidHide(n); },
                       ui::Keyboard::kDidHideNotification);
    centre.addObserver(this, [this](const ns::Notification& n) { applicationDidEnterBackground(n); },
                       ui::Application::kDidEnterBackgroundNotification);
    observing_ = true;
}

const std::shared_ptr<ui::View>& ZKKeyboardView::inputBackgroundView()
{
    // Building the row also creates camera_, emotion_, textView_ and textViewBackgroundView_.
    // Until the first call these are null, which is why many methods test them.
    if (inputBackgroundView_) return inputBackgroundView_;
    const double barWidth = bounds().width();
    auto row = std::make_shared<ui::View>(gfx::Rect{0, bounds().height() - kBarHeight, barWidth, kBarHeight});
    row->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleWidth |
                             ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleTopMargin);
    const double w = row->bounds().width();
    const double h = row->bounds().height();

    auto background = std::make_shared<ui::ImageView>(row->bounds());
    background->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    background->setImage(skinImage("brt_response_background").stretchable(10, 10));
    row->addSubview(background);

    // The row's buttons are owned by the bar, so their actions hold it weakly; a strong capture
    // would close a cycle and the bar would not be destroyed.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    const auto bar = [self]() { return std::static_pointer_cast<ZKKeyboardView>(self.lock()); };

    camera_ = std::make_shared<ui::Button>(gfx::Rect{18, 16, 32, 32});
    camera_->setAutoresizingMask(ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleTopMargin);
    camera_->setImage(skinImage("chat_camera_nor"), ui::ControlStateNormal);
    camera_->setImage(skinImage("chat_camera_pre"), ui::ControlStateHighlighted);
    camera_->addTarget(this, "cameraPressed:", ui::ControlEventTouchUpInside, [bar](ui::Control& sender, const ui::Event*) {
        if (auto owner = bar()) owner->cameraPressed(dynamic_cast<ui::Button*>(&sender));
    });
    row->addSubview(camera_);

    // Placed from the right edge, 18 in: in a row 768 wide, x is 718. The flexible left margin
    // keeps that distance when the width changes.
    emotion_ = std::make_shared<ui::Button>(gfx::Rect{w - 32 - 18, 16, 32, 32});
    emotion_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleTopMargin);
    emotion_->setImage(skinImage("chat_emotion_nor"), ui::ControlStateNormal);
    emotion_->setImage(skinImage("chat_emotion_pre"), ui::ControlStateHighlighted);
    emotion_->addTarget(this, "emotionPressed:", ui::ControlEventTouchUpInside,
                        [bar](ui::Control& sender, const ui::Event*) {
                            if (auto owner = bar()) owner->emotionPressed(dynamic_cast<ui::Button*>(&sender));
                        });
    row->addSubview(emotion_);

    // Both frames are centred in the row: with h 64 the text view starts at 13 and the drawn field
    // at 8.5, leaving 4.5 of drawn border above and below the text. The text view is made first
    // because the drawn field needs its internal view.
    textView_ = std::make_shared<ui::GrowingTextView>(gfx::Rect{68, (h - 38) / 2, 489, 38});
    textViewBackgroundView_ = std::make_shared<KeyboardBarDrawnField>(gfx::Rect{68, (h - 47) / 2, 489, 47},
                                                                      textView_->internalTextView());
    textViewBackgroundView_->setImage(skinImage("brt_response_field").stretchable(13, 22));
    // Added before the text view so that it lies behind the text.
    row->addSubview(textViewBackgroundView_);

    textView_->setContentInset({0, 5, 0, 5});
    textView_->internalTextView()->setScrollsToTop(false);
    textView_->internalTextView()->setScrollIndicatorInsets({5, 0, 5, 0});
    textView_->setBackgroundColor(gfx::Color::clearColor());
    // The field grows from one line to three; each change of height reaches the bar through
    // growingTextViewwillChangeHeight().
    textView_->setMinNumberOfLines(1);
    textView_->setMaxNumberOfLines(3);
    textView_->setFont(gfx::Font::systemFont(15));
    textView_->setReturnKeyType(ui::ReturnKeyType::Send);
    textView_->setDelegate(std::dynamic_pointer_cast<ui::GrowingTextViewDelegate>(sharedFromThis()));
    row->addSubview(textView_);

    inputBackgroundView_ = std::move(row);
    addSubview(inputBackgroundView_);
    return inputBackgroundView_;
}

const std::shared_ptr<ui::View>& ZKKeyboardView::tipsBackgroundView()
{
    if (tipsBackgroundView_) return tipsBackgroundView_;
    // Takes the input row's size at this moment, so a notice row first made while the field is
    // several lines tall gets that greater height.
    auto row = std::make_shared<ui::View>(inputBackgroundView()->bounds());
    row->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleWidth |
                             ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleTopMargin);
    const double w = row->bounds().width();

    auto line = std::make_shared<ui::View>(gfx::Rect{0, 0, w, 1});
    line->setBackgroundColor(gfx::Color::fromHexString("#f6f6f6").value_or(gfx::Color::whiteColor()));
    line->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    row->addSubview(line);

    auto background = std::make_shared<ui::ImageView>(row->bounds());
    background->setImage(skinImage("brt_response_background").stretchable(10, 10));
    background->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    row->addSubview(background);

    auto label = std::make_shared<ui::Label>(row->bounds());
    // No member holds the label; exchangeWithTypeuserInfoanimation() finds it again by this tag.
    label->setTag(kTipsLabelTag);
    label->setTextColor(gfx::Color::fromHexString("#aeacac").value_or(gfx::Color::blackColor()));
    label->setFont(gfx::Font::boldSystemFont(15));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    row->addSubview(label);

    // Starts hidden because the row lies over the input row, and building it must not cover the
    // controls before mode 1 is chosen.
    row->setHidden(true);
    tipsBackgroundView_ = std::move(row);
    addSubview(tipsBackgroundView_);
    return tipsBackgroundView_;
}

const std::shared_ptr<ZKKeyboardPanel>& ZKKeyboardView::keyboardPanel()
{
    if (keyboardPanel_) return keyboardPanel_;
    (void)inputBackgroundView();
    const auto host = superView();
    // Without a host the panel is still made and kept, with zero width, but it is inserted
    // nowhere.
    const gfx::Rect hostFrame = host ? host->frame() : gfx::Rect{};
    // The top starts at the host's full height, just past its bottom edge, so the new panel is out
    // of sight until a move brings it up.
    keyboardPanel_ = ZKKeyboardPanel::initWithFrame({0, hostFrame.height(), hostFrame.width(), kPanelHeight});
    // The panel's delete reaches the bar only while the bar lives.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    keyboardPanel_->addBackspaceDidPickedHandler([self]() {
        if (auto bar = std::static_pointer_cast<ZKKeyboardView>(self.lock())) (void)bar->backspace();
    });
    if (host) host->insertSubviewBelow(keyboardPanel_, this);
    return keyboardPanel_;
}

void ZKKeyboardView::setEmoticons(std::vector<std::shared_ptr<ZKEmoticonNode>> emoticons)
{
    // An empty list still counts as set: backspace() then matches no token at all, rather than
    // going back to the shared table.
    emoticons_ = std::move(emoticons);
}

const std::vector<std::shared_ptr<ZKEmoticonNode>>& ZKKeyboardView::emoticons() const
{
    return emoticons_ ? *emoticons_ : ZKEmoticonManager::sharedInstance().emoticons();
}

// ---- content ----

std::string ZKKeyboardView::text() const { return textView_ ? textView_->text() : std::string(); }

void ZKKeyboardView::setText(const std::string& text)
{
    if (textView_) textView_->setText(text);
}

void ZKKeyboardView::setEnabled(bool enabled)
{
    if (camera_) camera_->setEnabled(enabled);
    if (emotion_) emotion_->setEnabled(enabled);
    if (textView_) textView_->internalTextView()->setEditable(enabled);
}

bool ZKKeyboardView::endEditing(bool force)
{
    // The button is tested after the base class has ended editing, so a panel that took the
    // keyboard's place is closed too. The result speaks of the base call alone and does not tell
    // whether a panel was closed.
    const bool ended = ui::View::endEditing(force);
    if (emotion_ && emotion_->isSelected()) dismissAllBoard();
    return ended;
}

void ZKKeyboardView::exchangeWithTypeuserInfoanimation(int type, const std::string& text, bool animated)
{
    if (type == currentType_ || !textView_) return;
    // A type other than 0 and 1 is recorded here but changes nothing on screen.
    currentType_ = type;
    if (type == 1) {
        // An empty text leaves the label with whatever notice it showed before.
        if (!text.empty()) {
            if (auto label = std::dynamic_pointer_cast<ui::Label>(tipsBackgroundView()->viewWithTag(kTipsLabelTag))) {
                label->setText(text);
            }
        }
        // The typed text stays in the hidden field.
        if (textView_) textView_->internalTextView()->resignFirstResponder();
        inputBackgroundView()->setHidden(true);
        tipsBackgroundView()->setHidden(false);
        const double rowHeight = tipsBackgroundView()->frame().height();
        // The bottom edge stays and the top moves: with the edge at 984 and a row 64 high, y
        // becomes 920. A bar that had grown with its text shrinks to the notice row this way.
        setFrame({0, frame().maxY() - rowHeight, frame().width(), rowHeight});
        tellMoved(true);
    } else if (type == 0) {
        inputBackgroundView()->setHidden(false);
        tipsBackgroundView()->setHidden(true);
        // A stored text replaces what the field holds, once: clearing it keeps the next return to
        // mode 0 from overwriting newer typing.
        if (!tempText_.empty()) {
            setText(tempText_);
            tempText_.clear();
        }
        const auto& row = inputBackgroundView();
        if (animated) {
            ui::View::beginAnimations();
            ui::View::setAnimationBeginsFromCurrentState(true);
            ui::View::setAnimationDuration(kDefaultAnimationDuration);
            gfx::Rect f = row->frame();
            f.origin.x = 0;
            row->setFrame(f);
            ui::View::commitAnimations();
        }
        // The input row kept its own height while hidden, so a field of several lines gets its
        // taller bar back, again with the bottom edge fixed.
        const double rowHeight = row->frame().height();
        setFrame({0, frame().maxY() - rowHeight, frame().width(), rowHeight});
        tellMoved(true);
    }
}

void ZKKeyboardView::addEmoticonDidPickedHandler(EmoticonPickedHandler handler)
{
    const std::weak_ptr<ns::Object> self = weak_from_this();
    // The owner's block runs first because it may set emojiRange_, which is read below. The bar is
    // locked after that call, since the block may have released it.
    keyboardPanel()->addEmoticonDidPickedHandler([self, handler = std::move(handler)](const std::string& text) {
        if (handler) handler(text);
        auto bar = std::static_pointer_cast<ZKKeyboardView>(self.lock());
        if (!bar || !bar->textView_) return;
        // Taking focus starts editing, which deselects the emoticon button through
        // growingTextViewDidBeginEditing(). The caret is set after this, so the restored position
        // is the one that stands.
        bar->textView_->becomeFirstResponder();
        if (bar->emojiRange_.location != kZKEmojiRangeNotFound) {
            bar->textView_->setSelectedRange(bar->emojiRange_);
            // The mark is used up, so a later pick without a new mark leaves the caret where it
            // is.
            bar->emojiRange_ = {kZKEmojiRangeNotFound, 0};
        }
    });
}

// ---- moves ----

double ZKKeyboardView::hostHeight() const
{
    const auto host = superView();
    return host ? host->bounds().height() : 0;
}

void ZKKeyboardView::animateMove(const std::function<void()>& moves) const
{
    // The options hold the curve from bit 16 upward, so the keyboard's curve 7 is passed on as
    // 458752 without going through keyboardBarCurve().
    ui::View::animate(animationDuration_, 0, unsigned(animationCure_) << 16, moves);
}

void ZKKeyboardView::bringToFront()
{
    if (auto host = superView()) host->bringSubviewToFront(this);
}

void ZKKeyboardView::tellMoved(bool shown) const
{
    if (didMoveHandler_) didMoveHandler_(shown);
}

bool ZKKeyboardView::isFieldFirstResponder() const
{
    return textView_ && textView_->internalTextView()->isFirstResponder();
}

void ZKKeyboardView::inputKeyboardWillShow(const ns::Notification& notification)
{
    // The broadcast composer shows its own big panel as the keyboard: the bar stays put.
    if (GlobalCore::sharedInstance().isBigKeyboard()) return;
    const ns::Dictionary& info = notification.userInfo.dictionary();
    // Curve and duration are kept in members because later panel moves, which come with no
    // notification, reuse them.
    animationCure_ = int(info[ui::Keyboard::kAnimationCurveUserInfoKey].intValue());
    animationDuration_ = info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue();
    // A notification without a usable frame counts as a keyboard of height 0, which puts the bar
    // at the host's bottom.
    const gfx::Rect end = ui::Keyboard::rectFromValue(info[ui::Keyboard::kFrameEndUserInfoKey]).value_or(gfx::Rect{});
    animateMove([this, end] {
        gfx::Rect f = frame();
        // Counts with the keyboard's height alone, not its position: host 1024, bar 64 and
        // keyboard 264 give y 696.
        f.origin.y = hostHeight() - f.height() - end.height();
        setFrame(f);
        bringToFront();
        if (keyboardPanel_) {
            // The panel leaves the screen under the keyboard. The field deselected the emoticon
            // button as it began editing; a panel left standing would show above the bar once
            // the keyboard goes, and at once where the keyboard takes no room (the desktop's).
            gfx::Rect p = keyboardPanel_->frame();
            // With those numbers the bar ends at 760, and adding 264 puts the panel's top at 1024,
            // the host's bottom edge.
            p.origin.y = frame().maxY() + end.height();
            keyboardPanel_->setFrame(p);
        }
        tellMoved(true);
    });
}

void ZKKeyboardView::inputKeyboardWillHide(const ns::Notification& notification)
{
    const ns::Dictionary& info = notification.userInfo.dictionary();
    animationCure_ = int(info[ui::Keyboard::kAnimationCurveUserInfoKey].intValue());
    animationDuration_ = info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue();
    animateMove([this] {
        gfx::Rect f = frame();
        // A selected button means that the keyboard is going in favour of the panel. In a host
        // 1024 high a bar of 64 then stands at 742 and the panel fills 806 to 1024; otherwise the
        // bar drops to 960.
        if (emotion_->isSelected()) {
            // The panel stands where the keyboard was.
            f.origin.y = hostHeight() - f.height() - kPanelHeight;
            setFrame(f);
            gfx::Rect p = keyboardPanel()->frame();
            p.origin.y = frame().maxY();
            keyboardPanel()->setFrame(p);
        } else {
            f.origin.y = hostHeight() - f.height();
            setFrame(f);
        }
        bringToFront();
        // The owner hears false in both cases, including when the panel has taken the keyboard's
        // place.
        tellMoved(false);
    });
}

void ZKKeyboardView::emotionPressed(ui::Button*)
{
    if (!emotion_) return;
    // The state is flipped before anything moves, because the will-hide handler and the present
    // and dismiss methods all read it. If the button ends up deselected while the field is being
    // edited, nothing moves and the keyboard stays.
    emotion_->setSelected(!emotion_->isSelected());
    const bool keyboardUp = isFieldFirstResponder();
    if (emotion_->isSelected()) {
        // With no keyboard there will be no will-hide notification, so the panel has to be brought
        // up directly. Where editing must end, the base class version is called by name: this
        // class's endEditing() would see the selected button and take the panel down again.
        if (!keyboardUp) {
            presentKeyboardWithAnimationchangeFrames(true, true);
        } else {
            // The keyboard goes; its will-hide lays out bar and panel.
            (void)ui::View::endEditing(true);
        }
    } else if (!keyboardUp) {
        dismissKeyboard();
    }
}

void ZKKeyboardView::presentKeyboardWithAnimationchangeFrames(bool animated, bool move)
{
    if (!emotion_ || !emotion_->isSelected()) return;
    (void)ui::View::endEditing(true);
    if (animated) {
        ui::View::beginAnimations();
        ui::View::setAnimationBeginsFromCurrentState(true);
        // This animation style takes a named curve, not option bits, so the stored number is
        // mapped to a valid one first.
        ui::View::setAnimationCurve(keyboardBarCurve(animationCure_));
        ui::View::setAnimationDuration(animationDuration_);
    }
    const double height = hostHeight();
    // Without `move` the panel comes up alone: the bar keeps its place and the owner is not told.
    if (move) {
        gfx::Rect f = frame();
        f.origin.y = height - f.height() - kPanelHeight;
        setFrame(f);
        tellMoved(true);
    }
    const auto host = superView();
    // Sets the whole frame, not just y, so the panel also takes up the host's present width.
    keyboardPanel()->setFrame({0, height - kPanelHeight, host ? host->frame().width() : 0, kPanelHeight});
    bringToFront();
    // Must test the same condition as the opening call, so that begin and commit stay paired.
    if (animated) ui::View::commitAnimations();
}

void ZKKeyboardView::moveToBottomWithPanel()
{
    animateMove([this] {
        gfx::Rect f = frame();
        f.origin.y = hostHeight() - f.height();
        setFrame(f);
        // keyboardPanel() makes the panel if there is none yet, so even a dismissal can create it.
        // Its top is set to the bar's new bottom edge, which is the host's bottom, and so it
        // slides out of view.
        gfx::Rect p = keyboardPanel()->frame();
        p.origin.y = frame().maxY();
        keyboardPanel()->setFrame(p);
        bringToFront();
        tellMoved(false);
    });
}

void ZKKeyboardView::dismissKeyboard()
{
    // Despite the name, editing is not ended here: bar and panel are moved down and the field
    // keeps its focus. The same holds for dismissAllBoard().
    if (!emotion_ || emotion_->isSelected()) return;
    moveToBottomWithPanel();
}

void ZKKeyboardView::dismissAllBoard()
{
    if (!emotion_) return;
    emotion_->setSelected(false);
    moveToBottomWithPanel();
}

// ---- the field ----

void ZKKeyboardView::growingTextViewwillChangeHeight(ui::GrowingTextView& view, double height)
{
    // Negative when the field grows: from 38 to 56, d is -18, so the bar's top rises by 18 and its
    // height grows from 64 to 82 while the bottom edge stays.
    const double d = view.frame().height() - height;
    gfx::Rect f = frame();
    f.origin.y += d;
    f.size.height -= d;
    // Called before the new frame is set, so an owner reading the bar's frame inside the block
    // still sees the old one. A change of 0 is not reported.
    if (heightChangedHandler_ && f != frame()) heightChangedHandler_(d);
    setFrame(f);
    gfx::Rect b = textViewBackgroundView_->frame();
    // The drawn field keeps its top and grows by the same amount as the text view, from 47 to 65
    // in that example.
    b.size.height -= d;
    textViewBackgroundView_->setFrame(b);
    gfx::Rect row = inputBackgroundView()->frame();
    // The row is made to fill the bar from the top, whatever resizing the bar's new frame caused
    // in it.
    row.origin.y = 0;
    row.size.height = frame().height();
    inputBackgroundView()->setFrame(row);
}

void ZKKeyboardView::growingTextViewDidBeginEditing(ui::GrowingTextView&)
{
    // Typing brings the keyboard in place of the panel. Left selected, the button would make the
    // next will-hide raise the panel again.
    if (emotion_) emotion_->setSelected(false);
}

void ZKKeyboardView::growingTextViewDidChange(ui::GrowingTextView& view)
{
    if (didChangeSelectionHandler_) didChangeSelectionHandler_(view.selectedRange());
}

void ZKKeyboardView::growingTextViewDidChangeSelection(ui::GrowingTextView& view)
{
    if (didChangeSelectionHandler_) didChangeSelectionHandler_(view.selectedRange());
}

bool ZKKeyboardView::growingTextViewshouldChangeTextInRangereplacementText(ui::GrowingTextView& view,
                                                                          ns::Range range, const std::string& text)
{
    // An empty replacement is a deletion. One of a single unit may be the end of an emoticon
    // token, so backspace() decides: false means it has removed the token itself and the field
    // must not delete anything more. Longer deletions go ahead.
    if (text.empty()) return range.length == 1 ? backspace() : true;
    // Matches a lone line break, as the return key sends; a longer text that contains one goes on
    // to the length check.
    if (text == "\n") {
        // Send: the owner takes the text and clears the field; never a line break.
        const std::string typed = view.text();
        if (!typed.empty() && sendTextHandler_) sendTextHandler_(typed);
        return false;
    }
    // The limit counts committed text: an input method's marked text outside the range is
    // not the user's yet.
    const auto& field = *view.internalTextView();
    // Length after the edit: with 498 units in the field, replacing 3 by 4 gives 499. The min
    // keeps the unsigned subtraction from wrapping when the range is longer than the text.
    std::size_t after = field.textLength() - std::min(range.length, field.textLength()) + ns::utf16Length(text);
    const ns::Range marked = field.markedTextRange();
    // Marked text is discounted when it lies wholly outside the replaced range. With 503 units, 5
    // of them marked elsewhere, inserting one gives 504 - 5 = 499, which is accepted.
    if (!marked.isNotFound() && (marked.end() <= range.location || marked.location >= range.end())) {
        after -= std::min(after, marked.length);
    }
    // Exactly 500 units still pass.
    return after <= kTextLimit;
}

bool ZKKeyboardView::backspace()
{
    if (!textView_) return true;
    const auto& field = *textView_->internalTextView();
    const ns::Range selected = field.selectedRange();
    // Deleting a selection is left to the field, even when the selection touches a token.
    if (selected.length > 0) return true;
    const std::u16string all = ns::toUtf16(field.text());
    // Text ranges count UTF-16 units, hence the converted copy. The clamp keeps the view below
    // within it, and `all` must outlive that view.
    const std::size_t caret = std::min(selected.location, all.size());
    const std::u16string_view before(all.data(), caret);
    for (const auto& emoticon : emoticons()) {
        const std::u16string token = ns::toUtf16("[" + emoticon->phrase() + "]");
        // The length is compared first, because the subtraction would wrap for a token longer than
        // the text before the caret.
        if (before.size() < token.size() || before.substr(before.size() - token.size()) != token) continue;
        // The token's length is stepped back in whole characters: in "hi[ok]" with the caret at 6,
        // four clusters lead to 2 and the range is {2, 4}.
        const auto start = keyboardBarClustersBack(all, caret, keyboardBarClusterCount(token));
        replaceTextInRangewithText(start ? std::optional<ns::Range>(ns::Range{*start, caret - *start}) : std::nullopt,
                                   "");
        // Tells the caller that the deletion is dealt with; the search ends at the first matching
        // emoticon in list order.
        return false;
    }
    return true;
}

void ZKKeyboardView::replaceTextInRangewithText(const std::optional<ns::Range>& range, const std::string& text)
{
    if (!range || !textView_) return;
    if (!textInputShouldReplaceTextInRangereplacementText(*range, text)) return;
    textView_->internalTextView()->replaceRangewithText(*range, text);
}

// ---- camera and more actions ----

void ZKKeyboardView::cameraPressed(ui::Button* sender)
{
    if (camera_) camera_->setSelected(!camera_->isSelected());
    auto list = std::make_shared<ZKMoreActionController>();
    list->setDelegate(weak_from_this());
    auto popover = std::make_shared<ui::PopoverController>(list);
    popover->setDelegate(std::dynamic_pointer_cast<ui::PopoverControllerDelegate>(sharedFromThis()));
    popover->setPopoverContentSize(ZKMoreActionController::contentSizeForType(kZKMoreActionPicture));
    // The member keeps the popover alive after this method returns and lets the delegate methods
    // below recognise it.
    popover_ = popover;
    const auto host = superView();
    // A call without a sender is anchored at the camera button, which may itself be null after
    // setCamera().
    const ui::View* anchor = sender ? static_cast<const ui::View*>(sender) : camera_.get();
    if (!host || !anchor) return;
    // The button's frame is in the row's coordinates; they agree with the bar's because the row's
    // origin is the bar's own.
    const gfx::Rect rect = convertRectTo(anchor->frame(), host.get());
    popover->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(rect, *host, ui::PopoverArrowDirectionAny,
                                                                         true);
}

void ZKKeyboardView::controlleractionDidPickedWithIndex(ZKMoreActionController&, int index)
{
    if (popover_) popover_->dismissPopoverAnimated(false);
    // Dropped before the owner's block runs, so a popover that the block stores through
    // setPopover() is not lost.
    popover_.reset();
    const std::int64_t space = KArith::freeDiskSpaceInBytes();
    // A negative figure counts as too little space, while exactly 209,715,200 bytes (200 MiB) is
    // enough.
    const bool lowSpace = space < 0 || space < kFreeSpaceThreshold;
    // The button stays selected just when the index is not 1, the system's major version is below
    // 7 and there is enough space. The owner's block is called in either case.
    if (camera_ && (index == 1 || KArith::DeviceSystemMajorVersion() >= 7 || lowSpace)) camera_->setSelected(false);
    if (moreDidPickedHandler_) moreDidPickedHandler_(index);
}

void ZKKeyboardView::popoverControllerDidDismissPopover(ui::PopoverController& popover)
{
    // The owner may have stored a different popover meanwhile, so the member is cleared only if it
    // is the one that was dismissed.
    if (popover_.get() == &popover) popover_.reset();
    if (camera_) camera_->setSelected(false);
    // The appearance object stands for navigation bars across the application, so this sets their
    // background image beyond this screen.
    ui::NavigationBar::appearance().setBackgroundImageforBarMetrics(skinImage("CSNavigationBar_bg"),
                                                                    ui::BarMetrics::Default);
}
