#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

// Frame geometry and tree searches on views, and a keyboard-like presentation. All values are
// points of the view's frame (its place in its superview). Main thread only.
namespace UIViewAdditions {

double left(const ui::View& view);
double top(const ui::View& view);
double right(const ui::View& view);   // left + width
double bottom(const ui::View& view);  // top + height
double centerX(const ui::View& view);
double centerY(const ui::View& view);
double width(const ui::View& view);
double height(const ui::View& view);
gfx::Point origin(const ui::View& view);
gfx::Size size(const ui::View& view);

// Each changes one part of the frame and keeps the rest.
void setLeft(ui::View& view, double x);
void setTop(ui::View& view, double y);
void setWidth(ui::View& view, double width);
void setHeight(ui::View& view, double height);
void setOrigin(ui::View& view, gfx::Point origin);
void setSize(ui::View& view, gfx::Size size);
// Moves the view so that its right (bottom) edge lies at the value.
void setRight(ui::View& view, double right);
void setBottom(ui::View& view, double bottom);
void setCenterX(ui::View& view, double x);
void setCenterY(ui::View& view, double y);

// Sum of left (top) over the view and all its ancestors.
double ttScreenX(const ui::View& view);
double ttScreenY(const ui::View& view);
// The same sums less the content offset of every scroll view in the chain (the view included).
double screenViewX(const ui::View& view);
double screenViewY(const ui::View& view);
// (screenViewX, screenViewY, width, height).
gfx::Rect screenFrame(const ui::View& view);
// height (width) when the device is in landscape (orientation 3 or 4), else width (height).
double orientationWidth(const ui::View& view);
double orientationHeight(const ui::View& view);

// The view itself if it is a T, else the first T in a depth-first search of the subviews in
// order; null if none.
template <class T>
std::shared_ptr<T> descendantOrSelfWithClass(ui::View& view)
{
    if (auto self = std::dynamic_pointer_cast<T>(view.sharedFromThis())) return self;
    for (const auto& sub : view.subviews()) {
        if (auto found = descendantOrSelfWithClass<T>(*sub)) return found;
    }
    return nullptr;
}

// The view itself if it is a T, else its nearest ancestor that is; null if none.
template <class T>
std::shared_ptr<T> ancestorOrSelfWithClass(ui::View& view)
{
    for (ui::View* v = &view; v; v = v->superview()) {
        if (auto found = std::dynamic_pointer_cast<T>(v->sharedFromThis())) return found;
    }
    return nullptr;
}

// Removes the last subview again and again until none is left.
void removeAllSubviews(ui::View& view);
// Sum of (left, top) from the view up to, but not including, `ancestor` (up to and including
// the root when `ancestor` is null or not an ancestor).
gfx::Point offsetFromView(const ui::View& view, const ui::View* ancestor);

// A keyboard notification's user info for a keyboard the size of the view (see the .cpp).
ns::Dictionary userInfoForKeyboardNotification(const ui::View& view);
// Posts the will-show notification, puts the view's top at the container's height inside it
// and slides it up by its own height in 0.25 s; posts did-show when the slide ends.
void presentAsKeyboardInView(const std::shared_ptr<ui::View>& view, ui::View& container);
// When the view's frame meets the screen: posts will-hide, moves it down by its own height
// (in 0.25 s when animated), then posts did-hide and removes it from its superview.
void dismissAsKeyboard(const std::shared_ptr<ui::View>& view, bool animated);

}  // namespace UIViewAdditions
