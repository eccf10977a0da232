#include "app/Views/cells/ZKLoadMoreCell.h"

#include <cmath>

#include "app/Helpers/AppHelpers.h"
#include "app/Views/cells/CSTableViewCell.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/categories/UIColorAdditions.h"

ZKLoadMoreCell::ZKLoadMoreCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    const auto& label = textLabel();
    label->setText(stringWithKey("STR_AddMore"));
    label->setTextColor(UIColorAdditions::colorWithHexString("#333333"));
    label->setFont(gfx::Font::boldSystemFont(14));
    label->setBackgroundColor(gfx::Color::clearColor());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clearColor());
}

ZKLoadMoreCell::~ZKLoadMoreCell() = default;

double ZKLoadMoreCell::tableViewrowHeightForObject(ui::TableView&, const std::shared_ptr<ns::Object>&)
{
    return kDefaultRowHeight;
}

const std::shared_ptr<ui::ActivityIndicatorView>& ZKLoadMoreCell::activity()
{
    if (!activity_) {
        activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        activity_->startAnimating();
        contentView()->addSubview(activity_);
    }
    return activity_;
}

void ZKLoadMoreCell::setActivity(std::shared_ptr<ui::ActivityIndicatorView> activity)
{
    if (activity_ == activity) return;
    if (activity_) activity_->removeFromSuperview();
    activity_ = std::move(activity);
}

void ZKLoadMoreCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const auto& label = textLabel();
    const gfx::Size text = gfx::Text::sizeOf(label->text(), label->font());
    const gfx::Rect cell = bounds();
    const auto& spinner = activity();
    const gfx::Size spin = spinner->frame().size;
    const double spinnerX = std::floor(cell.width() / 2 - (spin.width + text.width + kSpinnerGap) / 2);
    spinner->setFrame({spinnerX, std::floor(cell.height() / 2 - spin.height / 2), spin.width, spin.height});
    label->setFrame({spinnerX + spin.width + kSpinnerGap, std::floor(cell.height() / 2 - text.height / 2), text.width,
                     text.height});
}
