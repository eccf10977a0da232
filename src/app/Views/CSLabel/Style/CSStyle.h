#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"

struct CSStyleContext;
class CSPartStyle;

// One link of a style chain: it does one thing (shrink or grow the drawing rectangle, set a
// shape, fill it, draw text or a picture, describe box metrics) and hands over to `next`.
// Chains are built by the style sheet and shared by every frame that uses them; they are not
// changed once built. Each link owns the next. Main thread only.
class CSStyle : public ns::Object {
public:
    CSStyle() = default;
    const char* className() const override { return "CSStyle"; }

    static std::shared_ptr<CSStyle> init() { return std::make_shared<CSStyle>(); }
    static std::shared_ptr<CSStyle> initWithNext(std::shared_ptr<CSStyle> next);

    const std::shared_ptr<CSStyle>& next() const { return next_; }
    void setNext(std::shared_ptr<CSStyle> next) { next_ = std::move(next); }
    // Sets `next` and returns this link, so that a chain can be written in one expression.
    std::shared_ptr<CSStyle> next(std::shared_ptr<CSStyle> style);
    // Appends the style at the end of the chain.
    void addStyle(std::shared_ptr<CSStyle> style);

    // Draws this link's part, then lets `next` draw.
    virtual void draw(CSStyleContext& context);
    // The insets this link and the rest of the chain add for a size.
    virtual gfx::EdgeInsets addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const;
    // The size this link and the rest of the chain add; `context` may be null.
    virtual gfx::Size addToSizecontext(gfx::Size size, CSStyleContext* context) const;

    // The first link, from this one on, that is a T (or a subclass); null for none.
    template <class T>
    std::shared_ptr<T> firstStyleOfClass()
    {
        for (CSStyle* style = this; style; style = style->next_.get()) {
            if (dynamic_cast<T*>(style)) return std::static_pointer_cast<T>(style->shared_from_this());
        }
        return nullptr;
    }
    // The first part style, from this link on, of that name; null for none.
    std::shared_ptr<CSPartStyle> styleForPart(std::string_view name);

    // A gradient of the colours at the locations (evenly spread when `locations` is null). The
    // colours are already red, green, blue and alpha (a grey converts to three equal parts).
    static gfx::Gradient newGradientWithColorslocationscount(const gfx::Color* colors, const double* locations,
                                                             std::size_t count);
    static gfx::Gradient newGradientWithColorscount(const gfx::Color* colors, std::size_t count);

protected:
    // A new link of class T followed by `next`, for the style… makers.
    template <class T>
    static std::shared_ptr<T> makeWithNext(std::shared_ptr<CSStyle> next)
    {
        auto style = std::make_shared<T>();
        style->setNext(std::move(next));
        return style;
    }
    // Lets `next` draw (nothing at the end of the chain).
    void drawNext(CSStyleContext& context) const;

private:
    std::shared_ptr<CSStyle> next_;
};
