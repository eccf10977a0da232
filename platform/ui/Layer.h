#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class View;

// The drawing properties of a view that the toolkit keeps on its layer: rounded corners, a
// border, masking to the bounds and a drop shadow. Owned by its view (View::layer()); the
// view's renderer reads it on every frame. Main thread only.
class Layer {
public:
    explicit Layer(View& owner) : owner_(owner) {}
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Radius of the rounded corners of the background, the border and (when masking) the clip.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // A border of this width drawn inside the bounds, above the content.
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    gfx::Color borderColor() const { return borderColor_; }
    void setBorderColor(gfx::Color color);
    // The same flag as View::clipsToBounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);

    // A shadow of the drawn content (opacity 0: none).
    gfx::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(gfx::Color color) { shadowColor_ = color; }
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset) { shadowOffset_ = offset; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) { shadowRadius_ = radius; }

    // Stops the view's running animations (their completions report not finished).
    void removeAllAnimations();

private:
    View& owner_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    gfx::Color borderColor_ = gfx::Color::blackColor();
    gfx::Color shadowColor_ = gfx::Color::blackColor();
    gfx::Size shadowOffset_{0, -3};
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
};

}  // namespace ui
