#include "app/Views/ZKSegmentedControl.h"

#include <cmath>

#include "app/Helpers/AppHelpers.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

ZKSegmentedControl::ZKSegmentedControl(std::vector<std::string> items) : ui::SegmentedControl(std::move(items)) {}

void ZKSegmentedControl::setSucMsgUnreadCount(int count)
{
    sucMsgUnreadCount_ = count;
    setNeedsLayout();
}

void ZKSegmentedControl::setAppMsgUnreadCount(int count)
{
    appMsgUnreadCount_ = count;
    setNeedsLayout();
}

std::shared_ptr<ui::ImageView> ZKSegmentedControl::makeMark()
{
    const gfx::Image picture = skinImage("msg_cell_badge");
    auto mark = std::make_shared<ui::ImageView>(picture);
    mark->setFrame({0, 0, picture.size().width, picture.size().height});
    mark->setHidden(true);
    addSubview(mark);
    return mark;
}

const std::shared_ptr<ui::ImageView>& ZKSegmentedControl::badgeForSuc()
{
    if (!badgeForSuc_) badgeForSuc_ = makeMark();
    return badgeForSuc_;
}

const std::shared_ptr<ui::ImageView>& ZKSegmentedControl::badgeForApp()
{
    if (!badgeForApp_) badgeForApp_ = makeMark();
    return badgeForApp_;
}

void ZKSegmentedControl::layoutSubviews()
{
    ui::SegmentedControl::layoutSubviews();
    updateUI();
}

void ZKSegmentedControl::updateUI()
{
    const double W = bounds().width();
    // `x` of the mark's left edge given its width; half the mark stands above the control.
    const auto place = [this](ui::ImageView& mark, int count, auto left) {
        if (count == 0) {
            mark.setHidden(true);
            return;
        }
        const gfx::Size size = mark.bounds().size;
        mark.setFrame({left(size.width), -size.height / 2, size.width, size.height});
        mark.setHidden(false);
        bringSubviewToFront(&mark);
    };
    // The chat mark sits on the border between the segments, the other on the right corner.
    place(*badgeForSuc(), sucMsgUnreadCount_, [W](double w) { return std::floor((W - w) / 2); });
    place(*badgeForApp(), appMsgUnreadCount_, [W](double w) { return std::floor(W - w / 2); });
}
