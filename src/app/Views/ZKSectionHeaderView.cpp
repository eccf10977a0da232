#include "app/Views/ZKSectionHeaderView.h"

#include <fmt/format.h>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMOrg.h"
#include "app/Controllers/OrgController/OrgLayout.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

constexpr double kSectionSmallFontSize = 12;

gfx::Color sectionRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

gfx::Image sectionBackground(bool expanded) { return skinImage(expanded ? "org_dept_bg_pre" : "org_dept_bg").stretchable(3, 0); }

// What a header shows for one LoadStatus.
struct SectionLook {
    bool loaded;            // arrow and count; else the detail line
    const char* detailKey;  // the detail line's text; null when hidden
    bool spinning;
};

SectionLook sectionLookFor(int status)
{
    switch (status) {
    case kOrgLoadLoading: return {false, "STR_Common_Loading", true};
    case kOrgLoadLoaded: return {true, nullptr, false};
    default: return {false, "STR_Common_PressToLoad", false};
    }
}

int loadStatusOf(const std::shared_ptr<CEIMOrg>& info) { return info ? int(info->LoadStatus()) : int(kOrgLoadNotLoaded); }

}  // namespace

ZKSectionHeaderView::ZKSectionHeaderView(const gfx::Rect& frame, int section, std::weak_ptr<SectionHeaderViewDelegate> delegate)
    : ui::View(frame), section_(section), delegate_(std::move(delegate))
{
    // The recogniser finds its header through the view it is attached to: it holds no
    // reference to the header.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer& recognizer) {
        if (auto* header = dynamic_cast<ZKSectionHeaderView*>(recognizer.view())) header->toggleAction();
    });
    addGestureRecognizer(tap);
    setUserInteractionEnabled(true);

    backgroundView_ = std::make_shared<ui::ImageView>(bounds());
    backgroundView_->setImage(sectionBackground(false));
    backgroundView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    addSubview(backgroundView_);

    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    textLabel_->setBackgroundColor(gfx::Color::clearColor());
    addSubview(textLabel_);

    countLabel_ = std::make_shared<ui::Label>();
    countLabel_->setBackgroundColor(gfx::Color::clearColor());
    countLabel_->setTextAlignment(gfx::TextAlignment::Right);
    countLabel_->setFont(gfx::Font::systemFont(kContactCountFontSize));
    addSubview(countLabel_);

    stateView_ = std::make_shared<ui::ImageView>(skinImage("none"));
    addSubview(stateView_);

    activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activity_->setHidesWhenStopped(true);
    activity_->setHidden(true);
    activity_->setCenter(stateView_->center());
    addSubview(activity_);

    setClipsToBounds(true);
}

ZKSectionHeaderView::~ZKSectionHeaderView() { unregisterFromKVO(); }

const std::shared_ptr<ui::Label>& ZKSectionHeaderView::detailLabel()
{
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<ui::Label>();
        detailLabel_->setBackgroundColor(gfx::Color::clearColor());
        addSubview(detailLabel_);
    }
    return detailLabel_;
}

void ZKSectionHeaderView::setInfo(std::shared_ptr<CEIMOrg> info)
{
    unregisterFromKVO();
    info_ = std::move(info);
    registerForKVO();
    refreshViewWithInfo(info_);
    refreshViewWithLoadStatus();
}

void ZKSectionHeaderView::registerForKVO()
{
    if (!info_) return;
    // The store changes LoadStatus on its own thread: the header, held weakly, redraws on the
    // main thread.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    observation_ = info_->addObserver("LoadStatus", ns::ObserveNew, [weak](const ns::Change&) {
        dispatch::onMain([weak] {
            if (const auto self = std::static_pointer_cast<ZKSectionHeaderView>(weak.lock())) self->refreshViewWithLoadStatus();
        });
    });
}

void ZKSectionHeaderView::unregisterFromKVO()
{
    if (info_ && observation_) info_->removeObserver(observation_);
    observation_.reset();
}

void ZKSectionHeaderView::refreshViewWithInfo(const std::shared_ptr<CEIMOrg>& info)
{
    if (!info) return;
    const auto company = std::dynamic_pointer_cast<CEIMCompany>(info);
    textLabel_->setText(company ? company->ShortName() : info->Name());
    countLabel_->setText(fmt::format("{}/{}", info->OnlineContactCount(), info->ContactCount()));
    backgroundView_->setImage(sectionBackground(info->IsExpended()));
}

void ZKSectionHeaderView::refreshViewWithLoadStatus()
{
    const SectionLook look = sectionLookFor(loadStatusOf(info_));
    const auto& detail = detailLabel();
    detail->setTextColor(sectionRgb(170, 170, 170));
    detail->setFont(gfx::Font::systemFont(kSectionSmallFontSize));
    if (look.loaded) {
        stateView_->setImage(skinImage(info_->IsExpended() ? "dept_open" : "dept_close"));
        textLabel_->setTextColor(sectionRgb(53, 53, 53));
        textLabel_->setFont(gfx::Font::systemFont(kDeptFontSize));
    } else {
        stateView_->setImage(skinImage("none"));
        textLabel_->setTextColor(sectionRgb(103, 104, 104));
        textLabel_->setFont(gfx::Font::systemFont(kSectionSmallFontSize));
        detail->setText(stringWithKey(look.detailKey));
    }
    stateView_->setHidden(look.spinning);
    textLabel_->setHidden(false);
    detail->setHidden(look.loaded);
    countLabel_->setHidden(!look.loaded);
    if (look.spinning) {
        activity_->setHidden(false);
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
    }
    setNeedsLayout();
}

void ZKSectionHeaderView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const double h = bounds().height();
    const double w = bounds().width();
    const gfx::Size picture = stateView_->image().size();
    stateView_->setFrame({10, (h - picture.height) / 2, picture.width, picture.height});
    activity_->setCenter(stateView_->center());
    const double x = stateView_->frame().maxX() + 12;
    const double width = w - stateView_->frame().maxX() - 34 - kContactCountTextWidth;
    const double lineHeight = textLabel_->font().lineHeight();
    if (loadStatusOf(info_) == kOrgLoadLoaded) {
        textLabel_->setFrame({x, (h - lineHeight) / 2, width, lineHeight});
        const double countHeight = countLabel_->font().lineHeight();
        countLabel_->setFrame({textLabel_->frame().maxX() + 5, (h - countHeight) / 2, kContactCountTextWidth, countHeight});
        return;
    }
    textLabel_->setFrame({x, 6, width, lineHeight});
    countLabel_->setFrame({});
    const auto& detail = detailLabel();
    detail->setFrame({x, textLabel_->frame().maxY() + 2, w - x - 10, detail->font().lineHeight()});
}

void ZKSectionHeaderView::toggleAction()
{
    const auto target = delegate();
    if (!target) return;
    switch (loadStatusOf(info_)) {
    case kOrgLoadLoaded:
        if (info_->IsExpended()) {
            target->sectionHeaderViewsectionClosed(*this, section_);
        } else {
            target->sectionHeaderViewsectionOpened(*this, section_);
        }
        break;
    case kOrgLoadLoading: break;
    default: target->sectionHeaderViewsectionLoading(*this, section_); break;
    }
}
