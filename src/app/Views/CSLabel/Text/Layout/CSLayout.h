#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

class CSAudioNode;
class CSBoxFrame;
class CSBoxStyle;
class CSElement;
class CSFileNode;
class CSFrame;
class CSImageNode;
class CSInlineFrame;
class CSLocationNode;
class CSNode;
class CSStyle;
class CSTextMeasurer;
class CSTextNode;

// Turns a node tree into a chain of positioned frames for a width, a font and an alignment:
// text is measured (see CSTextMeasurer) and broken into lines by words, and by grapheme
// clusters when a word is wider than the line; each finished line is aligned on a common
// baseline and horizontally; styled elements open box frames; in one-line mode the text is
// cut with an ellipsis. Pictures, voice clips, locations and files are placed by the media
// operations (CSLayoutMedia.cpp). All lengths are points; y grows downwards.
//
// A layout is used once: made, given its parameters, sent layout(), read, dropped. A floating
// or absolute box lays its content out with a nested layout that shares the measurer and the
// invalid-image list. Elements nested deeper than the markup parser's bound are skipped, so
// the walk's recursion stays bounded for any tree. Main thread only; the measuring under it is
// safe on any thread.
class CSLayout {
public:
    // A layout of the tree that starts at `root` (not owned beyond the layout's life).
    static std::unique_ptr<CSLayout> initWithRootNode(std::shared_ptr<CSNode> root);
    // A nested layout starting at x with that width, its first line's top at `height`.
    static std::unique_ptr<CSLayout> initWithXwidthheight(double x, double width, double height);
    ~CSLayout();
    CSLayout(const CSLayout&) = delete;
    CSLayout& operator=(const CSLayout&) = delete;

    // Lays out the node and its following siblings, then finishes the last line.
    void layout(const std::shared_ptr<CSNode>& first);
    // Lays out the node and its following siblings inside `container`.
    void layoutcontainer(const std::shared_ptr<CSNode>& first, const std::shared_ptr<CSElement>& container);

    // Results.
    const std::shared_ptr<CSFrame>& rootFrame() const { return rootFrame_; }
    double height() const { return height_; }
    void setHeight(double height) { height_ = height; }
    double maxLineWidth() const { return maxLineWidth_; }
    // Picture nodes with an address but no picture, in layout order; not owned.
    const std::shared_ptr<std::vector<std::weak_ptr<CSImageNode>>>& invalidImages() const { return invalidImages_; }
    void setInvalidImages(std::shared_ptr<std::vector<std::weak_ptr<CSImageNode>>> list)
    {
        invalidImages_ = std::move(list);
    }

