/*
 * Shows a message bubble sized around its rich text, and supplies the picture and file-transfer
 * views that the rich-text frames place over a body. setText measures the markup first and then
 * sets the bubble's frame and the label's frame from the result. The two transfer views keep
 * progress as a fraction from 0 to 1; ImageView passes it to a child bar, while ProgressBar draws
 * it itself. installBubbleViewMakers hands the rich-text side functions that create these views on
 * demand.
 */
#include "app/Views/CSContentsView.h"

#include <algorithm>
#include <cmath>

#include "CSKits/CSProgressBar.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"

// --- CSContentsView

CSContentsView::CSContentsView(const gfx::Rect& frame) : ui::ImageView(frame)
{
    setUserInteractionEnabled(true);
    textLabel_ = std::make_shared<CSLabel>();
    textLabel_->setContentMode(ui::ContentMode::Left);
    textLabel_->setFont(gfx::Font::systemFont(kFontSize));
    textLabel_->setContentInset(kDefaultInsets);
    textLabel_->setBackgroundColor(gfx::Color::clearColor());
    addSubview(textLabel_);
    contentInsets_ = textLabel_->contentInset();
}

CSContentsView::~CSContentsView() = default;

const gfx::Font& CSContentsView::font() const { return textLabel_->font(); }

void CSContentsView::setFont(const gfx::Font& font) { textLabel_->setFont(font); }

// The layout width is the bubble's current width, which this method replaces at its end with the
// width of the text. A caller that reuses a bubble must set the full width again before the next
// call.
void CSContentsView::setText(std::string_view markup)
{
    std::shared_ptr<CSText> text = CSText::textFromXHTMLlineBreaksURLs(markup, true, false);
    double widest = 0;
    double textHeight = 0;
    // Font and width have to be set before measuring, as both decide where lines break. Without a
    // text the sizes stay 0 and the bubble shrinks to its insets or the picture's height.
    if (text) {
        text->setFont(textLabel_->font());
        text->setWidth(bounds().width());
        widest = text->maxLineWidth();
        textHeight = text->height();
    }
    textLabel_->setText(text);

    const gfx::Rect f = frame();
    // Example with the default insets and a text of 100 by 20: the bubble is 124 wide and 34 high.
    // With a picture 40 high it becomes 40 high, and the label, 34 high, goes to y = 20 - 17 = 3.
    const double width = widest + contentInsets_.left + contentInsets_.right;
    const double height = std::max(textHeight + contentInsets_.top + contentInsets_.bottom, image().size().height);
    setFrame({f.origin.x, f.origin.y, width, height});

    const gfx::EdgeInsets inset = textLabel_->contentInset();
    const double labelHeight = textHeight + inset.top + inset.bottom;
    textLabel_->setFrame({0, std::floor(height / 2 - labelHeight / 2), widest + inset.left + inset.right, labelHeight});
}

// The offered size is ignored: setText has already fixed the label's size.
gfx::Size CSContentsView::sizeThatFits(gfx::Size) const { return textLabel_->bounds().size; }

void CSContentsView::sizeToFit()
{
    ui::View::sizeToFit();
    gfx::Rect labelFrame = textLabel_->frame();
    // setText may have moved the label down to centre it in a taller bubble; in a bubble of the
    // label's own height that offset would push it over the bottom edge.
    labelFrame.origin.y = 0;
    textLabel_->setFrame(labelFrame);
}

void CSContentsView::setHighlighted(bool highlighted)
{
    ui::ImageView::setHighlighted(highlighted);
    textLabel_->setHighlighted(highlighted);
    textLabel_->setNeedsDisplay();
}

// --- ImageView

ImageView::ImageView(const gfx::Rect& frame)
{
    progress_ = std::make_shared<CSProgressBar>(gfx::Rect{0, 0, 0, 9});
    progress_->setMinValue(0);
    progress_->setMaxValue(1);
    progress_->setDisplayedWhenStopped(true);
    addSubview(progress_);
    // Comes after the bar is made, so that placeProgress() can position it; the bar's first height
    // of 9 is replaced by 6 there.
    setFrame(frame);
}

ImageView::~ImageView() = default;

void ImageView::setImage(const gfx::Image& image)
{
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setGuid(const std::string& guid)
{
    // Setting the same id again keeps the progress. For a new id fraction_ must go back to 0, or
    // setProgress would refuse the new transfer's smaller values.
    if (guid == guid_) return;
    guid_ = guid;
    fraction_ = 0;
    progress_->setProgress(0);
}

void ImageView::setProgress(double progress)
{
    // NaN is replaced first because std::clamp would let it through.
    const double fraction = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    // After 0.6 a late 0.4 is dropped.
    if (fraction < fraction_) return;
    fraction_ = fraction;
    progress_->setProgress(static_cast<float>(fraction));
    progress_->setNeedsDisplay();
}

void ImageView::setFrame(const gfx::Rect& frame)
{
    CSPictureOverlayView::setFrame(frame);
    placeProgress();
}

void ImageView::layoutSubviews()
{
    CSPictureOverlayView::layoutSubviews();
    placeProgress();
}

void ImageView::placeProgress()
{
    if (!progress_) return;
    const gfx::Size size = bounds().size;
    // In a picture of 200 by 100 the bar lies at (5, 80, 190, 6), which leaves 14 points free
    // below it.
    progress_->setFrame({5, size.height - 20, size.width - 10, 6});
}

void ImageView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    if (!image_.isNull()) image_.drawInRect(context, bounds());
}

// --- ProgressBar

ProgressBar::ProgressBar(const gfx::Rect& frame)
{
    setFrame(frame);
    setBackgroundColor(gfx::Color::clearColor());
}

void ProgressBar::setProgressBarBackground(const gfx::Image& image)
{
    background_ = image;
    setNeedsDisplay();
}

void ProgressBar::setLighterProgress(const gfx::Image& image)
{
    lighter_ = image;
    setNeedsDisplay();
}

void ProgressBar::setProgressValue(double value)
{
    // Unlike ImageView's bar, this one may go back to a smaller value.
    value_ = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
    setNeedsDisplay();
}

namespace {

// The picture stretched about its middle.
gfx::Image stretchedAboutMiddle(const gfx::Image& image)
{
    // Halves are cut to whole numbers: a picture of 21 by 9 gets caps of 10 and 4.
    const gfx::Size size = image.size();
    return image.stretchable(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
}

}  // namespace

void ProgressBar::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    // The order matters: old content is cleared, then the empty bar is drawn, then the filled one
    // over it. At 0.25 in a `rect` 200 wide the filled part is 50 wide; at 0 it is left out.
    context.clearRect(rect);
    if (!background_.isNull()) stretchedAboutMiddle(background_).drawInRect(context, rect);
    if (!lighter_.isNull() && value_ > 0) {
        stretchedAboutMiddle(lighter_).drawInRect(context,
                                                  {rect.origin.x, rect.origin.y, rect.width() * value_, rect.height()});
    }
}

CSRichTextViewMakers bubbleViewMakers()
{
    // Each call of a maker creates a new view, owned by whoever receives the pointer.
    return {.pictureView = [] { return std::make_shared<ImageView>(); },
            .progressBar = [] { return std::make_shared<ProgressBar>(); }};
}

void installBubbleViewMakers() { installRichTextViewMakers(bubbleViewMakers()); }
