#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <cmath>
#include <fstream>

#include "platform/graphics/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool frameNeeded = true;  // main thread only, as the views are

}  // namespace

bool Renderer::needsFrame()
{
    return frameNeeded || Animator::shared().isRunning() || Layer::anyKeyedAnimationShown();
}

void Renderer::setNeedsFrame() { frameNeeded = true; }

void Renderer::drawScreen(gfx::Context& context)
{
    context.save();
    context.setFillColor(gfx::Color::blackColor());
    context.fillRect(Screen::mainScreen().bounds());
    for (const auto& window : Application::shared().windows()) {
        if (window->isHidden()) continue;
        window->layoutIfNeeded();
        context.save();
        context.concat(window->placementTransform());
        window->render(context);
        context.restore();
    }
    context.restore();
    // The pages of web views follow the screen as drawn, the client's views above them included.
    WebView::placeAllPages();
    // Cleared after drawing: what layout changed on the way is in this frame already.
    frameNeeded = false;
}

gfx::Image Renderer::renderScreen(double scale)
{
    if (scale <= 0) scale = Screen::mainScreen().scale();
    auto context = gfx::Context::makeBitmap(Screen::mainScreen().bounds().size, scale, true);
    if (!context) return {};
    drawScreen(*context);
    return context->makeImage();
}

bool Renderer::writeScreenPng(const std::filesystem::path& path, double scale)
{
    const gfx::Image image = renderScreen(scale);
    const auto data = image.pngData();
    if (data.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

gfx::Image Renderer::renderView(View& view, double scale)
{
    const gfx::Rect b = view.bounds();
    if (!(scale > 0) || !(b.width() > 0) || !(b.height() > 0)) return {};
    const double w = std::ceil(b.width() * scale), h = std::ceil(b.height() * scale);
    if (w > gfx::Image::kMaxDimension || h > gfx::Image::kMaxDimension) return {};
    // The bitmap drawn into becomes the image itself: nothing draws into it afterwards, so the
    // copy a bitmap context's makeImage makes (a second full-size bitmap per frame) is spared.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        gfx::Context context(cr, scale);
        view.layoutIfNeeded();
        // render() places the view by its center in its superview's space; undo that so that its
        // bounds fill the bitmap.
        context.translate(-b.origin.x, -b.origin.y);
        context.concat(view.transformToSuperview().inverted());
        view.render(context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    gfx::Image image = gfx::Image::fromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace ui
