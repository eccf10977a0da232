#include "platform/ui/Renderer.h"

#include <fstream>

#include "platform/graphics/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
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
    auto context = gfx::Context::makeBitmap(b.size, scale, false);
    if (!context) return {};
    view.layoutIfNeeded();
    // render() places the view by its center in its superview's space; undo that so that its
    // bounds fill the bitmap.
    context->translate(-b.origin.x, -b.origin.y);
    context->concat(view.transformToSuperview().inverted());
    view.render(*context);
    return context->makeImage();
}

}  // namespace ui
