#pragma once

#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "app/Views/CSLabel/Text/Frame/CSFrame.h"

class CSStyle;

// The frame of a styled element: it owns a chain of child frames and draws its style chain
// (a background, a shape, the text colour of its children) around them.
class CSBoxFrame : public CSFrame, public CSStyleDelegate {
public:
    static std::shared_ptr<CSBoxFrame> initWithElement(const std::shared_ptr<CSElement>& element);
    ~CSBoxFrame() override;

    // The enclosing box frame; not owned.
    CSBoxFrame* parentFrame() const { return parentFrame_; }
    void setParentFrame(CSBoxFrame* parent) { parentFrame_ = parent; }
    const std::shared_ptr<CSFrame>& firstChildFrame() const { return firstChildFrame_; }
    void setFirstChildFrame(std::shared_ptr<CSFrame> frame);
    const std::shared_ptr<CSStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<CSStyle> style) { style_ = std::move(style); }

    // The font of the first child frame.
    std::optional<gfx::Font> font() const override;
    // With a style and non-empty bounds, the style is drawn (this frame as its delegate) and the
    // children are drawn unless the style drew the content; otherwise only the children.
    void drawInRect(gfx::Context& context, const gfx::Rect& rect) override;
    // Draws each child frame in its own bounds, in chain order.
    void drawSubframes(gfx::Context& context);
    // A text style draws the children in its font, colour and shadow; any other only draws them.
    bool drawLayerwithStyle(CSStyleContext& context, CSStyle& style) override;

protected:
    using CSFrame::CSFrame;
    // Inside the bounds: the hit among the children, else this frame.
    std::shared_ptr<CSFrame> hitSelf(gfx::Point point) override;
    void takeOwnedChains(std::vector<std::shared_ptr<CSFrame>>& out) override;

private:
    CSBoxFrame* parentFrame_ = nullptr;
    std::shared_ptr<CSFrame> firstChildFrame_;
    std::shared_ptr<CSStyle> style_;
};

// One line's piece of a styled inline element (a link); the pieces of an element that spans
// several lines are linked both ways so that the label can highlight all of them.
class CSInlineFrame : public CSBoxFrame {
public:
    static std::shared_ptr<CSInlineFrame> initWithElement(const std::shared_ptr<CSElement>& element);

    // Not owned: the neighbours belong to the same chain.
    CSInlineFrame* inlinePreviousFrame() const { return inlinePreviousFrame_; }
    void setInlinePreviousFrame(CSInlineFrame* frame) { inlinePreviousFrame_ = frame; }
    CSInlineFrame* inlineNextFrame() const { return inlineNextFrame_; }
    void setInlineNextFrame(CSInlineFrame* frame) { inlineNextFrame_ = frame; }
    // The parent frame when it is an inline frame, else null.
    CSInlineFrame* inlineParentFrame() const;

protected:
    using CSBoxFrame::CSBoxFrame;

private:
    CSInlineFrame* inlinePreviousFrame_ = nullptr;
    CSInlineFrame* inlineNextFrame_ = nullptr;
};
