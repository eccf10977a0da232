// The layout's media operations: pictures, voice clips, locations and files. Each sizes its
// node, decides whether it still fits on the current line, adds one frame (a voice clip adds
// none) and advances the line.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSLocationFrame.h"
#include "app/Views/CSLabel/Text/Layout/CSLayout.h"
#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "platform/graphics/Text.h"

namespace {

// Pictures are shown at most this wide, or (when at least kTallRatio times as high as wide)
// this high.
constexpr double kMaxPictureWidth = 192;
constexpr double kMaxPictureHeight = 288;
constexpr double kTallRatio = 1.5;

// A received voice clip of unknown width is tested this wide; otherwise points per second of
// the clip (the double nearest 38/15) plus a fixed part; a width of 0 becomes kMinAudioWidth.
constexpr double kReceivedAudioWidth = 42;
constexpr double kAudioPointsPerSecond = 2.533333333333333;
constexpr double kAudioBaseWidth = 15;
constexpr double kMinAudioWidth = 25;

constexpr double kLocationHeight = 50;
constexpr double kLocationTextInset = 53;  // the icon column (48) and 5 on the right
constexpr double kFileWidth = 198;
constexpr double kFileHeight = 40;

}  // namespace

CSLayout::MediaBox CSLayout::mediaBoxFor(const CSElement& node)
{
    MediaBox media;
    if (node.className().empty()) return media;
    media.style = CSStyleSheet::globalStyleSheet()->styleWithSelector(node.className());
    media.box = media.style ? media.style->firstStyleOfClass<CSBoxStyle>() : nullptr;
    if (media.box) {
        media.position = media.box->position();
        const gfx::EdgeInsets margin = media.box->margin();
        media.marginLeft = margin.left;
        media.marginTop = margin.top;
        media.marginRight = margin.right;
        media.marginBottom = margin.bottom;
    }
    return media;
}

gfx::Size CSLayout::startMargins(const MediaBox& media, gfx::Size size)
{
    if (media.takesMargins()) {
        x_ += media.marginLeft;
        size.width += media.marginLeft + media.marginRight;
        size.height += media.marginTop + media.marginBottom;
    }
    if (media.placedInFlow()) wrapTest(size.width);
    return size;
}

void CSLayout::wrapTest(double outerWidth)
{
    if (lineWidth_ + outerWidth <= width_) return;
    if (lineWidth_ == 0) {
        // A line of its own, as wide as the item needs; the wider width stays in force.
        width_ = outerWidth;
    } else {
        breakLine();
    }
}

void CSLayout::placeMedia(const std::shared_ptr<CSFrame>& frame, const MediaBox& media, double frameWidth,
                          double frameHeight, double outerWidth, double outerHeight)
{
    switch (media.placedInFlow() ? 0 : media.position) {
    case 1:
        addAbsoluteFramewidthheight(frame, frameWidth, frameHeight);
        offsetFramebyX(*frame, media.marginLeft);
        offsetFrameby(*frame, media.marginTop);
        break;
    case 2:
        addContentFramewidthheight(frame, frameWidth, frameHeight);
        offsetFramebyX(*frame, floatLeftWidth_);
        floatLeftWidth_ += outerWidth;
        floatHeight_ = std::max(floatHeight_, height_ + outerHeight);
        minX_ += outerWidth;
        width_ -= outerWidth;
        break;
    case 3:
        addContentFramewidthheight(frame, frameWidth, frameHeight);
        offsetFramebyX(*frame, width_ - (outerWidth + floatRightWidth_));
        floatRightWidth_ += outerWidth;
        floatHeight_ = std::max(floatHeight_, height_ + outerHeight);
        x_ -= outerWidth;
        width_ -= outerWidth;
        break;
    default:
        addContentFramewidthheight(frame, frameWidth, frameHeight);
        expandLineWidth(outerWidth);
        inflateLineHeight(outerHeight);
        break;
    }
    if (media.takesMargins()) {
        offsetFrameby(*frame, media.marginTop);
        x_ += media.marginRight;
    }
}

