#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace gfx {
class Image;
}
class ZKImageView;
class ZKZoomingScrollView;

// Told of a tap on the picture viewer, so that its owner can close it.
class ZKImageViewDelegate {
public:
    virtual ~ZKImageViewDelegate() = default;
    virtual void tapHandler(ZKImageView& viewer) = 0;
};

// The full-screen picture viewer: one picture on a background, zoomed by pinching and double
// tapping (ZKZoomingScrollView); every tap, the first of a double tap too, goes at once to the
// delegate. The application's floating button is hidden from the viewer's making until the
// viewer leaves its superview. Main thread only.
class ZKImageView : public ui::View {
public:
    // Hides the floating button, fills the viewer with the zooming view and adds the tap
    // recogniser.
    static std::shared_ptr<ZKImageView> initWithFrame(const gfx::Rect& frame);
    // A viewer showing the picture of the file `path` on `background`; null (and one log line)
    // when the file cannot be read as a picture, so no viewer opens.
    static std::shared_ptr<ZKImageView> viewerWithContentsOfFile(const std::filesystem::path& path,
                                                                 const gfx::Rect& frame, gfx::Color background);
    explicit ZKImageView(const gfx::Rect& frame);
    const char* className() const override { return "ZKImageView"; }

    void setImagewithBackground(const gfx::Image& image, std::optional<gfx::Color> background);
    const std::shared_ptr<ZKZoomingScrollView>& scrollView();
    void setScrollView(std::shared_ptr<ZKZoomingScrollView> scrollView) { scrollView_ = std::move(scrollView); }

    std::shared_ptr<ZKImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZKImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The tap recogniser's action: tells the delegate.
    void handleTap();

    void didMoveToSuperview() override;

private:
    void setup();

    std::weak_ptr<ZKImageViewDelegate> delegate_;
    std::shared_ptr<ZKZoomingScrollView> scrollView_;
    bool wasInSuperview_ = false;
};
