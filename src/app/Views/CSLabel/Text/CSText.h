#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace gfx {
class Context;
}
class CSElement;
class CSFrame;
class CSImageNode;
class CSNode;
class CSTextDelegate;

// One piece of rich text laid out: the root of a node tree with the parameters of its layout
// (font, alignment, width, one-line mode). It lays itself out lazily into a frame chain and
// keeps that layout until a parameter changes, so a bubble that reads `height` and
// `maxLineWidth` again, or a label that sets the same width on every pass, costs nothing.
//
// The document owns its tree and its frames; the delegate (the label that shows it) is not
// owned and the label clears it before it goes. Main thread only.
class CSText {
public:
    // A document from markup with line breaks off and link detection on.
    static std::shared_ptr<CSText> textFromXHTML(std::string_view markup);
    // A document from markup; null when the markup gives no node at all.
    static std::shared_ptr<CSText> textFromXHTMLlineBreaksURLs(std::string_view markup, bool lineBreaks, bool URLs);
    // The same for plain text, with link detection always on.
    static std::shared_ptr<CSText> textWithURLs(std::string_view text);
    static std::shared_ptr<CSText> textWithURLslineBreaks(std::string_view text, bool lineBreaks);
    static std::shared_ptr<CSText> initWithNode(std::shared_ptr<CSNode> node);

    ~CSText();
    CSText(const CSText&) = delete;
    CSText& operator=(const CSText&) = delete;

    const std::shared_ptr<CSNode>& rootNode() const { return rootNode_; }
    void setRootNode(std::shared_ptr<CSNode> node) { rootNode_ = std::move(node); }

    // Setters drop the layout only when the value changes.
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int alignment);
    double width() const { return width_; }
    void setWidth(double width);
    bool oneLine() const { return oneLine_; }
    // Kept for the next layout; an existing layout stays.
    void setOneLine(bool oneLine) { oneLine_ = oneLine; }
    CSTextDelegate* delegate() const { return delegate_; }
    void setDelegate(CSTextDelegate* delegate);

    // Results, laid out first when needed: the first frame, the total height rounded up to a
    // whole point, the widest line.
    const std::shared_ptr<CSFrame>& rootFrame();
    double height();
    double maxLineWidth();
    // The picture nodes of the last layout that have an address but no picture; none once a
    // delegate has taken them over. Not owned.
    const std::optional<std::vector<std::weak_ptr<CSImageNode>>>& invalidImages() const { return invalidImages_; }

    bool needsLayout() const { return !rootFrame_; }
    void setNeedsLayout();
    void layoutIfNeeded();
    void layoutFrames();

    // Draws every top-level frame at the point (laying out first when needed).
    void drawAtPoint(gfx::Context& context, gfx::Point point);
    void drawAtPointhighlighted(gfx::Context& context, gfx::Point point, bool highlighted);
    // The frame under a point in the document's coordinates; null for none.
    std::shared_ptr<CSFrame> hitTest(gfx::Point point);
    // The frame made for a node; it does not lay out, so before a layout it finds nothing.
    std::shared_ptr<CSFrame> getFrameForNode(const std::shared_ptr<CSNode>& node) const;
    static std::shared_ptr<CSFrame> getFrameForNodeinFrame(const std::shared_ptr<CSNode>& node,
                                                           const std::shared_ptr<CSFrame>& frame);

    // Tree editing; the caller calls setNeedsLayout.
    void addChild(std::shared_ptr<CSNode> child);
    void addText(std::string text);
    void insertChildatIndex(std::shared_ptr<CSNode> child, std::size_t index);
    std::shared_ptr<CSElement> getElementByClassName(std::string_view name) const;

    void loadImages();
    void stopLoadingImages() {}

    // The root node's plain text.
    std::string description() const;

private:
    CSText() = default;
    // Gives the delegate to the frames that place overlay views on it.
    void handFramesToDelegate();

    std::shared_ptr<CSNode> rootNode_;
    std::shared_ptr<CSFrame> rootFrame_;
    gfx::Font font_;
    int textAlignment_ = 0;
    double width_ = 0;
    double height_ = 0;
    double maxLineWidth_ = 0;
    std::optional<std::vector<std::weak_ptr<CSImageNode>>> invalidImages_;
    bool oneLine_ = false;
    CSTextDelegate* delegate_ = nullptr;
};
