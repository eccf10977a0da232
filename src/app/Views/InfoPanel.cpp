/*
 * Shows a banner at the top of a view, slides it in and out with push transitions, and announces
 * when it has gone. The show functions funnel into one that builds the panel, places its label,
 * adds it to the view and starts the hide timer if asked. The timer, a button press and a touch
 * the delegate accepts all end in hidePanel, whose transition leads to animationDidStop, where the
 * panel leaves its view. Scheduling and hiding call sharedFromThis, so a shared pointer must
 * already own the panel.
 */
#include "app/Views/InfoPanel.h"

#include <cmath>

#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kInfoPanelSlideSeconds = 0.25;
constexpr double kInfoPanelDarkHeight = 30;
constexpr double kInfoPanelLightHeight = 33;
constexpr double kInfoPanelDefaultHide = 3.0;

}  // namespace

// ---------------------------------------------------------------- InfoTitleLabel

InfoTitleLabel::InfoTitleLabel() : InfoTitleLabel(gfx::Rect{}) {}

InfoTitleLabel::InfoTitleLabel(const gfx::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(gfx::Color::clearColor());
    setOpaque(false);
}

// Keeps a private copy, so setting the label's font on it leaves the caller's text alone. The
// pointer test compares against that copy: passing the same caller's string again copies it
// afresh, which picks up edits made to it meanwhile. Null clears the label.
void InfoTitleLabel::setAttributedText(const std::shared_ptr<gfx::AttributedString>& text)
{
    if (text != text_) {
        text_ = text ? std::make_shared<gfx::AttributedString>(*text) : nullptr;
        if (text_) text_->setFont(font());
    }
    setNeedsDisplay();
}

void InfoTitleLabel::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (!text_) return;
    const gfx::Size size = text_->suggestedSize(rect.size);
    // Centres the text by size alone: in a 300 x 17 rect, text of 120 x 15 lands at (90, 1).
    // integral() then moves the result to whole points.
    const gfx::Rect place =
        gfx::Rect{(rect.width() - size.width) / 2, (rect.height() - size.height) / 2, size.width, size.height}
            .integral();
    text_->drawInRect(context, place);
}

// ---------------------------------------------------------------- InfoPanel

std::shared_ptr<InfoPanel> InfoPanel::showPanelInViewtypetitlebuttonTitle(ui::View& view, int type,
                                                                          const std::string& title,
                                                                          const std::optional<std::string>& buttonTitle)
{
    // With a button title the delay is -1, which starts no timer, so the banner stays until
    // something hides it; without one it hides after 3 seconds.
    return showPanelInViewtypetitlebuttonTitlehideAfter(view, type, title, buttonTitle,
                                                        buttonTitle ? -1 : kInfoPanelDefaultHide);
}

std::shared_ptr<InfoPanel>
InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(ui::View& view, int type, const std::string& title,
                                                        const std::optional<std::string>& buttonTitle, double hideAfter)
{
    // The text colour has to match the background initCommon picks for the same type: white over
    // the skin image for 0, black over white for any other value.
    const gfx::AttributedString text(title, type == 0 ? gfx::Color::whiteColor() : gfx::Color::blackColor());
    return showPanelInViewtypeattributedTitlebuttonTitlehideAfter(view, type, text, buttonTitle, hideAfter);
}

std::shared_ptr<InfoPanel> InfoPanel::showPanelInViewtypeattributedTitlebuttonTitlehideAfter(
    ui::View& view, int type, const gfx::AttributedString& title, const std::optional<std::string>&, double hideAfter)
{
    const double h = type == 0 ? kInfoPanelDarkHeight : kInfoPanelLightHeight;
    const double viewWidth = view.bounds().width();
    // Type 0 floats 2 points in from the edges, other types span the view: in a view 320 wide, (2,
    // 2, 316, 30) against (0, 0, 320, 33).
    const gfx::Rect frame = type == 0 ? gfx::Rect{2, 2, viewWidth - 4, h} : gfx::Rect{0, 0, viewWidth, h};
    auto panel = infoPanelWithTypeframe(type, frame);
    const auto& label = panel->titleLabel();
    label->setAttributedText(std::make_shared<gfx::AttributedString>(title));
    panel->setButton(nullptr);
    const double lineHeight = label->font().lineHeight();
    // One line high and centred, rounded down to a whole point: with a line height of 17, y is 6
    // in the 30-point banner and 8 in the 33-point one.
    label->setFrame({0, std::floor(h / 2 - lineHeight / 2), frame.width(), lineHeight});
    view.addSubview(panel);
    // Zero and negative delays both mean no automatic hide.
    if (hideAfter > 0) panel->scheduleHide(hideAfter);
    return panel;
}

