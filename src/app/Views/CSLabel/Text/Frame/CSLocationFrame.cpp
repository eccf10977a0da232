/*
 * Paints a location bubble straight into the context, with no overlay view. The icon and the
 * text's left edge are fixed, the text width follows the rectangle, and the address is placed from
 * the title's line height. Each part is left out on its own when its image, key or text is
 * missing, without moving the others.
 */
#include "app/Views/CSLabel/Text/Frame/CSLocationFrame.h"

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"

namespace {

// The icon, and the text column beside it (icon max x 42 + 6; 5 points kept on the right).
constexpr gfx::Rect kLocationIconRect{6, 7, 36, 36};
constexpr double kTextX = 48;
constexpr double kTextInset = 53;
constexpr double kTitleY = 4;

}  // namespace

std::shared_ptr<CSLocationFrame> CSLocationFrame::initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                                      std::shared_ptr<CSLocationNode> node)
{
    return std::shared_ptr<CSLocationFrame>(new CSLocationFrame(element, std::move(node)));
}

CSLocationFrame::CSLocationFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSLocationNode> node)
    : CSMediaFrame(element), locationNode_(std::move(node))
{
}

// Types other than 1 and 2 give an empty key, which drawInRect takes as no title.
std::string_view CSLocationFrame::titleKeyForType(int type)
{
    switch (type) {
    case 1: return "STR_PUBLIC_MyLocation";
    case 2: return "STR_PUBLIC_SelectedLocation";
    default: return {};
    }
}

void CSLocationFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (!locationNode_) return;
    if (const gfx::Image icon = gfx::Image::named("Resource/Skins/location"); !icon.isNull()) {
        context.drawImage(icon, kLocationIconRect);
    }
    // For a width of 200 this is 147, so the text runs from 48 to 195 and keeps 5 points free.
    const double textWidth = rect.width() - kTextInset;
    const gfx::Font titleFont = gfx::Font::systemFont(15);
    // Computed even when no title is drawn, because the address is placed below it. With a line
    // height of 18 the title ends at 22 and the address starts at 28.
    const gfx::Rect titleRect{kTextX, kTitleY, textWidth, titleFont.lineHeight()};
    if (const std::string_view key = titleKeyForType(locationNode_->type()); !key.empty()) {
        gfx::Text::drawInRect(context, richTextString(key), titleRect, titleFont);
    }
    if (!locationNode_->formatLocation().empty()) {
        const gfx::Font addressFont = gfx::Font::systemFont(13);
        gfx::Text::drawInRect(context, locationNode_->formatLocation(),
                              {kTextX, titleRect.maxY() + 6, textWidth, 3 * addressFont.lineHeight()}, addressFont,
                              gfx::LineBreakMode::TailTruncation);
    }
}
