/*
 * Reads and changes view frames by single edges, works out positions across the view hierarchy,
 * and shows or hides a view the way a keyboard appears. The frame setters share editFrame, and the
 * position functions climb the superview chain. presentAsKeyboardInView and dismissAsKeyboard are
 * counterparts: each posts a "will" notification, moves the view by its own height and posts the
 * matching "did" notification at the end, with one info dictionary for both.
 */
#include "platform/ui/categories/UIViewAdditions.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/categories/UIKitFunctions.h"

namespace UIViewAdditions {

double left(const ui::View& v) { return v.frame().origin.x; }
double top(const ui::View& v) { return v.frame().origin.y; }
double right(const ui::View& v) { return v.frame().origin.x + v.frame().size.width; }
double bottom(const ui::View& v) { return v.frame().origin.y + v.frame().size.height; }
double centerX(const ui::View& v) { return v.center().x; }
double centerY(const ui::View& v) { return v.center().y; }
double width(const ui::View& v) { return v.frame().size.width; }
double height(const ui::View& v) { return v.frame().size.height; }
gfx::Point origin(const ui::View& v) { return v.frame().origin; }
gfx::Size size(const ui::View& v) { return v.frame().size; }

// Sets the view's frame to its current frame changed by `edit`.
template <typename Edit>
static void editFrame(ui::View& v, Edit edit)
{
    gfx::Rect f = v.frame();
    edit(f);
    v.setFrame(f);
}

void setLeft(ui::View& v, double x) { editFrame(v, [&](gfx::Rect& f) { f.origin.x = x; }); }
void setTop(ui::View& v, double y) { editFrame(v, [&](gfx::Rect& f) { f.origin.y = y; }); }
void setWidth(ui::View& v, double w) { editFrame(v, [&](gfx::Rect& f) { f.size.width = w; }); }
void setHeight(ui::View& v, double h) { editFrame(v, [&](gfx::Rect& f) { f.size.height = h; }); }
void setOrigin(ui::View& v, gfx::Point o) { editFrame(v, [&](gfx::Rect& f) { f.origin = o; }); }
void setSize(ui::View& v, gfx::Size s) { editFrame(v, [&](gfx::Rect& f) { f.size = s; }); }
// Moves the view and keeps its width: right edge 100 with width 30 gives x 70. When both change,
// set the width first, since a later setWidth keeps the left edge and shifts the right one.
void setRight(ui::View& v, double r) { editFrame(v, [&](gfx::Rect& f) { f.origin.x = r - f.size.width; }); }
void setBottom(ui::View& v, double b) { editFrame(v, [&](gfx::Rect& f) { f.origin.y = b - f.size.height; }); }
void setCenterX(ui::View& v, double x) { v.setCenter({x, v.center().y}); }
void setCenterY(ui::View& v, double y) { v.setCenter({v.center().x, y}); }

// A null ancestor lets the walk run to the topmost view; scroll offsets are not taken off here,
// unlike in screenViewX.
double ttScreenX(const ui::View& view) { return offsetFromView(view, nullptr).x; }
double ttScreenY(const ui::View& view) { return offsetFromView(view, nullptr).y; }

// The frame origins of the view and its ancestors added up, less the content offsets of the
// scroll views among them.
static gfx::Point screenViewOrigin(const ui::View& view)
{
    gfx::Point p;
    for (const ui::View* v = &view; v; v = v->superview()) {
        p.x += left(*v);
        p.y += top(*v);
        // The walk starts at the view itself, so a scroll view's own offset counts too. A view at
        // y 50 in a scroll view at y 20 scrolled down by 30 comes to 50 - 30 + 20 = 40.
        if (auto* scroll = dynamic_cast<const ui::ScrollView*>(v)) {
            p.x -= scroll->contentOffset().x;
            p.y -= scroll->contentOffset().y;
        }
    }
    return p;
}

double screenViewX(const ui::View& view) { return screenViewOrigin(view).x; }
double screenViewY(const ui::View& view) { return screenViewOrigin(view).y; }

gfx::Rect screenFrame(const ui::View& view) { return {screenViewOrigin(view), size(view)}; }

double orientationWidth(const ui::View& view) { return UIKitFunctions::isLandscape() ? height(view) : width(view); }
double orientationHeight(const ui::View& view) { return UIKitFunctions::isLandscape() ? width(view) : height(view); }

// The list is read afresh for each step because every removal changes it; holding an iterator
// across the calls would be invalid.
void removeAllSubviews(ui::View& view)
{
    while (!view.subviews().empty()) view.subviews().back()->removeFromSuperview();
}

// The ancestor's own origin is left out, so the result is in its coordinates. If ancestor is not
// above the view, the walk reaches the top and the result equals that for null.
gfx::Point offsetFromView(const ui::View& view, const ui::View* ancestor)
{
    gfx::Point p;
    for (const ui::View* v = &view; v && v != ancestor; v = v->superview()) {
        p.x += left(*v);
        p.y += top(*v);
    }
    return p;
}

// With the screen size (SW, SH) from screenBounds and the view's size (VW, VH): the bounds
// (0, 0, SW, VH), the begin centre (floor(SW/2 - VW/2), SH + floor(VH/2)), the end centre
// (floor(SW/2 - VW/2), SH - floor(VH/2)), a duration of 0.25 and "kKeyboard" false.
ns::Dictionary userInfoForKeyboardNotification(const ui::View& view)
{
    // Already exchanged for landscape. With a screen height of 1024 and a view height of 300, the
    // centre's y goes from 1024 + 150 = 1174 to 1024 - 150 = 874.
    const gfx::Rect screen = UIKitFunctions::screenBounds();
    const double sw = screen.size.width, sh = screen.size.height;
    const double vw = width(view), vh = height(view);
    ns::Dictionary info;
    info.set(std::string(ui::Keyboard::kBoundsUserInfoKey), ui::Keyboard::rectValue({0, 0, sw, vh}));
    info.set(std::string(ui::Keyboard::kCenterBeginUserInfoKey),
             ui::Keyboard::pointValue({std::floor(sw / 2 - vw / 2), sh + std::floor(vh / 2)}));
    info.set(std::string(ui::Keyboard::kCenterEndUserInfoKey),
             ui::Keyboard::pointValue({std::floor(sw / 2 - vw / 2), sh - std::floor(vh / 2)}));
    info.set(std::string(ui::Keyboard::kAnimationDurationUserInfoKey), ns::Value(0.25));
    info.set("kKeyboard", ns::Value(false));
    return info;
}

static void post(std::string_view name, const std::shared_ptr<ui::View>& view, const ns::Dictionary& info)
{
    ns::NotificationCenter::defaultCenter().postNotificationName(std::string(name), view, ns::Value(info));
}

void presentAsKeyboardInView(const std::shared_ptr<ui::View>& view, ui::View& container)
{
    if (!view) return;
    // Depends on the view's size and not its position, so it stays right for both notifications
    // although the view moves in between.
    const ns::Dictionary info = userInfoForKeyboardNotification(*view);
    post(ui::Keyboard::kWillShowNotification, view, info);
    // Starts just below the container's lower edge, before being added. In a container 480 high, a
    // view 200 high starts at 480 and the animation takes it to 280.
    setTop(*view, height(container));
    container.addSubview(view);
    // The change block captures by reference and so relies on animate running it before this
    // function returns; the completion holds its own copies of the view and the info.
    ui::View::animate(
        0.25, [&] { setTop(*view, top(*view) - height(*view)); },
        [view, info](bool) { post(ui::Keyboard::kDidShowNotification, view, info); });
}

void dismissAsKeyboard(const std::shared_ptr<ui::View>& view, bool animated)
{
    // A view whose frame lies wholly outside the screen bounds counts as already dismissed:
    // nothing is posted and it is not removed.
    if (!view || !view->frame().intersects(UIKitFunctions::screenBounds())) return;
    const ns::Dictionary info = userInfoForKeyboardNotification(*view);
    post(ui::Keyboard::kWillHideNotification, view, info);
    // Shared by both paths below. The notification goes out before the removal, so observers still
    // find the view in its superview, and the captured pointer keeps the view alive until then.
    auto finish = [view, info](bool) {
        post(ui::Keyboard::kDidHideNotification, view, info);
        view->removeFromSuperview();
    };
    auto move = [&] { setTop(*view, top(*view) + height(*view)); };
    if (animated) {
        ui::View::animate(0.25, move, finish);
    } else {
        // Without animation the same two steps run at once, so both notifications have been posted
        // when the function returns.
        move();
        finish(true);
    }
}

}  // namespace UIViewAdditions
