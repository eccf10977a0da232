/*
 * Runs the pull-to-refresh header as a small state machine driven by the table's scroll offset.
 * Scrolling switches between Normal and Pulling at the threshold, letting go beyond it tells the
 * delegate and enters Loading, and the owner's finished call returns to Normal. setState alone
 * changes the text, arrow and spinner, while the scroll methods handle the table's top inset.
 * Offsets are negative while the list is pulled down, so a pull of 100 points reads as -100. The
 * date line is kept apart from the state and is rewritten when a date is set or the clock changes.
 */
#include "app/Views/CSRefreshTableHeaderView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace {

constexpr double kRefreshArrowTurnSeconds = 0.18;
constexpr const char* kRefreshArrowImage = "refresh_arrow";

// The label starts with an empty frame; layoutSubviews sizes it to its text and centres it.
std::shared_ptr<ui::Label> refreshLabel(const gfx::Font& font, gfx::Color color)
{
    auto label = std::make_shared<ui::Label>(gfx::Rect{});
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setOpaque(false);
    label->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    return label;
}

}  // namespace

CSRefreshTableHeaderView::CSRefreshTableHeaderView(const gfx::Rect& frame) : ui::View(frame)
{
    setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    setBackgroundColor(gfx::Color::clearColor());
    setOpaque(false);
    lastUpdatedLabel_ = refreshLabel(gfx::Font::systemFont(12), gfx::Color::blackColor());
    addSubview(lastUpdatedLabel_);
    statusLabel_ = refreshLabel(gfx::Font::systemFont(14), gfx::Color::grayColor());
    addSubview(statusLabel_);
    // A free-standing layer cannot turn: the arrow is an image view turned by its transform.
    arrowImage_ = std::make_shared<ui::ImageView>(gfx::Rect{});
    arrowImage_->setContentMode(ui::ContentMode::ScaleAspectFit);
    arrowImage_->setImage(skinImage(kRefreshArrowImage));
    addSubview(arrowImage_);
    activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    addSubview(activityView_);
    // Comes after the subviews are made, since setState touches the status label, the arrow and
    // the spinner.
    setState(Normal);
    // Removed in the destructor; a change heard off the main thread is handled there, on a
    // header still alive then.
    const auto onMainIfAlive = [this](void (CSRefreshTableHeaderView::*handler)()) {
        return [this, handler](const ns::Notification&) {
            // Taken when a notification arrives and not while the observer is registered: during
            // construction no shared pointer owns the header yet.
            std::weak_ptr<ui::View> weak = sharedFromThis();
            dispatch::onMain([weak, handler] {
                // The cast holds because the weak pointer was taken from this very header.
                if (const auto view = weak.lock()) (static_cast<CSRefreshTableHeaderView&>(*view).*handler)();
            });
        };
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, onMainIfAlive(&CSRefreshTableHeaderView::significantTimeChange),
                       ui::Application::kSignificantTimeChangeNotification);
    center.addObserver(this, onMainIfAlive(&CSRefreshTableHeaderView::systemClockDidChange),
                       ui::Application::kSystemClockDidChangeNotification);
}

CSRefreshTableHeaderView::~CSRefreshTableHeaderView()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    delegate_ = nullptr;
}

// Applies the look of the new state while state_ still holds the old one, which the Normal case
// needs to see; the member is updated last.
void CSRefreshTableHeaderView::setState(unsigned state)
{
    switch (state) {
    case Pulling:
        statusLabel_->setText(stringWithKey("STR_RefreshPulling"));
        // Half a turn makes the arrow point the other way as a sign that letting go will refresh.
        ui::View::animate(kRefreshArrowTurnSeconds,
                          [this] { arrowImage_->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi)); });
        break;
    case Normal:
        // The turn back is animated when a pull is being undone; coming from Loading the arrow was
        // hidden, so there is nothing to turn.
        if (state_ == Pulling) {
            ui::View::animate(kRefreshArrowTurnSeconds, [this] { arrowImage_->setTransform(gfx::AffineTransform()); });
        }
        statusLabel_->setText(stringWithKey("STR_RefreshNormal"));
        activityView_->stopAnimating();
        ui::View::performWithoutAnimation([this] {
            arrowImage_->setHidden(false);
            arrowImage_->setTransform(gfx::AffineTransform());
        });
        break;
    case Loading:
        statusLabel_->setText(stringWithKey("STR_RefreshLoading"));
        activityView_->startAnimating();
        // The spinner has the same centre as the arrow, so the arrow has to make way for it.
        ui::View::performWithoutAnimation([this] { arrowImage_->setHidden(true); });
        break;
    default:
        break;
    }
    state_ = state;
    setNeedsLayout();
}

bool CSRefreshTableHeaderView::delegateIsLoading()
{
    // A header without a delegate counts as not loading, so the pull states still work.
    return delegate_ && delegate_->refreshTableHeaderDataSourceIsLoading(*this);
}

void CSRefreshTableHeaderView::animateTopInset(ui::ScrollView& scrollView, double top, double seconds)
{
    ui::View::animate(seconds, [&scrollView, top] { scrollView.setContentInset({top, 0, 0, 0}); });
}

