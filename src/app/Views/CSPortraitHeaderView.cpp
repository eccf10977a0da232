/*
 * Builds the top of a contact card: a rounded photo, a transparent control over it, a spinner and
 * a few text labels. The photo itself is shown by an image view. The control paints nothing of its
 * own and calls back into the header, which adds the edit overlay when the card is the user's own.
 * Subviews come from getters that create, configure and add them on the first call, so the order
 * of first calls sets the stacking. A tap travels from the control to the header and on to the
 * weakly held delegate.
 */
#include "app/Views/CSPortraitHeaderView.h"

#include "app/Helpers/AppHelpers.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kPortraitCornerRadius = 5;

// Maps a grey level of 0 to 255 onto the 0 to 1 range of the colour: 100 becomes about 0.39 in all
// three channels.
gfx::Color portraitHeaderGrey(int level) { return gfx::Color::rgb(level / 255.0, level / 255.0, level / 255.0); }

}  // namespace

PortraitControl::PortraitControl(const gfx::Rect& frame) : ui::Control(frame) { setOpaque(false); }

void PortraitControl::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    // With no delegate the control stays blank, which is also its state once the header has gone.
    if (delegate_) delegate_->drawPortraitInRect(context, rect);
}

CSPortraitHeaderView::CSPortraitHeaderView(const gfx::Rect& frame) : ui::View(frame)
{
    // The photo first, so that the control lies over it.
    (void)portraitView();
    (void)portraitControl();
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    addSubview(indicator_);
}

CSPortraitHeaderView::~CSPortraitHeaderView()
{
    // The control is shared, so someone may still hold it after the header is destroyed; its raw
    // back pointer must not survive the header.
    if (portraitControl_) portraitControl_->setDelegate(nullptr);
}

void CSPortraitHeaderView::setIsMe(bool isMe)
{
    isMe_ = isMe;
    // The overlay depends on isMe_, so the control has to be drawn again; the photo view below it
    // is unaffected.
    portraitControl()->setNeedsDisplay();
}

const std::shared_ptr<ui::ImageView>& CSPortraitHeaderView::portraitView()
{
    if (!portraitView_) {
        portraitView_ = std::make_shared<ui::ImageView>(kPortraitFrame);
        // The corner radius matches the one on the control and the clip path in
        // drawPortraitInRect, so photo and overlay share one outline.
        portraitView_->layer().setCornerRadius(kPortraitCornerRadius);
        portraitView_->setClipsToBounds(true);
        portraitView_->setContentMode(ui::ContentMode::ScaleAspectFill);
        addSubview(portraitView_);
    }
    return portraitView_;
}

const std::shared_ptr<PortraitControl>& CSPortraitHeaderView::portraitControl()
{
    if (!portraitControl_) {
        portraitControl_ = std::make_shared<PortraitControl>(kPortraitFrame);
        portraitControl_->setBackgroundColor(gfx::Color::clearColor());
        portraitControl_->layer().setCornerRadius(kPortraitCornerRadius);
        portraitControl_->setClipsToBounds(true);
        // The header is its control's drawing delegate: drawRect comes back to drawPortraitInRect.
        portraitControl_->setDelegate(this);
        // The header outlives its control's registrations only while it holds the control.
        portraitControl_->addTarget(ui::ControlEventTouchUpInside,
                                    [this](ui::Control&, const ui::Event*) { touchedPortrait(); });
        addSubview(portraitControl_);
    }
    return portraitControl_;
}

const std::shared_ptr<ui::ImageView>& CSPortraitHeaderView::imageView()
{
    if (!imageView_) {
        imageView_ = std::make_shared<ui::ImageView>(gfx::Rect{320, 15, 90, 90});
        imageView_->layer().setCornerRadius(kPortraitCornerRadius);
        imageView_->setClipsToBounds(true);
        imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
        addSubview(imageView_);
    }
    return imageView_;
}

// Creates a label and adds it at once, so calling a label getter merely to read it already puts an
// empty label on the card.
std::shared_ptr<ui::Label> CSPortraitHeaderView::makeLabel(const gfx::Rect& frame, double fontSize, int grey)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setTextAlignment(gfx::TextAlignment::Left);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setFont(gfx::Font::boldSystemFont(fontSize));
    label->setTextColor(portraitHeaderGrey(grey));
    label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    addSubview(label);
    return label;
}

const std::shared_ptr<ui::Label>& CSPortraitHeaderView::nameLabel()
{
    if (!nameLabel_) nameLabel_ = makeLabel({125, 40, 300, 20}, 18, 9);
    return nameLabel_;
}

const std::shared_ptr<ui::Label>& CSPortraitHeaderView::genderLabel()
{
    if (!genderLabel_) genderLabel_ = makeLabel({225, 40, 300, 20}, 15, 100);
    return genderLabel_;
}

const std::shared_ptr<ui::Label>& CSPortraitHeaderView::accountLabel()
{
    if (!accountLabel_) accountLabel_ = makeLabel({125, 65, 300, 15}, 15, 100);
    return accountLabel_;
}

const std::shared_ptr<ui::Label>& CSPortraitHeaderView::titleLabel()
{
    if (!titleLabel_) titleLabel_ = makeLabel({125, 85, 300, 15}, 15, 100);
    return titleLabel_;
}

void CSPortraitHeaderView::setPortraitImage(const gfx::Image& image)
{
    // Stored first, because showPortrait compares the photo view against this member.
    portraitImage_ = image;
    showPortrait();
    portraitControl()->setNeedsDisplay();
}

void CSPortraitHeaderView::showPortrait()
{
    const auto& view = portraitView();
    // Compares the underlying surfaces, so the layout and draw passes that come through here do
    // not assign the same picture again.
    if (view->image().surface() != portraitImage_.surface()) view->setImage(portraitImage_);
}

void CSPortraitHeaderView::touchedPortrait()
{
    // The locked pointer keeps the delegate alive for the length of the call; if it has already
    // gone, the tap is dropped.
    if (const auto d = delegate()) d->touchedPortrait();
}

void CSPortraitHeaderView::layoutSubviews()
{
    ui::View::layoutSubviews();
    showPortrait();
    portraitControl()->setFrame(kPortraitFrame);
    // The line above has made sure the control exists, so the member is used directly. With the
    // frame at (20, 15) and 90 points a side, the spinner's centre is (65, 60).
    indicator_->setCenter(portraitControl_->center());
}

void CSPortraitHeaderView::drawPortraitInRect(gfx::Context& context, const gfx::Rect& rect)
{
    // Without a photo the edit overlay is left out as well, even on the user's own card.
    if (portraitImage_.isNull()) return;
    showPortrait();
    // The rounded clip must not leak into later drawing, so everything up to restore runs on a
    // saved state.
    context.save();
    context.beginPath();
    context.addRoundedRect(rect, kPortraitCornerRadius);
    context.clip();
    if (isMe_) {
        context.drawImage(skinImage("info_avatar_edit"), rect);
        // The caption sits in a strip as high as a 13-point line, 4 points above the bottom.
        const double stripHeight = gfx::Font::systemFont(13).lineHeight();
        // For a 90-point rectangle starting at 0 and a line height of, say, 16, the strip runs
        // from 70 to 86.
        const gfx::Rect strip{rect.minX(), rect.maxY() - 4 - stripHeight, rect.width(), stripHeight};
        context.setFillColor(gfx::Color::whiteColor());
        gfx::Text::drawInRect(context, stringWithKey("STR_InfoView_AvatarEdit"), strip, gfx::Font::systemFont(12),
                              gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    }
    context.restore();
}
