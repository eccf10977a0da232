/*
 * Declares the link that moves the rectangle solid fills are laid on, as these use the outer
 * frame.
 */
#pragma once

#include "app/Views/CSLabel/Style/CSStyle.h"

// Shrinks the outer drawing rectangle by an inset (negative insets grow it).
class CSInsetStyle : public CSStyle {
public:
    CSInsetStyle() = default;
    const char* className() const override { return "CSInsetStyle"; }

    static std::shared_ptr<CSInsetStyle> styleWithInsetnext(gfx::EdgeInsets inset, std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;
    // Passes the sum on down the chain, so the insets of several such links add up.
    gfx::EdgeInsets addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const override;

    gfx::EdgeInsets inset() const { return inset_; }
    void setInset(gfx::EdgeInsets inset) { inset_ = inset; }

private:
    gfx::EdgeInsets inset_;
};
