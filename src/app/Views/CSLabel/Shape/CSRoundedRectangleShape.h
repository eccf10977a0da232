#pragma once

#include "app/Views/CSLabel/Shape/CSShape.h"

// A rectangle with rounded corners. A radius of kRound (-1) means half the rectangle's height,
// rounded to the nearest whole point, which makes a pill.
class CSRoundedRectangleShape : public CSShape {
public:
    static constexpr double kRound = -1;

    CSRoundedRectangleShape() = default;
    const char* className() const override { return "CSRoundedRectangleShape"; }

    static std::shared_ptr<CSRoundedRectangleShape> shapeWithRadius(double radius);
    static std::shared_ptr<CSRoundedRectangleShape> shapeWithTopLefttopRightbottomRightbottomLeft(
        double topLeft, double topRight, double bottomRight, double bottomLeft);

    double topLeftRadius() const { return topLeftRadius_; }
    void setTopLeftRadius(double radius) { topLeftRadius_ = radius; }
    double topRightRadius() const { return topRightRadius_; }
    void setTopRightRadius(double radius) { topRightRadius_ = radius; }
    double bottomRightRadius() const { return bottomRightRadius_; }
    void setBottomRightRadius(double radius) { bottomRightRadius_ = radius; }
    double bottomLeftRadius() const { return bottomLeftRadius_; }
    void setBottomLeftRadius(double radius) { bottomLeftRadius_ = radius; }

    // The radius a corner uses on a rectangle of height `height`.
    static double effectiveRadius(double radius, double height);

    // The outline starts and ends at the middle of the right side, so it has no visible seam.
    void addToPath(gfx::Context& context, const gfx::Rect& rect) const override;
    void addInverseToPath(gfx::Context& context, const gfx::Rect& rect) const override;
    // The top and left edges together draw the top-left corner once for any light angle.
    void addTopEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addRightEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addBottomEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;
    void addLeftEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double lightSource) const override;

private:
    void addOutline(gfx::Context& context, double w, double h) const;

    double topLeftRadius_ = 0;
    double topRightRadius_ = 0;
    double bottomRightRadius_ = 0;
    double bottomLeftRadius_ = 0;
};
