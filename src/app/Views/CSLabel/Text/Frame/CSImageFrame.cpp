/*
 * Shows a picture in one of three ways, chosen at each draw. A frame with a style lets the style
 * chain draw, which can call back into drawLayerwithStyle; without a style, a node with a guid
 * gets a view over the label, and any other is painted by drawImage. All three take the picture
 * from the same helper, so the default picture stands in wherever the node has none yet.
 */
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"

#include <fmt/format.h>

#include <cmath>

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/CSLabel/Shape/CSShape.h"
#include "app/Views/CSLabel/Style/CSImageStyle.h"
#include "app/Views/CSLabel/Text/CSTextDelegate.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"
#include "platform/ui/categories/UIImageAdditions.h"

namespace {

// Returns a reference into the node, so the result must not outlive it.
const gfx::Image& pictureOf(const CSImageNode& node)
{
    const gfx::Image& image = node.image();
    return image.isNull() ? node.defaultImage() : image;
}

}  // namespace

std::shared_ptr<CSImageFrame> CSImageFrame::initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                                std::shared_ptr<CSImageNode> node)
{
    return std::shared_ptr<CSImageFrame>(new CSImageFrame(element, std::move(node)));
}

CSImageFrame::CSImageFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSImageNode> node)
    : CSMediaFrame(element), imageNode_(std::move(node))
{
}

CSImageFrame::~CSImageFrame()
{
    if (imageView_) imageView_->removeFromSuperview();
}

void CSImageFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (!imageNode_) return;
    // The style is tested before the guid, so a styled picture does not get the overlay view even
    // when its node has a guid.
    if (style_) {
        CSStyleContext styleContext(context);
        styleContext.delegate = this;
        styleContext.frame = rect;
        styleContext.contentFrame = rect;
        style_->draw(styleContext);
        // Covers a style chain that has no step drawing the content, which would otherwise leave
        // the picture out.
        if (!styleContext.didDrawContent) drawImage(context, rect);
        return;
    }
    if (!imageNode_->guid().empty()) {
        drawImageWithView(rect);
    } else {
        drawImage(context, rect);
    }
}

void CSImageFrame::drawImage(gfx::Context& context, const gfx::Rect& rect)
{
    context.save();
    context.clipToRect(rect);
    const gfx::Image& picture = pictureOf(*imageNode_);
    if (!picture.isNull()) UIImageAdditions::drawInRect(context, picture, rect, ui::ContentMode::ScaleAspectFit);
    // Drawn after the picture so that it lies on top. With a bottom edge at 100 and a line height
    // of 14, the caption starts at 81 and ends 5 points above the edge.
    if (imageNode_->size() != 0) {
        const std::string caption = captionForSize(imageNode_->size());
        const gfx::Font font = gfx::Font::systemFont(12);
        const double lineHeight = font.lineHeight();
        gfx::Text::drawInRect(context, caption, {rect.minX(), rect.maxY() - lineHeight - 5, rect.width(), lineHeight},
                              font, gfx::LineBreakMode::CharacterWrap, gfx::TextAlignment::Center);
    }
    context.restore();
}

std::string CSImageFrame::captionForSize(double size)
{
    // The floor keeps the format from rounding up: 1536 bytes are 1.5 and give 1, not 2. Sizes
    // under 1024 give 0.
    return fmt::format("{:.0f}{}", std::floor(size / 1024), richTextString("STR_Public_PressToDoneload"));
}

void CSImageFrame::drawImageWithView(const gfx::Rect& rect)
{
    // Without a label there is nowhere to place the view.
    ui::View* host = label() ? label()->textHostView() : nullptr;
    if (!host) return;
    if (!imageView_) {
        imageView_ = richTextPictureView();
        if (!imageView_) return;
        imageView_->setFrame({});
        imageView_->setBackgroundColor(gfx::Color::clearColor());
    }
    // Placed while the label draws: the renderer draws the subviews it finds after drawRect.
    if (imageView_->superview() != host) host->addSubview(imageView_);
    // The rectangle is in document coordinates and the view in the host's, so the text inset is
    // added at each draw.
    const gfx::EdgeInsets inset = label()->textContentInset();
    imageView_->setFrame({rect.origin.x + inset.left, rect.origin.y + inset.top, rect.width(), rect.height()});
    imageView_->setGuid(imageNode_->guid());
    imageView_->setProgress(imageNode_->progress());
    imageView_->setImage(pictureOf(*imageNode_));
}

// Uses the node unchecked; drawInRect has tested it before running the style.
bool CSImageFrame::drawLayerwithStyle(CSStyleContext& context, CSStyle& style)
{
    gfx::Context& g = context.context;
    g.save();
    if (context.shape) {
        g.beginPath();
        context.shape->addToPath(g, context.frame);
        // An empty path is not used as a clip, so the picture is then drawn without the shape.
        if (!g.isPathEmpty()) g.clip();
    }
    const gfx::Image& picture = pictureOf(*imageNode_);
    if (!picture.isNull()) {
        const auto* imageStyle = dynamic_cast<const CSImageStyle*>(&style);
        // Only CSImageStyle itself supplies a mode; a class derived from it, like any other style,
        // gets mode 1.
        const bool exact = imageStyle && typeid(style) == typeid(CSImageStyle);
        const int mode = exact ? imageStyle->contentMode() : 1;
        // The range is checked before the cast, so a mode of -1 or one past BottomRight becomes
        // ScaleToFill.
        const auto contentMode = mode >= 0 && mode <= static_cast<int>(ui::ContentMode::BottomRight)
                                     ? static_cast<ui::ContentMode>(mode)
                                     : ui::ContentMode::ScaleToFill;
        UIImageAdditions::drawInRect(g, picture, context.contentFrame, contentMode);
    }
    g.restore();
    return true;
}
