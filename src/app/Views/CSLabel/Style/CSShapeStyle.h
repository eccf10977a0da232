/*
 * Declares the link that holds an outline by shared ownership and hands it on through the drawing
 * context.
 */
#pragma once

#include "app/Views/CSLabel/Style/CSStyle.h"

class CSShape;

// Makes its shape the context's outline for the links that follow (fills, picture clips).
class CSShapeStyle : public CSStyle {
public:
    CSShapeStyle() = default;
    const char* className() const override { return "CSShapeStyle"; }

    static std::shared_ptr<CSShapeStyle> styleWithShapenext(std::shared_ptr<CSShape> shape, std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;
    // Calls `next` itself instead of the base version; as the last link it starts from an empty
    // size and drops the one passed in.
    gfx::Size addToSizecontext(gfx::Size size, CSStyleContext* context) const override;
    gfx::EdgeInsets addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const override;

    const std::shared_ptr<CSShape>& shape() const { return shape_; }
    void setShape(std::shared_ptr<CSShape> shape) { shape_ = std::move(shape); }

private:
    std::shared_ptr<CSShape> shape_;
};
