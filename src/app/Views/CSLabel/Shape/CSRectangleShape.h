/*
 * Declares a shape without fields of its own, which is why one instance can serve callers with
 * different rectangles: each call gets its context and size as arguments.
 */
#pragma once

#include "app/Views/CSLabel/Shape/CSShape.h"

// The plain rectangle. One shared instance serves everyone.
class CSRectangleShape : public CSShape {
public:
    // Has to stay public, because shape() builds the instance through std::make_shared.
    CSRectangleShape() = default;
    const char* className() const override { return "CSRectangleShape"; }

    // The shared instance, made on first use and kept.
    static std::shared_ptr<CSRectangleShape> shape();

    void addToPath(gfx::Context& context, const gfx::Rect& rect) const override;
    void addInverseToPath(gfx::Context& context, const gfx::Rect& rect) const override;
    // None of the four edges uses lightSource, as there is no rounded corner to assign to one edge
    // or another.
    void addTopEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addRightEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addBottomEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addLeftEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
};
