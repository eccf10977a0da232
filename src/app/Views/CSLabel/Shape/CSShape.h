#pragma once

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"

namespace gfx {
class Context;
}

// An outline that style steps add to the context's current path for a rectangle: a solid fill
// fills it, picture styles clip to it. Paths are built in coordinates relative to the
// rectangle's top-left corner between openPath and closePath, and stay in the rectangle's place
// in the context afterwards. Shapes are immutable in use and shared. Main thread only (the
// context's thread).
class CSShape : public ns::Object {
public:
    CSShape() = default;
    const char* className() const override { return "CSShape"; }

    // Saves the graphics state, moves the origin to the rectangle's corner, begins a new path.
    void openPath(gfx::Context& context, const gfx::Rect& rect) const;
    // Closes the current sub-path and restores the graphics state; the path stays.
    void closePath(gfx::Context& context, const gfx::Rect& rect) const;

    // The closed outline. The base shape adds nothing.
    virtual void addToPath(gfx::Context& context, const gfx::Rect& rect) const;
    // A rectangle 5 points larger on every side and then the outline, so that an even-odd fill
    // or clip covers the surroundings. The base shape adds nothing.
    virtual void addInverseToPath(gfx::Context& context, const gfx::Rect& rect) const;
    // One edge as an open stroke relative to the rectangle's corner (the caller has moved the
    // origin there); `lightSource` is the light's angle in degrees. The base shape adds nothing.
    virtual void addTopEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const;
    virtual void addRightEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const;
    virtual void addBottomEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const;
    virtual void addLeftEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const;

    // The insets the shape takes from a rectangle of that size: none for every shape here.
    virtual gfx::EdgeInsets insetsForSize(gfx::Size size) const;
};
