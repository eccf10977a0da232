/*
 * Builds and lays out a panel that shows either a picture with two texts or a spinner with a
 * loading text. The constructor creates the five subviews through the lazy accessors and adds
 * them; the factories then fill in the picture and texts. setLoadType switches which group is
 * hidden, while layoutSubviews places both groups on each pass, so a switch needs no separate
 * geometry. A panel made directly through the constructor has both groups showing until
 * setLoadType is called.
 */
#include "app/Views/PromptPanel.h"

#include "app/Helpers/AppHelpers.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kPromptImageWidth = 100;
constexpr double kPromptImageHeight = 80;
constexpr double kPromptDetailWidth = 190;
constexpr double kPromptSpinnerGap = 6;

std::shared_ptr<ui::Label> promptLabel(const gfx::Font& font)
{
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setOpaque(false);
    return label;
}

}  // namespace

std::shared_ptr<PromptPanel> PromptPanel::promptWithImagetextdetail(const gfx::Image& image, const std::string& text,
                                                                    const std::string& detail)
{
    auto panel =
        std::make_shared<PromptPanel>(gfx::Rect{0, 0, ui::Screen::mainScreen().bounds().width(), kPromptPanelHeight});
    panel->imageView()->setImage(image);
    panel->textLabel()->setText(text);
    panel->detailLabel()->setText(detail);
    panel->setLoadType(0);
    return panel;
}

std::shared_ptr<PromptPanel> PromptPanel::promptWithImagetextdetailinView(const gfx::Image& image,
                                                                          const std::string& text,
                                                                          const std::string& detail, ui::View& view)
{
    // The screen-wide frame from the other factory is replaced by one as wide as the view, whose
    // subviews are left untouched.
    auto panel = promptWithImagetextdetail(image, text, detail);
    panel->setFrame({0, 0, view.bounds().width(), kPromptPanelHeight});
    return panel;
}

PromptPanel::PromptPanel(const gfx::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(gfx::Color::clearColor());
    setOpaque(false);
    // The accessors create their views without adding them, so they join the panel here.
    addSubview(imageView());
    addSubview(textLabel());
    addSubview(detailLabel());
    addSubview(activityView());
    addSubview(loadLabel());
}

const std::shared_ptr<ui::ImageView>& PromptPanel::imageView()
{
    if (!imageView_) imageView_ = std::make_shared<ui::ImageView>(gfx::Rect{});
    return imageView_;
}

const std::shared_ptr<ui::Label>& PromptPanel::textLabel()
{
    if (!textLabel_) {
        textLabel_ = promptLabel(gfx::Font::systemFont(17));
        textLabel_->setTextColor(gfx::Color::rgb(148 / 255.0, 148 / 255.0, 148 / 255.0));
        textLabel_->setTextAlignment(gfx::TextAlignment::Center);
    }
    return textLabel_;
}

const std::shared_ptr<ui::Label>& PromptPanel::detailLabel()
{
    if (!detailLabel_) {
        detailLabel_ = promptLabel(gfx::Font::systemFont(13));
        detailLabel_->setTextColor(gfx::Color::fromHex(0xCCCBCB));
        detailLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        detailLabel_->setNumberOfLines(0);
        detailLabel_->setTextAlignment(gfx::TextAlignment::Center);
    }
    return detailLabel_;
}

const std::shared_ptr<ui::ActivityIndicatorView>& PromptPanel::activityView()
{
    if (!activityView_) {
        activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        // Stopping the spinner is also what hides it, which is why setLoadType makes no setHidden
        // call for it.
        activityView_->setHidesWhenStopped(true);
        activityView_->startAnimating();
    }
    return activityView_;
}

const std::shared_ptr<ui::Label>& PromptPanel::loadLabel()
{
    if (!loadLabel_) loadLabel_ = promptLabel(gfx::Font::systemFont(12));
    return loadLabel_;
}

void PromptPanel::setLoadType(std::uint8_t type)
{
    loadType_ = type;
    // Only 1 means loading; the 2 from doneLoadingData brings the prompt back just as 0 does.
    const bool loading = type == 1;
    imageView()->setHidden(loading);
    textLabel()->setHidden(loading);
    detailLabel()->setHidden(loading);
    if (loading) {
        activityView()->startAnimating();
    } else {
        activityView()->stopAnimating();
    }
    loadLabel()->setHidden(!loading);
    setNeedsLayout();
}

void PromptPanel::forceToLayoutSubviews()
{
    // The accessors hand out the labels themselves, so a text set through them bypasses this
    // class. Calling this afterwards gives frames that fit the new text before it returns.
    layoutSubviews();
    setNeedsLayout();
}

void PromptPanel::layoutSubviews()
{
    ui::View::layoutSubviews();
    const gfx::Rect b = bounds();
    const double mainLine = textLabel()->font().lineHeight();
    // The block's height decides where the picture starts, and the texts hang below it. In a panel
    // 200 high with a main line of 20 and a detail of 16, content is 100 + 34 + 29 = 163, so the
    // picture starts at 18.5, the main text at 112.5 and the detail at 145.5.
    double content = 100;
    if (!textLabel()->text().empty()) content += mainLine + 14;
    double detailHeight = detailLabel()->font().lineHeight();
    if (!detailLabel()->text().empty()) {
        // Measured at the width the label's frame gets below, so that the lines wrap alike in
        // both.
        detailHeight = gfx::Text::sizeOf(detailLabel()->text(), detailLabel()->font(), {kPromptDetailWidth, 0},
                                         gfx::LineBreakMode::WordWrap)
                           .height;
        content += detailHeight + 13;
    }
    imageView()->setFrame(
        {(b.width() - kPromptImageWidth) / 2, (b.height() - content) / 2, kPromptImageWidth, kPromptImageHeight});
    textLabel()->setFrame({0, imageView()->frame().maxY() + 14, b.width(), mainLine});
    detailLabel()->setFrame(
        {(b.width() - kPromptDetailWidth) / 2, textLabel()->frame().maxY() + 13, kPromptDetailWidth, detailHeight});
    // Filled in before sizeToFit, because the label's width enters the centring; a text the owner
    // has already set is kept.
    if (loadLabel()->text().empty()) loadLabel()->setText(stringWithKey("STR_PUBLIC_LODING"));
    loadLabel()->sizeToFit();
    const gfx::Size spinner = activityView()->frame().size;
    const gfx::Size load = loadLabel()->frame().size;
    // Spinner, gap and text are centred as one row: at width 320 with a spinner of 20 and a text
    // of 60, x is 117 and the text starts at 143.
    const double x = (b.width() - (spinner.width + kPromptSpinnerGap + load.width)) / 2;
    activityView()->setFrame({x, (b.height() - spinner.height) / 2, spinner.width, spinner.height});
    loadLabel()->setFrame(
        {activityView()->frame().maxX() + kPromptSpinnerGap, (b.height() - load.height) / 2, load.width, load.height});
}
