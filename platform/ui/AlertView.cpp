/*
 * Builds a message box from labels and buttons and presents it in its own window, keeping a global
 * stack of shown alerts. titles_ is the source of the buttons: adding a title or changing the
 * cancel index rebuilds them, and each handler carries its button's index. A tap goes to the
 * delegate and then through the dismissal, which takes the alert off the stack and uncovers the
 * one below. window_ is set only while the alert is shown and serves as the visible flag.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
const gfx::Color kButtonBlue = gfx::Color::rgb(0, 0.48, 1);
const gfx::Color kLineGray = gfx::Color::rgb(0.8, 0.8, 0.8);

// The shown alerts, the one in front last.
std::vector<std::shared_ptr<AlertView>>& stack()
{
    // Allocated once and never freed, so the list stays usable while other statics are destroyed
    // at exit.
    static auto* alerts = new std::vector<std::shared_ptr<AlertView>>();
    return *alerts;
}

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(gfx::Rect{0, 0, kWidth, 100}), title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate))
{
    setBackgroundColor(gfx::Color::white(0.97));
    layer().setCornerRadius(7);
    setClipsToBounds(true);
    auto makeLabel = [this](const gfx::Font& font, const std::string& text) {
        auto label = std::make_shared<Label>();
        label->setFont(font);
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        label->setBackgroundColor(std::nullopt);
        label->setText(text);
        addSubview(label);
        return label;
    };
    titleLabel_ = makeLabel(gfx::Font::boldSystemFont(17), title_);
    messageLabel_ = makeLabel(gfx::Font::systemFont(13), message_);
    if (cancelButtonTitle) {
        titles_.push_back(std::move(*cancelButtonTitle));
        // The cancel title goes in first, so the others start at 1; without it they start at 0 and
        // cancelIndex_ stays -1.
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) titles_.push_back(std::move(t));
    rebuildButtons();
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title)
{
    title_ = std::move(title);
    titleLabel_->setText(title_);
    setNeedsLayout();
}

void AlertView::setMessage(std::string message)
{
    message_ = std::move(message);
    messageLabel_->setText(message_);
    setNeedsLayout();
}

int AlertView::addButtonWithTitle(std::string title)
{
    titles_.push_back(std::move(title));
    rebuildButtons();
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= numberOfButtons()) return {};
    return titles_[static_cast<std::size_t>(index)];
}

void AlertView::setCancelButtonIndex(int index)
{
    // -1 is accepted and means no cancel button; other indexes outside the list are ignored.
    if (index < -1 || index >= numberOfButtons()) return;
    cancelIndex_ = index;
    rebuildButtons();
}

int AlertView::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelIndex_) return i;
    }
    return -1;
}

void AlertView::rebuildButtons()
{
    for (const auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = std::make_shared<Button>();
        button->setTitle(titles_[static_cast<std::size_t>(i)], ControlStateNormal);
        button->setTitleColor(kButtonBlue, ControlStateNormal);
        button->setBackgroundColor(std::nullopt);
        button->layer().setBorderWidth(0.5);
        button->layer().setBorderColor(kLineGray);
        button->addTarget(ControlEventTouchUpInside, [this, i](Control&, const Event*) { buttonTapped(i); });
        addSubview(button);
        buttons_.push_back(std::move(button));
    }
    setNeedsLayout();
}

// The box's size for its texts and buttons at kWidth.
gfx::Size AlertView::fittingSize()
{
    const double textWidth = kWidth - 2 * kPadding;
    // The huge height leaves the width, 270 - 32 = 238, as the only limit on wrapping. An empty
    // text counts as 0 without asking the label.
    const double titleHeight = title_.empty() ? 0 : titleLabel_->sizeThatFits({textWidth, 1e6}).height;
    const double messageHeight = message_.empty() ? 0 : messageLabel_->sizeThatFits({textWidth, 1e6}).height;
    const int n = numberOfButtons();
    const double buttons = n == 0 ? 0 : n == 2 ? kButtonHeight : kButtonHeight * n;
    // A 21-point title, a 16-point message and two buttons give 16 + 21 + 4 + 16 + 16 + 44 = 117.
    // layoutSubviews repeats this sum, so the two must change together or the buttons will miss
    // the bottom edge of the box.
    return {kWidth, kPadding + titleHeight + (messageHeight > 0 ? 4 + messageHeight : 0) + kPadding + buttons};
}

void AlertView::layoutSubviews()
{
    const double textWidth = kWidth - 2 * kPadding;
    const double titleHeight = title_.empty() ? 0 : titleLabel_->sizeThatFits({textWidth, 1e6}).height;
    const double messageHeight = message_.empty() ? 0 : messageLabel_->sizeThatFits({textWidth, 1e6}).height;
    titleLabel_->setFrame({kPadding, kPadding, textWidth, titleHeight});
    messageLabel_->setFrame({kPadding, kPadding + titleHeight + 4, textWidth, messageHeight});
    double y = kPadding + titleHeight + (messageHeight > 0 ? 4 + messageHeight : 0) + kPadding;
    const int n = numberOfButtons();
    if (n == 2) {
        buttons_[0]->setFrame({0, y, kWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kWidth / 2, y, kWidth / 2, kButtonHeight});
        return;
    }
    // A column: the others in order, the cancel button at the bottom.
    for (int i = 0; i < n; ++i) {
        // With three buttons and cancel at 0, button 1 goes at y, button 2 at y + 44 and the
        // cancel button at y + 88.
        if (i == cancelIndex_) continue;
        buttons_[static_cast<std::size_t>(i)]->setFrame({0, y, kWidth, kButtonHeight});
        y += kButtonHeight;
    }
    if (cancelIndex_ >= 0) buttons_[static_cast<std::size_t>(cancelIndex_)]->setFrame({0, y, kWidth, kButtonHeight});
}

void AlertView::show()
{
    if (isVisible()) return;
    auto self = std::static_pointer_cast<AlertView>(sharedFromThis());
    if (!self) return;
    auto& alerts = stack();
    if (!alerts.empty() && alerts.back()->window_) alerts.back()->window_->setHidden(true);
    alerts.push_back(self);
    // Called before the box is measured, so texts or buttons the delegate changes here count in
    // its size. isVisible() is still false at this point.
    if (auto d = delegate()) d->willPresentAlertView(*this);
    window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
    window_->setWindowLevel(WindowLevelAlert);
    window_->setBackgroundColor(gfx::Color::blackColor().withAlpha(0.4));
    const gfx::Size size = fittingSize();
    const gfx::Rect screen = window_->bounds();
    // Rounded down to whole points: a box 117 high on a screen 480 high starts at 181, not 181.5.
    setFrame({std::floor((screen.size.width - size.width) / 2), std::floor((screen.size.height - size.height) / 2),
              size.width, size.height});
    window_->addSubview(self);
    window_->setHidden(false);
    layoutIfNeeded();
    if (auto d = delegate()) d->didPresentAlertView(*this);
}

void AlertView::buttonTapped(int index)
{
    // The delegate may release or dismiss the alert in the clicked call. This reference keeps it
    // alive, and the isVisible() test then makes the second dismissal do nothing.
    auto keep = sharedFromThis();
    if (auto d = delegate()) d->alertViewclickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndexanimated(index, true);
}

void AlertView::dismissWithClickedButtonIndexanimated(int index, bool)
{
    if (!isVisible()) return;
    auto keep = sharedFromThis();
    if (auto d = delegate()) d->alertViewwillDismissWithButtonIndex(*this, index);
    auto& alerts = stack();
    // Worked out after the will-dismiss call and before the erase. If the delegate showed another
    // alert in that call, this one is no longer in front and the alert below must stay hidden.
    const bool front = !alerts.empty() && alerts.back().get() == this;
    alerts.erase(std::remove(alerts.begin(), alerts.end(), keep), alerts.end());
    window_->setHidden(true);
    removeFromSuperview();
    window_.reset();
    // The alert that this one covered comes back.
    if (front && !alerts.empty() && alerts.back()->window_) alerts.back()->window_->setHidden(false);
    // Comes last, with isVisible() already false, so the delegate can show this same alert again.
    // The stack may have held the last other reference, which is why keep must live until here.
    if (auto d = delegate()) d->alertViewdidDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return stack(); }

void AlertView::removeAll()
{
    auto alerts = std::move(stack());
    // A moved-from vector has no promised contents, so it is emptied explicitly; the local list
    // keeps the alerts alive through the loop.
    stack().clear();
    for (const auto& a : alerts) {
        if (a->window_) a->window_->setHidden(true);
        a->removeFromSuperview();
        a->window_.reset();
    }
}

}  // namespace ui