void CSLayout::layoutImagecontainer(const std::shared_ptr<CSImageNode>& node, const std::shared_ptr<CSElement>& container)
{
    if (!node->hasImage() && !node->URL().empty()) {
        if (!invalidImages_) invalidImages_ = std::make_shared<std::vector<std::weak_ptr<CSImageNode>>>();
        invalidImages_->push_back(node);
    }
    const gfx::Size picture = node->hasImage() ? node->imageSize() : gfx::Size{};
    double width = node->width() != 0 ? node->width() : picture.width;
    double height = node->height() != 0 ? node->height() : picture.height;
    // A picture without a width or a height keeps its size: there is no ratio to scale by.
    if (width > 0 && height > 0) {
        const double ratio = height / width;
        if (ratio >= kTallRatio && height > kMaxPictureHeight) {
            width *= kMaxPictureHeight / height;
            height = kMaxPictureHeight;
        } else if (ratio < kTallRatio && width > kMaxPictureWidth) {
            height *= kMaxPictureWidth / width;
            width = kMaxPictureWidth;
        }
    }
    // The next layout of the node starts from the scaled size.
    node->setWidth(width);
    node->setHeight(height);

    const MediaBox media = mediaBoxFor(*node);
    const gfx::Size outer = startMargins(media, {width, height});
    auto frame = CSImageFrame::initWithElementnode(container, node);
    frame->setStyle(media.style);
    placeMedia(frame, media, width, height, outer.width, outer.height);
}

void CSLayout::layoutAudiocontainer(const std::shared_ptr<CSAudioNode>& node, const std::shared_ptr<CSElement>&)
{
    double width = kReceivedAudioWidth;
    if (node->width() != 0 || !node->isRecv()) {
        // Rounded to a float as the clip's width always was; a length beyond a float's range
        // (from a hostile body) keeps its double instead of overflowing the conversion.
        const double exact = node->lenght() * kAudioPointsPerSecond + kAudioBaseWidth;
        const double clip = std::abs(exact) <= FLT_MAX ? static_cast<double>(static_cast<float>(exact)) : exact;
        width = clip + node->width();
    }
    if (width == 0) width = kMinAudioWidth;
    // The only effect on the layout: the margin start and, in the flow, the wrap test.
    (void)startMargins(mediaBoxFor(*node), {width, 0});
}

void CSLayout::layoutLocationcontainer(const std::shared_ptr<CSLocationNode>& node,
                                       const std::shared_ptr<CSElement>& container)
{
    const MediaBox media = mediaBoxFor(*node);
    const gfx::Size base = startMargins(media, {width_, kLocationHeight});
    const double baseWidth = base.width, baseHeight = base.height;
    auto frame = CSLocationFrame::initWithElementnode(container, node);

    if (media.placedInFlow()) {
        const gfx::Font addressFont = gfx::Font::systemFont(13);
        const double lh = addressFont.lineHeight();
        gfx::Size measured;
        if (!node->formatLocation().empty()) {
            measured = gfx::Text::sizeOf(node->formatLocation(), addressFont,
                                         {baseWidth - kLocationTextInset, 3 * lh}, gfx::LineBreakMode::WordWrap);
        }
        double height = baseHeight;
        const double measuredHeight = measured.height + 0.00001;
        if (measuredHeight > 2.5 * lh) {
            height += 2 * lh;
        } else if (measuredHeight > 1.5 * lh) {
            height += lh;
        }
        inflateLineHeight(height);
        const double frameWidth = std::min(width_, measured.width + kLocationTextInset);
        addContentFramewidthheight(frame, frameWidth, height);
        expandLineWidth(frameWidth);
        if (media.takesMargins()) {
            offsetFrameby(*frame, media.marginTop);
            x_ += media.marginRight;
        }
        return;
    }
    if (media.position == 1) {
        placeMedia(frame, media, width_, kLocationHeight, width_, kLocationHeight);
    } else {
        placeMedia(frame, media, baseWidth, baseHeight, baseWidth, baseHeight);
    }
}

void CSLayout::layoutFilecontainer(const std::shared_ptr<CSFileNode>& node, const std::shared_ptr<CSElement>& container)
{
    const MediaBox media = mediaBoxFor(*node);
    const gfx::Size size = startMargins(media, {kFileWidth, kFileHeight});
    auto frame = CSFileFrame::initWithElementnode(container, node);
    placeMedia(frame, media, size.width, size.height, size.width, size.height);
}
