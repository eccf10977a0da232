/*
 * Builds the link style chains and offers them by name through a constant table. The base sheet's
 * lookup walks that table and calls an entry with the sheet itself; the entry casts the sheet back
 * and runs the matching method. Each factory takes the style that follows it, so a chain reads
 * outermost first.
 */
#include "app/Views/CSLabel/Stylesheet/CSDefaultStyleSheet.h"

#include <array>

#include "app/Views/CSLabel/Shape/CSRoundedRectangleShape.h"
#include "app/Views/CSLabel/Style/CSInsetStyle.h"
#include "app/Views/CSLabel/Style/CSShapeStyle.h"
#include "app/Views/CSLabel/Style/CSSolidFillStyle.h"
#include "app/Views/CSLabel/Style/CSTextStyle.h"

namespace {

constexpr double kLinkCornerRadius = 4.5;

// The cast is unchecked. It holds because only this class's selectors() gives out the table, so
// the sheet passed in is of this class or derived from it.
const CSDefaultStyleSheet& self(const CSStyleSheet& sheet)
{
    return static_cast<const CSDefaultStyleSheet&>(sheet);
}

// A lambda without captures converts to the plain function pointer in Selector. Entries marked
// false are handed state 0 whatever the caller asked for.
constexpr std::array<CSStyleSheet::Selector, 2> kSelectors{{
    {"linkText:", [](const CSStyleSheet& sheet, int state) { return self(sheet).linkText(state); }, true},
    {"linkHighlighted", [](const CSStyleSheet& sheet, int) { return self(sheet).linkHighlighted(); }, false},
}};

}  // namespace

std::span<const CSStyleSheet::Selector> CSDefaultStyleSheet::selectors() const
{
    return kSelectors;
}

gfx::Color CSDefaultStyleSheet::linkTextColor() const
{
    return gfx::Color::rgb(87 / 255.0, 107 / 255.0, 149 / 255.0, 1);
}

gfx::Color CSDefaultStyleSheet::moreLinkTextColor() const
{
    return linkTextColor();
}

std::shared_ptr<CSStyle> CSDefaultStyleSheet::linkText(int state) const
{
    // The insets cancel out (-1 + 1 = 0 on each side), so the fill gets its own frame without a
    // net inset for the text.
    if (state == 1) {
        return CSInsetStyle::styleWithInsetnext(
            {-1, -1, -1, -1},
            CSShapeStyle::styleWithShapenext(
                CSRoundedRectangleShape::shapeWithRadius(kLinkCornerRadius),
                CSSolidFillStyle::styleWithColornext(
                    gfx::Color::white(0.75, 1),
                    CSInsetStyle::styleWithInsetnext({1, 1, 1, 1},
                                                     CSTextStyle::styleWithColornext(linkTextColor(), nullptr)))));
    }
    return CSTextStyle::styleWithColornext(linkTextColor(), nullptr);
}

std::shared_ptr<CSStyle> CSDefaultStyleSheet::linkHighlighted() const
{
    return CSShapeStyle::styleWithShapenext(CSRoundedRectangleShape::shapeWithRadius(kLinkCornerRadius),
                                            CSSolidFillStyle::styleWithColornext(gfx::Color::white(0, 0.25), nullptr));
}
