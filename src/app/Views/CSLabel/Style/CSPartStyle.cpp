#include "app/Views/CSLabel/Style/CSPartStyle.h"

std::shared_ptr<CSPartStyle> CSPartStyle::styleWithNamestylenext(std::string name, std::shared_ptr<CSStyle> style,
                                                                 std::shared_ptr<CSStyle> next)
{
    auto part = std::make_shared<CSPartStyle>();
    part->name_ = std::move(name);
    part->style_ = std::move(style);
    part->setNext(std::move(next));
    return part;
}

void CSPartStyle::drawPart(CSStyleContext& context) const
{
    if (style_) style_->draw(context);
}
