#include "app/Views/cells/SettingBaseCell.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TableView.h"

namespace {

constexpr double kSettingRowWidth = 420;
constexpr double kSettingRowInset = 20;
constexpr double kSettingRowRadius = 5;

}  // namespace

SettingBaseCell::SettingBaseCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    // The pressed look shows at the touch, not after the inner scroll view's delay.
    for (const auto& child : subviews()) {
        if (std::string_view(child->className()) == "TableViewCellScrollView") {
            static_cast<ui::ScrollView&>(*child).setDelaysContentTouches(false);
        }
    }
}

void SettingBaseCell::setBGView(std::shared_ptr<ui::View> view)
{
    if (BGView_ == view) return;
    if (BGView_) BGView_->removeFromSuperview();
    BGView_ = std::move(view);
    if (!BGView_) return;
    // The background in front of the content view's own, the title and accessory in front of it.
    contentView()->addSubview(BGView_);
    contentView()->bringSubviewToFront(BGView_.get());
    if (leftLabel_) contentView()->bringSubviewToFront(leftLabel_.get());
    if (CSAccessoryView_ && CSAccessoryView_->superview()) {
        CSAccessoryView_->superview()->bringSubviewToFront(CSAccessoryView_.get());
    }
}

const std::shared_ptr<ui::Label>& SettingBaseCell::leftLabel()
{
    if (!leftLabel_) {
        leftLabel_ = std::make_shared<ui::Label>(gfx::Rect{35, 12.5, 200, 20});
        leftLabel_->setTextAlignment(gfx::TextAlignment::Left);
        leftLabel_->setBackgroundColor(gfx::Color::clearColor());
        leftLabel_->setFont(gfx::Font::systemFont(18));
        leftLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        leftLabel_->setTextColor(gfx::Color::white(73 / 255.0));
        contentView()->addSubview(leftLabel_);
    }
    return leftLabel_;
}

void SettingBaseCell::setCSAccessoryView(std::shared_ptr<ui::View> view)
{
    if (CSAccessoryView_ == view) return;
    if (CSAccessoryView_ && CSAccessoryView_->superview() == this) CSAccessoryView_->removeFromSuperview();
    CSAccessoryView_ = std::move(view);
    if (CSAccessoryView_ && !CSAccessoryView_->superview()) addSubview(CSAccessoryView_);
    if (CSAccessoryView_) CSAccessoryView_->superview()->bringSubviewToFront(CSAccessoryView_.get());
}

void SettingBaseCell::pressed(bool down)
{
    checked_ = down;
    if (!tableView_) return;
    if (const auto delegate = tableView_->tableDelegate()) {
        delegate->tableViewwillDisplayCellforRowAtIndexPath(*tableView_, *this, indexPath_);
    }
}

// The cell's default handling passes the touches on to its next responder (the table, which
// selects the row on the lift), so they are handed on once.
void SettingBaseCell::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    pressed(true);
    ui::TableViewCell::touchesBegan(touches, event);
}

void SettingBaseCell::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    pressed(false);
    ui::TableViewCell::touchesEnded(touches, event);
}

void SettingBaseCell::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    pressed(false);
    ui::TableViewCell::touchesCancelled(touches, event);
}

namespace {

// The outline of one row in the inset rectangle `r`: `top` and `bottom` say whether that edge
// is rounded (and drawn); an edge not rounded is open unless the row is a middle one, which
// draws a plain rectangle.
ui::BezierPath settingRowPath(const gfx::Rect& r, bool first, bool last)
{
    const double q = std::numbers::pi / 2;
    const double k = kSettingRowRadius;
    if (first && last) return ui::BezierPath::bezierPathWithRoundedRectcornerRadius(r, k);
    if (!first && !last) return ui::BezierPath::bezierPathWithRect(r);
    ui::BezierPath p;
    if (first) {
        // Up the left side, round over the top, down the right side; open at the bottom.
        p.moveToPoint({r.minX(), r.maxY()});
        p.addLineToPoint({r.minX(), r.minY() + k});
        p.addArcWithCenterradiusstartAngleendAngleclockwise({r.minX() + k, r.minY() + k}, k, 2 * q, 3 * q, true);
        p.addLineToPoint({r.maxX() - k, r.minY()});
        p.addArcWithCenterradiusstartAngleendAngleclockwise({r.maxX() - k, r.minY() + k}, k, -q, 0, true);
        p.addLineToPoint({r.maxX(), r.maxY()});
    } else {
        // Down the right side, round under the bottom, up the left side; open at the top.
        p.moveToPoint({r.maxX(), r.minY()});
        p.addLineToPoint({r.maxX(), r.maxY() - k});
        p.addArcWithCenterradiusstartAngleendAngleclockwise({r.maxX() - k, r.maxY() - k}, k, 0, q, true);
        p.addLineToPoint({r.minX() + k, r.maxY()});
        p.addArcWithCenterradiusstartAngleendAngleclockwise({r.minX() + k, r.maxY() - k}, k, q, 2 * q, true);
        p.addLineToPoint({r.minX(), r.minY()});
    }
    return p;
}

std::shared_ptr<ui::Layer> settingStrip(const gfx::Rect& frame, gfx::Color color)
{
    auto strip = std::make_shared<ui::Layer>();
    strip->setFrame(frame);
    strip->setBackgroundColor(color);
    return strip;
}

}  // namespace

void settingDrawRowBackground(SettingBaseCell& cell, ui::TableView& tableView, const ui::IndexPath& indexPath,
                              double lineWidth)
{
    cell.setBackgroundColor(gfx::Color::clearColor());
    const double height = cell.bounds().height();
    const gfx::Rect row{kSettingRowInset, 0, kSettingRowWidth - 2 * kSettingRowInset, height};
    const int rows = tableView.numberOfRowsInSection(indexPath.section);
    const bool first = indexPath.row == 0;
    const bool last = indexPath.row >= rows - 1;
    const gfx::Color fill = cell.checked() ? gfx::Color::fromHex(0x167EFB) : gfx::Color::white(254 / 255.0);

    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame({0, 0, kSettingRowWidth, height});
    shape->setPath(settingRowPath(row, first, last));
    shape->setLineWidth(lineWidth);
    shape->setStrokeColor(gfx::Color::lightGrayColor());
    shape->setFillColor(fill);
    if (!first && !last) {
        // Hide the outline between this row and its neighbours.
        shape->addSublayer(settingStrip({row.minX(), 0, row.width(), 0.6}, fill));
        shape->addSublayer(settingStrip({row.minX(), height - 0.6, row.width(), 0.6}, fill));
    }
    if (!last) {
        const double line = 1.5 / ui::Screen::mainScreen().scale();
        shape->addSublayer(settingStrip({row.minX(), height - line, row.width(), line}, gfx::Color::white(200 / 255.0)));
    }

    if (const auto& view = cell.BGView()) {
        view->setFrame(cell.bounds());
        auto& layer = view->layer();
        if (layer.sublayers().empty()) layer.addSublayer(shape);
        else layer.replaceSublayerwith(layer.sublayers().front().get(), shape);
        return;
    }
    auto view = std::make_shared<ui::View>(cell.bounds());
    view->setBackgroundColor(gfx::Color::clearColor());
    view->setUserInteractionEnabled(false);
    view->layer().insertSublayeratIndex(shape, 0);
    cell.setBGView(std::move(view));
}
