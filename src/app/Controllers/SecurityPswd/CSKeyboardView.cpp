/*
 * Draws the digit keypad and runs each six-digit entry through the check its delegate's mode asks
 * for. build lays out boxes and keys once; presses then go to buttonTouchUpInside, which fills
 * tempPswd_ and, on the sixth digit, blocks touches and schedules inputComplete. That step
 * branches on the mode, reports success to the delegate or rewrites the hint, and empties the
 * entry. Between entries, pswd_ holds the first typing of a new code and awaitingOldCode_ the
 * stage of a change, while the count of wrong unlock codes is shared by all keypads in the
 * process.
 */
#include "app/Controllers/SecurityPswd/CSKeyboardView.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// Must equal the size of labelArr_, which is indexed by the entry's length; build also lays out
// its row for six boxes.
constexpr std::size_t kKeypadCodeLength = 6;
constexpr double kKeypadPause = 0.5;
constexpr const char* kKeypadDot = "\u25CF";

// The process-wide count of wrong unlock codes in a row.
int keypadErrorCount = 0;

gfx::Color keypadRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// Chooses the look alone: these modes get background pictures and smaller keys, the others, 0
// included, bordered keys.
bool keypadSettingsStyle(unsigned mode) { return mode == 2 || mode == 4 || mode == 5; }

}  // namespace

// Kept outside the instances, so a new keypad carries on the count of an earlier one.
int CSKeyboardView::inputErrorCount() { return keypadErrorCount; }
void CSKeyboardView::setInputErrorCount(int count) { keypadErrorCount = count; }

// delegate_ is set before build runs, because build reads the mode from it.
CSKeyboardView::CSKeyboardView(const gfx::Rect& frame, std::weak_ptr<CSKeyboardViewDelegate> delegate)
    : ui::View(frame), delegate_(std::move(delegate))
{
    build();
}

// With no delegate the mode is 0, which fixes the bordered look; a later setDelegate changes the
// checks but does not lay the keys out again.
CSKeyboardView::CSKeyboardView(const gfx::Rect& frame) : ui::View(frame) { build(); }

CSKeyboardView::~CSKeyboardView()
{
    if (alert_) alert_->setDelegate({});
}

unsigned CSKeyboardView::delegateMode() const
{
    // A delegate that is gone gives mode 0, for which inputComplete checks nothing and just drops
    // the entry.
    const auto delegate = delegate_.lock();
    return delegate ? delegate->mode() : 0;
}

