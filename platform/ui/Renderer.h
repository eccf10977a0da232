#pragma once

#include <filesystem>

#include "platform/graphics/Image.h"

namespace gfx {
class Context;
}

namespace ui {

class View;

// Draws the application's windows, the way the screen shows them, with the view tree's own
// drawing code: headless into an image (and a PNG file), and for the desktop window.
// Main thread only.
class Renderer {
public:
    // Lays out and draws every visible window, lowest level first, over black, into
    // `context` whose user space is the screen's points.
    static void drawScreen(gfx::Context& context);
    // The whole screen as an opaque image at `scale` pixels per point (the screen's own scale
    // when 0).
    static gfx::Image renderScreen(double scale = 0);
    // renderScreen written as PNG; false when the file cannot be written.
    [[nodiscard]] static bool writeScreenPng(const std::filesystem::path& path, double scale = 0);
    // One view and its subviews on a transparent background, the size of its bounds.
    static gfx::Image renderView(View& view, double scale = 1);

    // Whether the screen may differ from the last frame drawScreen drew: a view or layer
    // changed its geometry, looks or subviews, asked to be laid out or drawn again, a window
    // came or went, or an animation is running. The desktop window draws only then.
    static bool needsFrame();
    // Called by the views on any such change.
    static void setNeedsFrame();
};

}  // namespace ui