void CSRefreshTableHeaderView::refreshScrollViewDidScroll(ui::ScrollView& scrollView)
{
    const double y = scrollView.contentOffset().y;
    if (state_ == Loading) {
        // While loading, the inset follows the offset between 0 and the threshold: an offset of
        // -150 gives 100, -40 gives 40, and 30 gives 0.
        scrollView.setContentInset({std::min(std::max(-y, 0.0), kLoadingEdgeInsertsTop), 0, 0, 0});
        return;
    }
    const bool loading = delegateIsLoading();
    // Both this test and the next are strict and lie on opposite sides of the threshold, so one
    // call cannot switch back and forth: -120 turns Normal into Pulling, -60 turns it back, and
    // exactly -100 changes nothing.
    if (state_ == Pulling && y > -kLoadingEdgeInsertsTop && y < 0 && !loading) {
        setState(Normal);
    }
    if (state_ == Normal && y < -kLoadingEdgeInsertsTop && !loading) setState(Pulling);
    // Outside Loading the table should have no top inset, so one left from an earlier load is
    // cleared on the next scroll.
    if (scrollView.contentInset().top != 0) scrollView.setContentInset({});
}

void CSRefreshTableHeaderView::refreshScrollViewDidEndDragging(ui::ScrollView& scrollView)
{
    // Asked before the trigger, because the owner may report a running load as soon as it has been
    // told to start one.
    const bool loading = delegateIsLoading();
    // The offset decides here, not state_. Letting go at exactly -100 does trigger, although
    // Pulling needs a little more.
    if (scrollView.contentOffset().y > -kLoadingEdgeInsertsTop || loading) return;
    if (delegate_) delegate_->refreshTableHeaderDidTriggerRefresh(*this);
    setState(Loading);
    animateTopInset(scrollView, kLoadingEdgeInsertsTop, 0.3);
}

// Takes the inset away, returns to Normal and then asks the delegate for a date; without a date
// the old line remains.
void CSRefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ui::ScrollView& scrollView)
{
    animateTopInset(scrollView, 0, 0.3);
    setState(Normal);
    if (delegate_) {
        if (auto date = delegate_->refreshTableHeaderDataSourceLastUpdated(*this)) setLastUpdatedDate(date);
    }
}

// Shows the loading state and opens the inset but does not call the delegate, so the caller has to
// start the load itself.
void CSRefreshTableHeaderView::refreshScrollView(ui::ScrollView& scrollView)
{
    setState(Loading);
    animateTopInset(scrollView, kLoadingEdgeInsertsTop, 0.2);
}

void CSRefreshTableHeaderView::setLastUpdatedDate(std::optional<ns::Date> date)
{
    lastUpdatedDate_ = date;
    refreshLabelWithDate(lastUpdatedDate_);
}

// Changes the text without storing the date; the next clock notification writes the line again
// from lastUpdatedDate_.
void CSRefreshTableHeaderView::refreshLabelWithDate(const std::optional<ns::Date>& date)
{
    lastUpdatedLabel_->setText(
        date ? fmt::format("{}{}", stringWithKey("STR_LastRefreshDate"), dateWithSecond(*date, false)) : std::string());
    setNeedsLayout();
}

void CSRefreshTableHeaderView::significantTimeChange() { refreshLabelWithDate(lastUpdatedDate_); }

void CSRefreshTableHeaderView::systemClockDidChange() { refreshLabelWithDate(lastUpdatedDate_); }

void CSRefreshTableHeaderView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const gfx::Rect b = bounds();
    // A header lower than the zone cannot hold the contents, so the subviews keep their earlier
    // frames.
    if (b.height() < kLoadingEdgeInsertsTop) return;
    // Everything is placed from the top of the bottom zone, the part a pull reveals first. In a
    // header 480 points high the zone starts at 380 and the status text at 420.
    const double zoneTop = b.height() - kLoadingEdgeInsertsTop;
    statusLabel_->sizeToFit();
    const gfx::Size status = statusLabel_->frame().size;
    statusLabel_->setFrame({(b.width() - status.width) / 2, zoneTop + 40, status.width, status.height});
    lastUpdatedLabel_->sizeToFit();
    const gfx::Size last = lastUpdatedLabel_->frame().size;
    lastUpdatedLabel_->setFrame({(b.width() - last.width) / 2, statusLabel_->frame().maxY(), last.width, last.height});
    const gfx::Size arrow = skinImage(kRefreshArrowImage).size();
    // The arrow stands left of the date line but no further right than 200. In a 768-point header
    // with a 150-point date line and an arrow 40 points high, 309 - 40 - 5 is 264, so 200 is used.
    const double x = std::min(lastUpdatedLabel_->frame().minX() - arrow.height - 5, 200.0);
    // Bounds and centre are set instead of the frame, since the arrow may be turned by its
    // transform at this moment.
    arrowImage_->setBounds({0, 0, arrow.width, arrow.height});
    arrowImage_->setCenter(
        {x + arrow.width / 2, zoneTop + (kLoadingEdgeInsertsTop - arrow.height) / 2 + arrow.height / 2});
    activityView_->setCenter(arrowImage_->center());
}