std::shared_ptr<InfoPanel> InfoPanel::infoPanelWithTypeframe(int type, const gfx::Rect& frame)
{
    auto panel = std::make_shared<InfoPanel>(frame, type);
    panel->layer().addPushTransition(ui::TransitionEdge::Bottom, kInfoPanelSlideSeconds, ui::AnimationCurve::EaseInOut);
    return panel;
}

// type_ must be set before initCommon runs, since it chooses the background.
InfoPanel::InfoPanel(const gfx::Rect& frame, int type) : ui::View(frame), type_(type) { initCommon(); }

InfoPanel::~InfoPanel()
{
    if (hideTimer_) hideTimer_->invalidate();
}

void InfoPanel::initCommon()
{
    setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    if (type_ == 0) {
        setBackgroundColor(gfx::Color::clearColor());
        setOpaque(false);
        backgroundGradient_ = std::make_shared<ui::ImageView>(bounds());
        backgroundGradient_->setImage(skinImage("alert_header_view_bg.png").stretchable(15, 15));
        backgroundGradient_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        insertSubview(backgroundGradient_, 0);
    } else {
        setBackgroundColor(gfx::Color::whiteColor());
        // One device pixel in points, for example 0.5 at scale 2, so the line sits at y 32.5 in a
        // 33-point banner.
        const double hair = 1 / ui::Screen::mainScreen().scale();
        line_ = std::make_shared<ui::Layer>();
        line_->setBackgroundColor(KVLightGrayColor());
        line_->setFrame({0, bounds().height() - hair, bounds().width(), hair});
        layer().addSublayer(line_);
    }
    // The first titleLabel() call creates and adds the label; bringing it forward keeps the text
    // above the background image.
    bringSubviewToFront(titleLabel().get());
}

void InfoPanel::layoutSubviews()
{
    // The hairline follows the banner's width, as the banner follows its view's.
    if (line_) {
        // The thickness is read back from the line itself, so only its position and width change
        // here.
        const double hair = line_->frame().height();
        line_->setFrame({0, bounds().height() - hair, bounds().width(), hair});
    }
}

const std::shared_ptr<InfoTitleLabel>& InfoPanel::titleLabel()
{
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<InfoTitleLabel>();
        titleLabel_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

// A new delay replaces a pending one, so at most one timer is live per banner.
void InfoPanel::scheduleHide(double seconds)
{
    cancelScheduledHide();
    // The timer holds the banner weakly: a banner its view let go of is not hidden.
    std::weak_ptr<InfoPanel> weak = std::static_pointer_cast<InfoPanel>(sharedFromThis());
    hideTimer_ = dispatch::Timer::make(seconds, false, [weak](dispatch::Timer&) {
        if (const auto panel = weak.lock()) panel->hidePanel();
    });
    dispatch::RunLoop::main()->addTimer(hideTimer_);
}

void InfoPanel::cancelScheduledHide()
{
    // The run loop was given the timer too, so dropping this pointer alone need not stop it; it is
    // invalidated first.
    if (hideTimer_) hideTimer_->invalidate();
    hideTimer_.reset();
}

bool InfoPanel::hideScheduled() const { return hideTimer_ && hideTimer_->isValid(); }

void InfoPanel::hidePanel()
{
    const auto keep = sharedFromThis();  // the stop may take the banner from its view
    // Hiding by touch or button must not be followed by the timer starting a second slide.
    cancelScheduledHide();
    std::weak_ptr<InfoPanel> weak = std::static_pointer_cast<InfoPanel>(keep);
    const gfx::Rect f = frame();
    // The frame moves to just above the view's top edge, for example y -30 for a 30-point banner,
    // and stays there until the transition's end removes the panel.
    setFrame({0, -f.height(), f.width(), f.height()});
    layer().addPushTransition(ui::TransitionEdge::Top, kInfoPanelSlideSeconds, ui::AnimationCurve::EaseInOut,
                              [weak](bool) {
                                  if (const auto panel = weak.lock()) panel->animationDidStop();
                              });
}

void InfoPanel::animationDidStop()
{
    // Two hides can overlap, such as a touch during the slide out, and each may report a stop; the
    // flag lets only the first remove the panel and post.
    if (gone_) return;
    gone_ = true;
    // Leaving the view may drop the last other reference, and the notification still needs the
    // panel as its object.
    const auto keep = sharedFromThis();
    removeFromSuperview();
    ns::NotificationCenter::defaultCenter().postNotificationName(kInfoPanelDidDisappear, keep);
}

void InfoPanel::buttonPressed(ui::Button* sender)
{
    hidePanel();
    if (delegate_) delegate_->infoPanelbuttonPressed(*this, sender);
}

void InfoPanel::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    // Without a delegate, or when it declines, the touch takes the normal view handling and the
    // banner stays.
    if (delegate_ && delegate_->infoPanelShoudCatchTouchs()) {
        hidePanel();
        return;
    }
    ui::View::touchesBegan(touches, event);
}
