#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace gfx {
class Context;
}
class CSShape;
class CSStyle;
struct CSStyleContext;

// What a frame being drawn offers its style chain. Every operation is optional: the defaults
// answer "not handled".
class CSStyleDelegate {
public:
    virtual ~CSStyleDelegate() = default;
    // The text to draw for the style; nullopt when the delegate has none.
    virtual std::optional<std::string> textForLayerWithStyle(CSStyle& style);
    // A picture for the style; a null image when the delegate has none.
    virtual gfx::Image imageForLayerWithStyle(CSStyle& style);
    // Draws the delegate's own content; returns false when the delegate does not draw its
    // layer itself (the default).
    virtual bool drawLayerwithStyle(CSStyleContext& context, CSStyle& style);
};

// The state of one drawing of a frame's style chain: the drawing context (passed explicitly,
// never a current context), the rectangles the links shrink and grow, the current shape and
// font, and the frame as delegate. Lives for one drawing; main thread only.
struct CSStyleContext {
    explicit CSStyleContext(gfx::Context& graphics) : context(graphics) {}

    gfx::Context& context;
    gfx::Rect frame;                  // outer rectangle; inset styles change it
    gfx::Rect contentFrame;           // inner rectangle; box and shape styles shrink it
    std::shared_ptr<CSShape> shape;   // outline for fills and clips; none until a shape style
    std::optional<gfx::Font> font;    // font in effect for delegate drawing
    bool didDrawContent = false;      // a text style drew text or the delegate drew
    CSStyleDelegate* delegate = nullptr;  // the frame being drawn; not owned
};
