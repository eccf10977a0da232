#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace gfx {
class Context;
}
class CSElement;

// One positioned rectangle of a laid-out document, in the document's coordinates, tied to the
// element it came from. Frames form chains: a frame owns its `nextFrame` and a box frame owns
// the first frame of its child chain; every other reference (element, parent box, the pieces of
// a split inline element, the hosting label) is non-owning. A chain is released and hit-tested
// with loops, so its length never deepens the stack; only child chains nest, as deep as the
// layout's element nesting, which is bounded.
//
// Made by one layout and kept until the document drops its layout. Main thread only.
class CSFrame : public std::enable_shared_from_this<CSFrame> {
public:
    static std::shared_ptr<CSFrame> initWithElement(const std::shared_ptr<CSElement>& element);

    virtual ~CSFrame();
    CSFrame(const CSFrame&) = delete;
    CSFrame& operator=(const CSFrame&) = delete;

    // The containing element; null once the tree is gone.
    std::shared_ptr<CSElement> element() const { return element_.lock(); }
    void setElement(const std::shared_ptr<CSElement>& element) { element_ = element; }
    const std::shared_ptr<CSFrame>& nextFrame() const { return nextFrame_; }
    // Keeps the frame (with the chain behind it), releasing the old next chain.
    void setNextFrame(std::shared_ptr<CSFrame> frame);

    const gfx::Rect& bounds() const { return bounds_; }
    void setBounds(const gfx::Rect& bounds) { bounds_ = bounds; }
    double x() const { return bounds_.origin.x; }
    double y() const { return bounds_.origin.y; }
    double width() const { return bounds_.size.width; }
    double height() const { return bounds_.size.height; }
    void setX(double x) { bounds_.origin.x = x; }
    void setY(double y) { bounds_.origin.y = y; }
    void setWidth(double width) { bounds_.size.width = width; }
    void setHeight(double height) { bounds_.size.height = height; }

    // Draws the frame into `context`; callers pass the frame's own bounds.
    virtual void drawInRect(gfx::Context& context, const gfx::Rect& rect);
    // The frame under the point among this frame and the frames that follow it; null for none.
    std::shared_ptr<CSFrame> hitTest(gfx::Point point);
    // The font the layout aligns the frame's baseline by; none for frames without text.
    virtual std::optional<gfx::Font> font() const { return std::nullopt; }

protected:
    explicit CSFrame(const std::shared_ptr<CSElement>& element) : element_(element) {}

    // This frame's own answer to a hit test (itself, a child, or null to ask the next frame).
    virtual std::shared_ptr<CSFrame> hitSelf(gfx::Point point);
    // Moves out every chain the frame owns, for the release loop.
    virtual void takeOwnedChains(std::vector<std::shared_ptr<CSFrame>>& out);
    // Releases a chain without recursion: a frame held by nothing else gives up its chains first.
    static void releaseChain(std::shared_ptr<CSFrame>&& head);

private:
    std::weak_ptr<CSElement> element_;
    std::shared_ptr<CSFrame> nextFrame_;
    gfx::Rect bounds_;
};
