#pragma once

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

class CEIMOrg;
class ZKSectionHeaderView;
namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace ui

// What a partner company's section header asks of its table's owner. All optional.
class SectionHeaderViewDelegate {
public:
    virtual ~SectionHeaderViewDelegate() = default;
    virtual void sectionHeaderViewsectionClosed(ZKSectionHeaderView& header, int section) { (void)header, (void)section; }
    virtual void sectionHeaderViewsectionOpened(ZKSectionHeaderView& header, int section) { (void)header, (void)section; }
    virtual void sectionHeaderViewsectionLoading(ZKSectionHeaderView& header, int section) { (void)header, (void)section; }
};

// The header of one partner company's section: the company's short name and, by the company's
// LoadStatus,
//   0 not loaded, 3 failed: the text "press to load" below the name; a tap asks to load;
//   1 loading:              a spinner and "loading"; taps are ignored;
//   2 loaded:               the open/close arrow and the online/total count; a tap asks to
//                           open or close the section.
// The header follows the company's LoadStatus, which the store changes on its own thread, from
// when the company is set until the header goes; the views change on the main thread (at once
// there, queued from elsewhere, and only while the header lives). Main thread only otherwise.
class ZKSectionHeaderView : public ui::View {
public:
    // initWithFrame:section:delegate: (the delegate is held weakly).
    ZKSectionHeaderView(const gfx::Rect& frame, int section, std::weak_ptr<SectionHeaderViewDelegate> delegate);
    ~ZKSectionHeaderView() override;
    const char* className() const override { return "ZKSectionHeaderView"; }

    int section() const { return section_; }
    std::shared_ptr<SectionHeaderViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SectionHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<CEIMOrg>& info() const { return info_; }
    // Keeps the company, follows its LoadStatus and shows it.
    void setInfo(std::shared_ptr<CEIMOrg> info);

    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
    // Made on first use.
    const std::shared_ptr<ui::Label>& detailLabel();
    const std::shared_ptr<ui::Label>& countLabel() const { return countLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activity() const { return activity_; }
    const std::shared_ptr<ui::ImageView>& stateView() const { return stateView_; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }

    // The name, the count and the background for the company.
    void refreshViewWithInfo(const std::shared_ptr<CEIMOrg>& info);
    // The state picture, spinner and labels for the company's LoadStatus.
    void refreshViewWithLoadStatus();
    void layoutSubviews() override;
    // The tap: open, close or load by LoadStatus, as the class comment says.
    void toggleAction();

private:
    void registerForKVO();
    void unregisterFromKVO();

    std::shared_ptr<CEIMOrg> info_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<ui::Label> countLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    int section_;
    std::weak_ptr<SectionHeaderViewDelegate> delegate_;
    std::shared_ptr<ui::ImageView> stateView_;
    std::shared_ptr<ui::ImageView> backgroundView_;
    ns::ObservationToken observation_;
};
