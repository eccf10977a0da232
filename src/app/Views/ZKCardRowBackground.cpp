/*
 * Gives a table row the outline of its share of a rounded card and keeps a single background layer
 * in a view's first sublayer slot.
 */
#include "app/Views/ZKCardRowBackground.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace ZKCardRowBackground {

ui::BezierPath path(const gfx::Rect& rowPart, bool firstRow, bool lastRow)
{
    // Tested first, since an only row is also a first row and would otherwise keep square bottom
    // corners.
    if (firstRow && lastRow) return ui::BezierPath::bezierPathWithRoundedRectcornerRadius(rowPart, kCornerRadius);
    if (firstRow) {
        return ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(
            rowPart, ui::RectCornerTopLeft | ui::RectCornerTopRight, {kCornerRadius, kCornerRadius});
    }
    if (lastRow) {
        return ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(
            rowPart, ui::RectCornerBottomLeft | ui::RectCornerBottomRight, {kCornerRadius, kCornerRadius});
    }
    return ui::BezierPath::bezierPathWithRect(rowPart);
}

void putFirstSublayer(ui::View& view, std::shared_ptr<ui::Layer> layer)
{
    // Whatever layer sits first is replaced, so a view using this must keep its other sublayers
    // behind that slot in the list.
    auto& host = view.layer();
    if (host.sublayers().empty()) {
        host.insertSublayeratIndex(std::move(layer), 0);
    } else {
        host.replaceSublayerwith(host.sublayers().front().get(), std::move(layer));
    }
}

}  // namespace ZKCardRowBackground
