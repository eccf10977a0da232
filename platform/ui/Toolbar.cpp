/*
 * Lays bar button items out in a row and paints the bar behind them. setItems hooks a change
 * handler into each item, so a changed item triggers a new layout, and layoutSubviews then
 * rebuilds the row from the items' views in two passes: one measures, the other places.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"

namespace ui {

namespace {

constexpr double kBarMargin = 12;
constexpr double kSpacing = 10;

bool isSpace(const BarButtonItem& item, BarButtonSystemItem kind) { return item.systemItem() == static_cast<int>(kind); }

}  // namespace

Toolbar::Toolbar() : Toolbar(gfx::Rect{0, 0, 320, kHeight}) {}

Toolbar::Toolbar(const gfx::Rect& frame) : View(frame) {}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    // Old handlers go before new ones are set, so a dropped item no longer lays out this bar,
    // while an item in both lists ends up with a handler.
    for (const auto& item : items_) item->setChangeHandler({});
    items_ = std::move(items);
    for (const auto& item : items_) item->setChangeHandler([this] { setNeedsLayout(); layoutIfNeeded(); });
    setNeedsLayout();
    layoutIfNeeded();
}

void Toolbar::setBarTintColor(std::optional<gfx::Color> color)
{
    barTint_ = color;
    setNeedsDisplay();
}

void Toolbar::layoutSubviews()
{
    for (const auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    const gfx::Rect b = bounds();
    // First the widths of everything but the flexible spaces.
    std::vector<std::shared_ptr<View>> views(items_.size());
    double used = 0;
    int flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const BarButtonItem& item = *items_[i];
        if (isSpace(item, BarButtonSystemItem::FlexibleSpace)) {
            ++flexible;
            continue;
        }
        if (isSpace(item, BarButtonSystemItem::FixedSpace)) {
            used += item.width();
            continue;
        }
        views[i] = items_[i]->barView();
        views[i]->sizeToFit();
        // The item's width acts as a minimum: a view 30 wide in an item of width 50 takes 50, plus
        // the spacing.
        used += std::max(views[i]->frame().width(), item.width()) + kSpacing;
    }
    // In a bar of 320, buttons of 40 and 60 use 120 with spacing, so a single flexible space gets
    // 320 - 24 - 120 = 176. When nothing is left over the share is 0 and the items run on past the
    // right edge.
    const double share = flexible > 0 ? std::max(0.0, b.width() - 2 * kBarMargin - used) / flexible : 0;
    double x = kBarMargin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const BarButtonItem& item = *items_[i];
        if (isSpace(item, BarButtonSystemItem::FlexibleSpace)) {
            x += share;
            continue;
        }
        if (isSpace(item, BarButtonSystemItem::FixedSpace)) {
            x += item.width();
            continue;
        }
        const auto& view = views[i];
        const double w = std::max(view->frame().width(), item.width());
        const double h = std::min(view->frame().height(), b.height());
        // Centred vertically: a view 30 high in a bar of 44 starts at y 7.
        view->setFrame({x, (b.height() - h) / 2, w, h});
        addSubview(view);
        itemViews_.push_back(view);
        x += w + kSpacing;
    }
}

void Toolbar::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    context.setFillColor(barTint_.value_or(gfx::Color::white(0.97)));
    context.fillRect(b);
    context.setFillColor(gfx::Color::white(0.7));
    context.fillRect({0, 0, b.width(), 0.5});
}

}  // namespace ui