    // Parameters.
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    // The current font (the system font of 14 points until one is set).
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int alignment) { textAlignment_ = alignment; }
    bool oneLine() const { return oneLine_; }
    void setOneLine(bool oneLine) { oneLine_ = oneLine; }
    double x() const { return x_; }
    double minX() const { return minX_; }
    double lineWidth() const { return lineWidth_; }
    double lineHeight() const { return lineHeight_; }

    // Whether the layout places the node with a media operation (picture, file, voice clip,
    // location); their children are never laid out.
    static bool isMediaNode(const CSNode& node);

    // --- Frame building, shared by the text and the media operations.
    void addFrame(const std::shared_ptr<CSFrame>& frame);
    void pushFrame(const std::shared_ptr<CSBoxFrame>& frame);
    void popFrame();
    std::shared_ptr<CSFrame> addContentFramewidth(const std::shared_ptr<CSFrame>& frame, double width);
    std::shared_ptr<CSFrame> addContentFramewidthheight(const std::shared_ptr<CSFrame>& frame, double width,
                                                       double height);
    std::shared_ptr<CSFrame> addAbsoluteFramewidthheight(const std::shared_ptr<CSFrame>& frame, double width,
                                                        double height);
    std::shared_ptr<CSInlineFrame> addInlineFrameelementwidthheight(const std::shared_ptr<CSStyle>& style,
                                                                    const std::shared_ptr<CSElement>& element,
                                                                    double width, double height);
    std::shared_ptr<CSBoxFrame> addBlockFrameelementwidthheight(const std::shared_ptr<CSStyle>& style,
                                                                const std::shared_ptr<CSElement>& element,
                                                                double width, double height);
    std::shared_ptr<CSFrame> addFrameForTextelementnodewidthheight(std::string text,
                                                                  const std::shared_ptr<CSElement>& element,
                                                                  const std::shared_ptr<CSTextNode>& node,
                                                                  double width, double height);
    std::shared_ptr<CSInlineFrame> cloneInlineFrame(CSInlineFrame* frame);
    // A new box frame of class T for the element with the style, at (x, height), pushed.
    template <class T>
    std::shared_ptr<T> pushBoxFrame(const std::shared_ptr<CSStyle>& style, const std::shared_ptr<CSElement>& element,
                                    double width, double height);
    void expandLineWidth(double width);
    void inflateLineHeight(double height);
    static void offsetFrameby(CSFrame& frame, double dy);
    static void offsetFramebyX(CSFrame& frame, double dx);
    void breakLine();
    void checkFloats();

    // --- The node operations.
    void layoutElement(const std::shared_ptr<CSElement>& element);
    void layoutTextcontainer(const std::shared_ptr<CSTextNode>& node, const std::shared_ptr<CSElement>& container);
    void layoutImagecontainer(const std::shared_ptr<CSImageNode>& node, const std::shared_ptr<CSElement>& container);
    void layoutAudiocontainer(const std::shared_ptr<CSAudioNode>& node, const std::shared_ptr<CSElement>& container);
    void layoutLocationcontainer(const std::shared_ptr<CSLocationNode>& node,
                                 const std::shared_ptr<CSElement>& container);
    void layoutFilecontainer(const std::shared_ptr<CSFileNode>& node, const std::shared_ptr<CSElement>& container);

private:
    CSLayout() = default;

    // The measurer of this layout's tree (a nested layout shares its parent's).
    CSTextMeasurer& measurer();
    // The style "linkText:" of the global sheet, fetched once.
    const std::shared_ptr<CSStyle>& linkStyle();

    // The media operations' common rules (CSLayoutMedia.cpp).
    struct MediaBox {
        std::shared_ptr<CSStyle> style;   // the class's whole style; none without a class
        std::shared_ptr<CSBoxStyle> box;  // its first box style; none without one
        int position = 0;
        double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
        bool placedInFlow() const { return !box || position == 0; }
        bool takesMargins() const { return box && position != 1; }
    };
    static MediaBox mediaBoxFor(const CSElement& node);
    // The margin start (x moves by the left margin, the size grows by the margins) and, for an
    // item in the flow, the wrap test; returns the outer size.
    gfx::Size startMargins(const MediaBox& media, gfx::Size size);
    void wrapTest(double outerWidth);
    void placeMedia(const std::shared_ptr<CSFrame>& frame, const MediaBox& box, double frameWidth, double frameHeight,
                    double outerWidth, double outerHeight);

    double x_ = 0;
    double minX_ = 0;
    double width_ = 0;
    double height_ = 0;
    double lineWidth_ = 0;
    double lineHeight_ = 0;
    double maxLineWidth_ = 0;
    double floatLeftWidth_ = 0;
    double floatRightWidth_ = 0;
    double floatHeight_ = 0;
    bool oneLine_ = false;
    int textAlignment_ = 0;
    std::size_t depth_ = 0;  // elements open in this layout and the layouts around it

    std::shared_ptr<CSFrame> rootFrame_;
    std::shared_ptr<CSFrame> lineFirstFrame_;
    std::shared_ptr<CSInlineFrame> inlineFrame_;
    std::shared_ptr<CSBoxFrame> topFrame_;
    std::shared_ptr<CSFrame> lastFrame_;

    gfx::Font font_;
    std::optional<std::shared_ptr<CSStyle>> linkStyle_;
    std::shared_ptr<CSNode> rootNode_;
    std::shared_ptr<CSTextMeasurer> measurer_;
    std::shared_ptr<std::vector<std::weak_ptr<CSImageNode>>> invalidImages_;
};
