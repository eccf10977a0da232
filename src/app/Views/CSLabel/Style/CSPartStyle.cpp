/*
 * Builds named parts and draws their sub-style on request, leaving the surrounding chain out of
 * it.
 */
#include "app/Views/CSLabel/Style/CSPartStyle.h"

std::shared_ptr<CSPartStyle> CSPartStyle::styleWithNamestylenext(std::string name, std::shared_ptr<CSStyle> style,
                                                                 std::shared_ptr<CSStyle> next)
{
    auto part = makeWithNext<CSPartStyle>(std::move(next));
    part->name_ = std::move(name);
    part->style_ = std::move(style);
    return part;
}

void CSPartStyle::drawPart(CSStyleContext& context) const
{
    // A part may carry no style, and then draws nothing.
    if (style_) style_->draw(context);
}
