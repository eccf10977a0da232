/*
 * Builds two labels of one look in the constructor and places them anew on each layout pass. The
 * frames given at creation are provisional, as layoutSubviews replaces them using the current
 * content size.
 */
#include "app/Views/cells/ContactInfoCell.h"

#include <cmath>

#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"

ContactInfoCell::ContactInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    (void)leftLabel();
    (void)rightLabel();
    cellScrollView()->setDelaysContentTouches(false);
}

std::shared_ptr<ui::Label> ContactInfoCell::makeLabel(const gfx::Rect& frame, gfx::TextAlignment alignment)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setFont(gfx::Font::boldSystemFont(20));
    label->setTextColor(gfx::Color::rgb(87 / 255.0, 87 / 255.0, 87 / 255.0));
    label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    contentView()->addSubview(label);
    return label;
}

const std::shared_ptr<ui::Label>& ContactInfoCell::leftLabel()
{
    if (!leftLabel_) leftLabel_ = makeLabel({35, 10, 200, 20}, gfx::TextAlignment::Left);
    return leftLabel_;
}

const std::shared_ptr<ui::Label>& ContactInfoCell::rightLabel()
{
    if (!rightLabel_) {
        rightLabel_ = makeLabel({contentView()->bounds().width() - 500, 10, 465, 20}, gfx::TextAlignment::Right);
    }
    return rightLabel_;
}

void ContactInfoCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect content = contentView()->bounds();
    // Both labels get their font from makeLabel, so the left one's line height serves for both.
    const double h = leftLabel()->font().lineHeight();
    // Rounded up to a whole point: height 45 with a 24-point line gives 10.5, so y is 11.
    const double y = std::ceil((content.height() - h) / 2);
    // The right edge falls at width - 500 + 465, which is 35 points from the border and matches
    // the left label's inset.
    rightLabel()->setFrame({content.width() - 500, y, 465, h});
    leftLabel()->setFrame({35, y, 100, h});
}
