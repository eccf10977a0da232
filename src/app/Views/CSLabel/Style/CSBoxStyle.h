/*
 * Carries a box's metrics along a style chain. The padding alone acts in this class's drawing and
 * measuring; the margin, minimum size and position have to be read through the getters by the code
 * that lays the box out. The rectangle helper at the end is shared with the inset and shape links.
 */
#pragma once

#include "app/Views/CSLabel/Style/CSStyle.h"

// Box metrics for the layout (margin, padding, minimum size, position: 0 static, 1 absolute,
// 2 float left, 3 float right); drawing shrinks the content frame by the padding.
class CSBoxStyle : public CSStyle {
public:
    CSBoxStyle() = default;
    const char* className() const override { return "CSBoxStyle"; }

    // The short makers leave the metrics they do not take at their empty values and the position
    // at 0.
    static std::shared_ptr<CSBoxStyle> styleWithMarginnext(gfx::EdgeInsets margin, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSBoxStyle> styleWithPaddingnext(gfx::EdgeInsets padding, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSBoxStyle> styleWithFloatsnext(int position, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSBoxStyle> styleWithMarginpaddingnext(gfx::EdgeInsets margin, gfx::EdgeInsets padding,
                                                                  std::shared_ptr<CSStyle> next);
    // The other makers call this one. A null `next` makes the link the end of its chain.
    static std::shared_ptr<CSBoxStyle> styleWithMarginpaddingminSizepositionnext(gfx::EdgeInsets margin,
                                                                                 gfx::EdgeInsets padding,
                                                                                 gfx::Size minSize, int position,
                                                                                 std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;
    // Adds the padding but neither the margin nor the minimum size, so a caller that wants those
    // must apply them itself.
    gfx::Size addToSizecontext(gfx::Size size, CSStyleContext* context) const override;

    gfx::EdgeInsets margin() const { return margin_; }
    void setMargin(gfx::EdgeInsets margin) { margin_ = margin; }
    gfx::EdgeInsets padding() const { return padding_; }
    void setPadding(gfx::EdgeInsets padding) { padding_ = padding; }
    gfx::Size minSize() const { return minSize_; }
    void setMinSize(gfx::Size size) { minSize_ = size; }
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }

private:
    gfx::EdgeInsets margin_;
    gfx::EdgeInsets padding_;
    gfx::Size minSize_;
    // Stored as given, without a range check.
    int position_ = 0;
};

// The rectangle shrunk by the insets (grown by negative ones), never made null.
gfx::Rect CSInsetRect(const gfx::Rect& rect, const gfx::EdgeInsets& insets);
