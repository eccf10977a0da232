/*
 * Links chains together, passes calls down them and finds named parts, and gives the delegate's
 * default answers. Drawing and measuring enter at one link and travel on through drawNext or the
 * base versions of the two add methods, so an override that makes no such call cuts off the rest
 * of the chain.
 */
#include "app/Views/CSLabel/Style/CSStyle.h"

#include "app/Views/CSLabel/Style/CSPartStyle.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"

std::optional<std::string> CSStyleDelegate::textForLayerWithStyle(CSStyle&)
{
    return std::nullopt;
}

gfx::Image CSStyleDelegate::imageForLayerWithStyle(CSStyle&)
{
    return {};
}

bool CSStyleDelegate::drawLayerwithStyle(CSStyleContext&, CSStyle&)
{
    return false;
}

std::shared_ptr<CSStyle> CSStyle::initWithNext(std::shared_ptr<CSStyle> next)
{
    auto style = init();
    style->next_ = std::move(next);
    return style;
}

std::shared_ptr<CSStyle> CSStyle::next(std::shared_ptr<CSStyle> style)
{
    next_ = std::move(style);
    // Needs a link that a shared pointer already owns, as the ones from init and the makers are.
    return std::static_pointer_cast<CSStyle>(shared_from_this());
}

void CSStyle::addStyle(std::shared_ptr<CSStyle> style)
{
    // The style must not already be in this chain: that would close a loop, and walks like this
    // one would not end.
    CSStyle* last = this;
    while (last->next_) last = last->next_.get();
    last->next_ = std::move(style);
}

void CSStyle::draw(CSStyleContext& context)
{
    drawNext(context);
}

void CSStyle::drawNext(CSStyleContext& context) const
{
    if (next_) next_->draw(context);
}

gfx::EdgeInsets CSStyle::addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const
{
    return next_ ? next_->addToInsetsforSize(insets, size) : insets;
}

gfx::Size CSStyle::addToSizecontext(gfx::Size size, CSStyleContext* context) const
{
    return next_ ? next_->addToSizecontext(size, context) : size;
}

std::shared_ptr<CSPartStyle> CSStyle::styleForPart(std::string_view name)
{
    // Follows `next` only and does not look inside the sub-styles of parts. The first match wins
    // when a name occurs twice.
    for (CSStyle* style = this; style; style = style->next_.get()) {
        auto* part = dynamic_cast<CSPartStyle*>(style);
        if (part && part->name() == name) return std::static_pointer_cast<CSPartStyle>(part->shared_from_this());
    }
    return nullptr;
}

gfx::Gradient CSStyle::newGradientWithColorslocationscount(const gfx::Color* colors, const double* locations,
                                                           std::size_t count)
{
    if (!colors || count == 0) return {};
    if (!locations) return gfx::Gradient::evenly(std::vector<gfx::Color>(colors, colors + count));
    gfx::Gradient gradient;
    // Stops keep the order given and are not sorted; `locations` must hold at least `count`
    // values.
    for (std::size_t i = 0; i < count; ++i) gradient.stops.push_back({locations[i], colors[i]});
    return gradient;
}

gfx::Gradient CSStyle::newGradientWithColorscount(const gfx::Color* colors, std::size_t count)
{
    return newGradientWithColorslocationscount(colors, nullptr, count);
}