void CSKeyboardView::build()
{
    const bool settings = keypadSettingsStyle(delegateMode());
    const std::string deleteKey = stringWithKey("STR_CSKeyboard_Delete");
    const double boxSize = settings ? 50 : 45;
    const double boxStep = 50;
    // Centres five steps plus one box: 300 points in the settings look, 295 otherwise. In a frame
    // 320 wide the row starts at 10 or 12.5.
    const double boxesLeft = (frame().size.width - (5 * boxStep + boxSize)) / 2;
    if (settings) {
        labelsBG_ = std::make_shared<ui::ImageView>(gfx::Rect{boxesLeft, 0, 6 * boxStep, 51});
        labelsBG_->setImage(skinImage("Keyboard_label"));
        addSubview(labelsBG_);
    }
    for (std::size_t i = 0; i < labelArr_.size(); ++i) {
        auto box = std::make_shared<ui::Label>(
            gfx::Rect{boxesLeft + static_cast<double>(i) * boxStep, settings ? 0.0 : 20.0, boxSize, settings ? 51.0 : 45.0});
        box->setTextAlignment(gfx::TextAlignment::Center);
        box->setFont(gfx::Font::boldSystemFont(30));
        box->setTextColor(settings ? gfx::Color::blackColor() : gfx::Color::grayColor());
        if (!settings) box->setBackgroundColor(gfx::Color::whiteColor());
        addSubview(box);
        labelArr_[i] = box;
    }

    const double keyWidth = settings ? 100 : 113.3;
    const double keyHeight = settings ? 70 : 80;
    const double keysTop = settings ? 70 : 85;
    const double keysLeft = (frame().size.width - 3 * keyWidth) / 2;
    if (settings) {
        // Added before the keys so that the picture lies behind them.
        buttonsBG_ = std::make_shared<ui::ImageView>(gfx::Rect{keysLeft, keysTop, 3 * keyWidth, 4 * keyHeight});
        buttonsBG_->setImage(skinImage("Keyboard_button"));
        addSubview(buttonsBG_);
    }
    const std::string titles[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", deleteKey};
    for (int i = 0; i < 12; ++i) {
        // Fills three columns row by row: "0" is i = 10, so column 1, row 3, which in the settings
        // look is 100 points right of keysLeft and at y = 70 + 210 = 280.
        const gfx::Rect rect{keysLeft + (i % 3) * keyWidth, keysTop + (i / 3) * keyHeight, keyWidth, keyHeight};
        auto key = std::make_shared<ui::Button>(rect);
        const std::string& title = titles[i];
        const bool isDelete = i == 11;
        key->setTitle(title, ui::ControlStateNormal);
        UIButtonHelpers::setBackgroundColorforState(*key, keypadRgb(94, 131, 206), ui::ControlStateHighlighted);
        if (settings) {
            key->titleLabel()->setFont(gfx::Font::boldSystemFont(isDelete ? 21 : 36));
            key->setTitleColor(isDelete ? gfx::Color::fromHex(0x007aff) : gfx::Color::fromHex(0x000000),
                               ui::ControlStateNormal);
            key->setTitleColor(gfx::Color::lightGrayColor(), ui::ControlStateHighlighted);
        } else {
            key->setBackgroundColor(gfx::Color::white(244 / 255.0));
            key->layer().setBorderWidth(1);
            key->layer().setBorderColor(keypadRgb(186, 186, 186));
            key->titleLabel()->setFont(gfx::Font::boldSystemFont(isDelete ? 26 : 35));
            key->setTitleColor(isDelete ? keypadRgb(95, 132, 206) : keypadRgb(126, 127, 128), ui::ControlStateNormal);
            key->setTitleColor(gfx::Color::whiteColor(), ui::ControlStateHighlighted);
        }
        // The blank key keeps its place in the grid and in keys_, but gets no action.
        if (title.empty()) {
            key->setEnabled(false);
        } else {
            key->addTarget(this, "buttonTouchUpInside:", ui::ControlEventTouchUpInside,
                           [this, title](ui::Control&, const ui::Event*) { buttonTouchUpInside(title); });
        }
        addSubview(key);
        keys_.push_back(key);
    }
}

void CSKeyboardView::setHint(const std::string& key)
{
    if (hintLabel_) hintLabel_->setText(stringWithKey(key));
}

void CSKeyboardView::buttonTouchUpInside(const std::string& key)
{
    // The length before this press is also the index of the next free box; length - 1 is the last
    // filled one.
    const std::size_t length = tempPswd_.size();
    if (key == stringWithKey("STR_CSKeyboard_Delete")) {
        if (length == 0) return;
        labelArr_[length - 1]->setText("");
        tempPswd_.pop_back();
        return;
    }
    // Ignores everything but a single digit, and digits beyond the sixth; the length test also
    // keeps the box index in range.
    if (key.size() != 1 || key[0] < '0' || key[0] > '9' || length >= kKeypadCodeLength) return;
    // Just the newest digit stays readable: after "1" and "2" the boxes show a dot and 2.
    if (length > 0) labelArr_[length - 1]->setText(kKeypadDot);
    labelArr_[length]->setText(key);
    tempPswd_ += key;
    if (tempPswd_.size() < kKeypadCodeLength) return;

    labelArr_[kKeypadCodeLength - 1]->setText(kKeypadDot);
    // Touches are blocked until the entry is checked, so that delete cannot shorten it during the
    // pause.
    setUserInteractionEnabled(false);
    // The keypad may be gone before the pause ends; the weak reference lets the task do nothing
    // then.
    const auto weak = std::weak_ptr<CSKeyboardView>(std::static_pointer_cast<CSKeyboardView>(shared_from_this()));
    dispatch::after(kKeypadPause, dispatch::mainQueue(), [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->setUserInteractionEnabled(true);
        self->inputComplete();
    });
}

bool CSKeyboardView::matchesStoredCode() const
{
    const auto info = GlobalCore::sharedInstance().loginInfo();
    // An empty stored code is no code: no entry matches it.
    return info && !info->securityCode().empty() && KArith::ComputeMD5(tempPswd_) == info->securityCode();
}

void CSKeyboardView::newCodeEntered()
{
    // The first typing is only remembered; the entry is emptied by inputComplete, and the next six
    // digits are compared with it.
    if (pswd_.empty()) {
        pswd_ = tempPswd_;
        setHint("STR_SecurityPswd_InputAgain");
        return;
    }
    const bool same = tempPswd_ == pswd_;
    // Cleared whatever the outcome, so after 123456 and then 123457 the user starts again with a
    // first typing.
    pswd_.clear();
    if (!same) {
        setHint("STR_SecurityPswd_AuthAgain");
        return;
    }
    if (const auto delegate = delegate_.lock()) delegate->keyboardViewsetPswdWithString(*this, tempPswd_);
}

void CSKeyboardView::inputComplete()
{
    // Locked before the mode is read: a mode other than 0 means this pointer is set, which is why
    // cases 2 and 3 use it without a test.
    const auto delegate = delegate_.lock();
    switch (delegateMode()) {
    case 1:
    case 4:
        newCodeEntered();
        break;
    case 2:
        if (matchesStoredCode()) {
            delegate->keyboardViewsetPswdWithString(*this, tempPswd_);
        } else {
            setHint("STR_CloseAuthFail_Hint");
        }
        break;
    case 3:
        if (matchesStoredCode()) {
            keypadErrorCount = 0;
            delegate->keyboardViewsetPswdWithString(*this, tempPswd_);
        } else {
            // The first wrong code finds 0 and shows 4 tries left, the fourth finds 3 and shows 1,
            // and the fifth finds 4 and raises the alert. The count restarts with the alert, but
            // the delegate hears of the failure only when the alert is answered.
            const int failedBefore = keypadErrorCount;
            keypadErrorCount = failedBefore + 1;
            if (failedBefore >= 4) {
                keypadErrorCount = 0;
                alert_ = std::make_shared<ui::AlertView>(
                    stringWithKey("STR_AuthFail_Title"), stringWithKey("STR_AuthFail_Message"),
                    std::static_pointer_cast<CSKeyboardView>(shared_from_this()), stringWithKey("STR_About_OK"),
                    std::vector<std::string>{});
                alert_->show();
            } else if (hintLabel_) {
                hintLabel_->setText(stringWithKey("STR_SecurityPswd_AuthFail") + std::to_string(4 - failedBefore) +
                                    stringWithKey("STR_SecurityPswd_Count"));
            }
        }
        break;
    case 5:
        // Once the old code has matched, this keypad takes later entries as the new code. A wrong
        // old code does not touch the unlock count.
        if (!awaitingOldCode_) {
            newCodeEntered();
        } else if (matchesStoredCode()) {
            awaitingOldCode_ = false;
            setHint("STR_Input_PswdNew");
        } else {
            setHint("STR_AuthFail_Hint");
        }
        break;
    default:
        break;
    }
    // Comes after the switch because the delegate gets tempPswd_ by reference; a delegate that
    // keeps the digits must copy them.
    tempPswd_.clear();
    for (const auto& box : labelArr_) box->setText("");
}

void CSKeyboardView::alertViewclickedButtonAtIndex(ui::AlertView& alert, int)
{
    // Alerts other than the keypad's own are ignored, and the button index does not matter because
    // the alert is made with a single button. The comparison has to come before alert_ is reset.
    if (&alert != alert_.get()) return;
    alert_.reset();
    if (const auto delegate = delegate_.lock()) delegate->authenticationFailed();
}
