#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class ScrollView;
}  // namespace ui

class CSRefreshTableHeaderView;

// The owner of a refresh header.
class CSRefreshTableHeaderDelegate {
public:
    virtual ~CSRefreshTableHeaderDelegate() = default;
    // The user let go past the threshold: start loading.
    virtual void refreshTableHeaderDidTriggerRefresh(CSRefreshTableHeaderView& header) = 0;
    // Whether a load runs now.
    virtual bool refreshTableHeaderDataSourceIsLoading(CSRefreshTableHeaderView& header) = 0;
    // The date of the load that just finished (a local-shifted date, as the lists keep them);
    // none leaves the last-refresh line as it is.
    virtual std::optional<ns::Date> refreshTableHeaderDataSourceLastUpdated(CSRefreshTableHeaderView&)
    {
        return std::nullopt;
    }
};

// The pull-to-refresh header that lies above a table's content: an arrow with a pull or release
// text while the list is dragged down, a spinner with a loading text once let go far enough, and
// the list kept pushed down by kLoadingEdgeInsertsTop until the owner reports the load finished.
// Its owner, the table's scroll delegate, forwards the scroll and end-of-drag events. The
// last-refresh line follows the clock (midnight, zone and clock changes). Main thread only.
class CSRefreshTableHeaderView : public ui::View {
public:
    enum State : unsigned { Pulling = 0, Normal = 1, Loading = 2 };
    // The zone at the header's bottom holding its contents, the pull that triggers a refresh and
    // the top inset kept while loading.
    static constexpr double kLoadingEdgeInsertsTop = 100;

    explicit CSRefreshTableHeaderView(const gfx::Rect& frame);
    ~CSRefreshTableHeaderView() override;
    const char* className() const override { return "CSRefreshTableHeaderView"; }

    unsigned state() const { return state_; }
    void setState(unsigned state);
    void refreshScrollViewDidScroll(ui::ScrollView& scrollView);
    void refreshScrollViewDidEndDragging(ui::ScrollView& scrollView);
    void refreshScrollViewDataSourceDidFinishedLoading(ui::ScrollView& scrollView);
    // Starts loading without a drag.
    void refreshScrollView(ui::ScrollView& scrollView);

    const std::optional<ns::Date>& lastUpdatedDate() const { return lastUpdatedDate_; }
    // Stores the date and rewrites the last-refresh line.
    void setLastUpdatedDate(std::optional<ns::Date> date);
    void refreshLabelWithDate(const std::optional<ns::Date>& date);
    void significantTimeChange();
    void systemClockDidChange();
    void layoutSubviews() override;

    CSRefreshTableHeaderDelegate* delegate() const { return delegate_; }
    void setDelegate(CSRefreshTableHeaderDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ui::Label>& lastUpdatedLabel() const { return lastUpdatedLabel_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::ImageView>& arrowImage() const { return arrowImage_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return activityView_; }

private:
    bool delegateIsLoading();
    static void animateTopInset(ui::ScrollView& scrollView, double top, double seconds);

    unsigned state_ = Normal;
    std::shared_ptr<ui::Label> lastUpdatedLabel_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::ImageView> arrowImage_;
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
    CSRefreshTableHeaderDelegate* delegate_ = nullptr;
    std::optional<ns::Date> lastUpdatedDate_;
};
