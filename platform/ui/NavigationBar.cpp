/*
 * Shows the top item of a stack of navigation items: a back button or left items, right items, and
 * a title or title view between them, over an image or a plain fill. Each change to the stack ends
 * in itemsChanged, which gives the change handler to the new top item and lays out at once.
 * layoutSubviews then places everything afresh from that item, while the title label and back
 * button are made once and reused.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace ui {

namespace {

constexpr double kSideMargin = 8;
constexpr double kItemSpacing = 8;

}  // namespace

gfx::Image NavigationBarAppearance::backgroundImageForBarMetrics(BarMetrics metrics) const
{
    // A metric with no entry reads as a null image, and setting a null image erases the entry, so
    // null stands for "none set" both ways.
    const auto it = backgrounds_.find(metrics);
    return it == backgrounds_.end() ? gfx::Image{} : it->second;
}

void NavigationBarAppearance::setBackgroundImageforBarMetrics(const gfx::Image& image, BarMetrics metrics)
{
    if (image.isNull()) {
        backgrounds_.erase(metrics);
    } else {
        backgrounds_[metrics] = image;
    }
}

NavigationBarAppearance& NavigationBar::appearance()
{
    static auto* shared = new NavigationBarAppearance();  // kept until exit
    return *shared;
}

NavigationBar::NavigationBar() : NavigationBar(gfx::Rect{0, 0, 320, kHeight}) {}

NavigationBar::NavigationBar(const gfx::Rect& frame) : View(frame)
{
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(gfx::Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setBackgroundColor(std::nullopt);
    addSubview(titleLabel_);
    backButton_ = std::make_shared<Button>();
    backButton_->setTitleColor(gfx::Color::rgb(0, 0.48, 1), ControlStateNormal);
    backButton_->addTarget(ControlEventTouchUpInside, [this](Control&, const Event*) {
        if (back_) {
            // Runs a copy, so the handler may replace or clear `back_` while it is running without
            // destroying the function being called.
            auto handler = back_;
            handler();
        }
    });
    addSubview(backButton_);
}

NavigationBar::~NavigationBar()
{
    // The items are shared and may outlive the bar; the handler captures `this`, so one left in
    // place would call into a destroyed bar.
    for (const auto& item : items_) item->setChangeHandler({});
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const
{
    // The item just below the top; with fewer than two items there is nothing to go back to.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::itemsChanged()
{
    // Cleared on all items first, so that an item covered by a push stops triggering layouts and
    // only the top one does.
    for (const auto& item : items_) item->setChangeHandler({});
    if (auto top = topItem()) top->setChangeHandler([this] { setNeedsLayout(); layoutIfNeeded(); });
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool)
{
    // Must come before the list is replaced, because itemsChanged sees only the new items and
    // could not reach the dropped ones.
    for (const auto& item : items_) item->setChangeHandler({});
    items_ = std::move(items);
    itemsChanged();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool)
{
    if (!item) return;
    items_.push_back(std::move(item));
    itemsChanged();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool)
{
    if (items_.empty()) return nullptr;
    auto top = items_.back();
    // Once popped, the item is out of reach of the clearing in itemsChanged, so its handler goes
    // here.
    top->setChangeHandler({});
    items_.pop_back();
    itemsChanged();
    return top;
}

void NavigationBar::setTranslucent(bool translucent)
{
    translucent_ = translucent;
    setNeedsDisplay();
}

void NavigationBar::setBarTintColor(std::optional<gfx::Color> color)
{
    barTint_ = color;
    setNeedsDisplay();
}

gfx::Image NavigationBar::backgroundImageForBarMetrics(BarMetrics metrics) const
{
    return own_.backgroundImageForBarMetrics(metrics);
}

void NavigationBar::setBackgroundImageforBarMetrics(const gfx::Image& image, BarMetrics metrics)
{
    own_.setBackgroundImageforBarMetrics(image, metrics);
    setNeedsDisplay();
}

gfx::Image NavigationBar::effectiveBackgroundImage() const
{
    // An image set on this bar wins over the shared appearance, which is read at each call.
    gfx::Image own = backgroundImageForBarMetrics(BarMetrics::Default);
    return own.isNull() ? appearance().backgroundImageForBarMetrics(BarMetrics::Default) : own;
}

std::shared_ptr<Button> NavigationBar::backButton() const
{
    // Visibility is decided in layoutSubviews, so the answer reflects the last layout.
    return backButton_->isHidden() ? nullptr : backButton_;
}

void NavigationBar::layoutSubviews()
{
    // Takes out the views placed by the previous pass; otherwise those of an earlier top item
    // would stay in the bar.
    for (const auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    const gfx::Rect b = bounds();
    const auto top = topItem();
    double left = kSideMargin;
    double right = b.width() - kSideMargin;
    // Places one item and moves that side's edge inwards, so the first item of each side ends up
    // outermost. The item's width is a minimum and the bar's height a maximum. In a bar 320 wide,
    // a right item 40 wide lands at 312 - 40 = 272 and leaves `right` at 264.
    auto place = [&](const std::shared_ptr<BarButtonItem>& item, bool atLeft) {
        auto view = item->barView();
        view->sizeToFit();
        const gfx::Size s{std::max(view->frame().width(), item->width()), std::min(view->frame().height(), b.height())};
        const double x = atLeft ? left : right - s.width;
        view->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
        addSubview(view);
        itemViews_.push_back(view);
        if (atLeft) left += s.width + kItemSpacing; else right -= s.width + kItemSpacing;
    };
    const auto back = backItem();
    // The top item's own left items take the place of the back button, and the item can also hide
    // it.
    const bool showBack = top && back && top->leftBarButtonItems().empty() && !top->hidesBackButton();
    backButton_->setHidden(!showBack);
    if (showBack) {
        // The title comes from the item gone back to, not the top one, and its back bar button
        // item takes precedence over its own title.
        std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (title.empty()) title = "Back";
        backButton_->setTitle("\u2039 " + title, ControlStateNormal);
        backButton_->sizeToFit();
        const gfx::Rect f = backButton_->frame();
        backButton_->setFrame({left, (b.height() - f.height()) / 2, f.width(), f.height()});
        left += f.width() + kItemSpacing;
    }
    if (top) {
        for (const auto& item : top->leftBarButtonItems()) place(item, true);
        for (const auto& item : top->rightBarButtonItems()) place(item, false);
    }
    // The title keeps to the middle as far as the side items allow.
    const double half = std::max(0.0, std::min(b.width() / 2 - left, right - b.width() / 2));
    // With `left` at 100 and `right` at 264 in a bar 320 wide, half is min(60, 104) = 60, so the
    // title spans 100 to 220, still centred on 160. Side items that reach the middle leave it a
    // width of 0.
    const gfx::Rect middle{b.width() / 2 - half, 0, 2 * half, b.height()};
    if (top && top->titleView()) {
        titleLabel_->setHidden(true);
        auto view = top->titleView();
        const gfx::Rect f = view->frame();
        // A title view is narrowed to fit but not widened, and it keeps its height.
        const double w = std::min(f.width(), middle.width());
        view->setFrame({middle.midX() - w / 2, (b.height() - f.height()) / 2, w, f.height()});
        addSubview(view);
        itemViews_.push_back(view);
    } else {
        titleLabel_->setHidden(false);
        titleLabel_->setText(top ? top->title() : std::string());
        titleLabel_->setFrame(middle);
    }
}

void NavigationBar::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    const gfx::Image image = effectiveBackgroundImage();
    if (!image.isNull()) {
        image.drawInRect(context, b);
        return;
    }
    // Reached only without an image. A bar tint replaces the default fill whole, so `translucent_`
    // matters only when no tint is set.
    context.setFillColor(barTint_.value_or(gfx::Color::white(0.97, translucent_ ? 0.92 : 1)));
    context.fillRect(b);
    context.setFillColor(gfx::Color::white(0.7));
    context.fillRect({0, b.height() - 0.5, b.width(), 0.5});
}

}  // namespace ui
