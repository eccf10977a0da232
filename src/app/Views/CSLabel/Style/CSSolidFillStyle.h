#pragma once

#include <optional>

#include "app/Views/CSLabel/Style/CSStyle.h"

// Fills the context's shape, laid on the outer frame, with a colour. Without a shape (no shape
// style earlier in the chain) it fills nothing.
class CSSolidFillStyle : public CSStyle {
public:
    CSSolidFillStyle() = default;
    const char* className() const override { return "CSSolidFillStyle"; }

    static std::shared_ptr<CSSolidFillStyle> styleWithColornext(gfx::Color color, std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;

    const std::optional<gfx::Color>& color() const { return color_; }
    void setColor(std::optional<gfx::Color> color) { color_ = color; }

private:
    std::optional<gfx::Color> color_;
};
