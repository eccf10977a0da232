/*
 * Wraps a zooming scroll view in a viewer that passes pictures inward and taps outward to its
 * delegate. Both factories go through the same set-up, which needs the viewer to be owned by a
 * shared pointer already. Hiding the floating button during set-up is paired with showing it again
 * once the viewer has lost its superview.
 */
#include "app/Views/ZKImageView.h"

#include "app/Views/GlobalButton.h"
#include "app/Views/ZKZoomingScrollView.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

// Hides or shows the application's floating button, when there is an application delegate.
void setFloatingButtonHiddenForViewer(bool hidden)
{
    if (const auto app = ZKAppDelegate::sharedInstance()) app->globalButton()->setHidden(hidden);
}

}  // namespace

std::shared_ptr<ZKImageView> ZKImageView::initWithFrame(const gfx::Rect& frame)
{
    // Construction and set-up are separate steps because setup() calls sharedFromThis(), which has
    // no owner to share with inside the constructor.
    auto viewer = std::make_shared<ZKImageView>(frame);
    viewer->setup();
    return viewer;
}

std::shared_ptr<ZKImageView> ZKImageView::viewerWithContentsOfFile(const std::filesystem::path& path,
                                                                   const gfx::Rect& frame, gfx::Color background)
{
    gfx::ImageError error{};
    const gfx::Image picture = gfx::Image::fromFile(path, &error);
    // The picture is read before the viewer is made, so a failure returns without having hidden
    // the floating button.
    if (picture.isNull()) {
        ns::logWarning("picture viewer not opened: the file is not a readable picture ({})", int(error));
        return nullptr;
    }
    auto viewer = initWithFrame(frame);
    viewer->setImagewithBackground(picture, background);
    return viewer;
}

ZKImageView::ZKImageView(const gfx::Rect& frame) : ui::View(frame) {}

void ZKImageView::setup()
{
    setFloatingButtonHiddenForViewer(true);
    addSubview(scrollView());
    // The recogniser belongs to the view; a strong capture would make the two keep each other
    // alive.
    const std::weak_ptr<ZKImageView> weak = std::static_pointer_cast<ZKImageView>(sharedFromThis());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (const auto self = weak.lock()) self->handleTap();
    }));
}

void ZKImageView::setImagewithBackground(const gfx::Image& image, std::optional<gfx::Color> background)
{
    scrollView()->setImagewithBackground(image, background);
}

const std::shared_ptr<ZKZoomingScrollView>& ZKImageView::scrollView()
{
    if (!scrollView_) scrollView_ = ZKZoomingScrollView::initWithFrame(bounds());
    return scrollView_;
}

void ZKImageView::handleTap()
{
    if (const auto owner = delegate()) owner->tapHandler(*this);
}

void ZKImageView::didMoveToSuperview()
{
    ui::View::didMoveToSuperview();
    // The viewer has left the screen it was shown on: the floating button comes back. Done
    // here rather than at destruction, whose moment depends on who still holds the viewer.
    if (superview()) {
        // The flag tells a viewer that was taken down from one that has not been shown yet.
        wasInSuperview_ = true;
    } else if (wasInSuperview_) {
        wasInSuperview_ = false;
        setFloatingButtonHiddenForViewer(false);
    }
}
