#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

namespace ui {
class BezierPath;
class Layer;
class View;
}  // namespace ui

// The rounded white cards that group table rows (the contact card's detail groups, a room's
// member grid): each row draws its own part of one card. Main thread only.
namespace ZKCardRowBackground {

inline constexpr double kCornerRadius = 5;

// The outline of a row's part of the card, within `rowPart` (the card's width over the row's
// height): all four corners rounded when the row is the card's only one, the top corners for
// its first row, the bottom corners for its last, a plain rectangle in between.
ui::BezierPath path(const gfx::Rect& rowPart, bool firstRow, bool lastRow);

// Makes `layer` the first sublayer of `view`'s layer, replacing the one there (a redrawn row
// replaces its earlier drawing rather than piling a new one over it).
void putFirstSublayer(ui::View& view, std::shared_ptr<ui::Layer> layer);

}  // namespace ZKCardRowBackground
