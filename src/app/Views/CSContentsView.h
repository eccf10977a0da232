#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

class CSLabel;
class CSProgressBar;
namespace gfx {
class Font;
}

// The inside of a message bubble: the bubble itself (CSContentsView) and the two views the
// rich-text frames place over a body's label, a picture with its transfer bar (ImageView) and a
// file's transfer bar (ProgressBar). The bubble cells find the latter two by the transfer id in
// `guid` and set their progress as the transfer goes on. Held by std::shared_ptr; main thread
// only.

// The bubble: a stretchable bubble picture (the pressed one when highlighted) with a rich-text
// label inside, sized to the laid-out text.
class CSContentsView : public ui::ImageView {
public:
    // The label's default insets, copied into contentInsets.
    static constexpr gfx::EdgeInsets kDefaultInsets{.top = 7, .left = 12, .bottom = 7, .right = 12};
    static constexpr double kFontSize = 17;

    explicit CSContentsView(const gfx::Rect& frame = {});
    ~CSContentsView() override;
    const char* className() const override { return "CSContentsView"; }

    // The room between the bubble's edge and the text, used to size the bubble.
    gfx::EdgeInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(const gfx::EdgeInsets& insets) { contentInsets_ = insets; }
    const std::shared_ptr<CSLabel>& textLabel() const { return textLabel_; }

    // Lays `markup` out at the view's current width (line breaks on, links off) in the label's
    // font, then sizes the bubble around the text: as wide as the widest line plus the left and
    // right insets, as high as the text plus the top and bottom insets or the bubble picture,
    // whichever is higher; the label is centred vertically in it.
    void setText(std::string_view markup);
    // Always null: the bubble does not give its markup back.
    std::nullptr_t text() const { return nullptr; }
    const gfx::Font& font() const;
    void setFont(const gfx::Font& font);

    // The superclass's sizing, then exactly the label's size, the label at the top.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void sizeToFit();
    // Shows the pressed bubble and the label's highlighted text colour.
    void setHighlighted(bool highlighted);

private:
    std::shared_ptr<CSLabel> textLabel_;
    gfx::EdgeInsets contentInsets_ = kDefaultInsets;
};

// A picture in a message body with a thin transfer bar along its bottom.
class ImageView : public CSPictureOverlayView {
public:
    explicit ImageView(const gfx::Rect& frame = {});
    ~ImageView() override;
    const char* className() const override { return "ImageView"; }

    const std::string& guid() const { return guid_; }
    // Another transfer starts the bar again from 0.
    void setGuid(const std::string& guid) override;
    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image) override;
    const std::shared_ptr<CSProgressBar>& progress() const { return progress_; }
    // The bar's fraction, kept within 0 to 1. For the same transfer the bar never goes back:
    // the label redraws the picture with the progress of its last layout, which is older than
    // what the cell has set since.
    void setProgress(double progress) override;

    // Both keep the bar at (5, height - 20, width - 10, 6).
    void setFrame(const gfx::Rect& frame) override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void placeProgress();

    std::string guid_;
    gfx::Image image_;
    std::shared_ptr<CSProgressBar> progress_;
    double fraction_ = 0;
};

// A file's transfer bar: the empty bar picture with the filled picture over the done part,
// both stretched about their middles.
class ProgressBar : public CSProgressOverlayView {
public:
    explicit ProgressBar(const gfx::Rect& frame = {});
    const char* className() const override { return "ProgressBar"; }

    const std::string& guid() const { return guid_; }
    void setGuid(const std::string& guid) override { guid_ = guid; }
    const gfx::Image& progressBarBackground() const { return background_; }
    void setProgressBarBackground(const gfx::Image& image) override;
    const gfx::Image& lighterProgress() const { return lighter_; }
    void setLighterProgress(const gfx::Image& image) override;
    double progressValue() const { return value_; }
    // Kept within 0 to 1; redraws.
    void setProgressValue(double value) override;
    // Stored only; the drawing uses 0 to 1.
    double minValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value) { maxValue_ = value; }

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    std::string guid_;
    gfx::Image background_;
    gfx::Image lighter_;
    double value_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
};

struct CSRichTextViewMakers;
// The makers of these views for the rich-text frames.
CSRichTextViewMakers bubbleViewMakers();
// Makes the rich-text frames place these views over message bodies (start-up, once).
void installBubbleViewMakers();
