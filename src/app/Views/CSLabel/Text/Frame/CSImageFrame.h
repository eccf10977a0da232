#pragma once

#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "app/Views/CSLabel/Text/Frame/CSMediaFrame.h"

class CSImageNode;
class CSPictureOverlayView;
class CSStyle;

// A picture of a message body. A picture being transferred (its node has a transfer id) is
// shown by a picture view placed over the label, with the transfer's progress; any other is
// drawn into the context, fitted, with a "press to download" caption when its node has a size.
class CSImageFrame : public CSMediaFrame, public CSStyleDelegate {
public:
    static std::shared_ptr<CSImageFrame> initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                             std::shared_ptr<CSImageNode> node);
    // Removes the picture view from the label.
    ~CSImageFrame() override;

    const std::shared_ptr<CSImageNode>& imageNode() const { return imageNode_; }
    const std::shared_ptr<CSStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<CSStyle> style) { style_ = std::move(style); }
    // The picture view, once placed; null before.
    const std::shared_ptr<CSPictureOverlayView>& imageView() const { return imageView_; }

    void drawInRect(gfx::Context& context, const gfx::Rect& rect) override;
    // The node's picture (or default picture) fitted into the rectangle, and the caption.
    void drawImage(gfx::Context& context, const gfx::Rect& rect);
    // The caption of a picture of `size` bytes: whole kilobytes and the "press to download" text.
    static std::string captionForSize(double size);
    // Places (on first use) and updates the picture view over the label; draws nothing.
    void drawImageWithView(const gfx::Rect& rect);
    // Draws the picture clipped to the style's shape, by an image style's content mode.
    bool drawLayerwithStyle(CSStyleContext& context, CSStyle& style) override;

protected:
    CSImageFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSImageNode> node);

private:
    std::shared_ptr<CSImageNode> imageNode_;
    std::shared_ptr<CSStyle> style_;
    std::shared_ptr<CSPictureOverlayView> imageView_;
};
