/*
 * Fills a row of avatar places from the measures of a grid style. setContacts stores the objects
 * and runs refreshGrids, which creates places still lacking, fills the first ones in order and
 * clears and hides the others. A new handler needs no refresh, since taps look it up when they
 * arrive.
 */
#include "app/Views/cells/ContactGridCell.h"

#include "platform/ui/Button.h"

namespace {

constexpr double kGridPlaceHeight = 100;
constexpr int kGridAvatarTagBase = 20;

}  // namespace

ContactGridCell::ContactGridCell(unsigned style, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), style_(style)
{
    gridsArr_.reserve(8);
    // The avatars are buttons: a press shows at once.
    cellScrollView()->setDelaysContentTouches(false);
}

void ContactGridCell::setBGView(std::shared_ptr<ui::View> view)
{
    BGView_ = std::move(view);
    if (!BGView_) return;
    if (!BGView_->superview()) contentView()->addSubview(BGView_);
    // A view just added lies on top of its siblings, so the existing places are raised above it
    // again.
    for (const auto& place : gridsArr_) contentView()->bringSubviewToFront(place.get());
}

void ContactGridCell::setContacts(std::vector<std::shared_ptr<ns::Object>> contacts)
{
    contacts_ = std::move(contacts);
    refreshGrids();
}

void ContactGridCell::refreshGrids()
{
    const ContactGridStyle& look = contactGridStyle(style_);
    // The tap reaches the row's handler as it stands when the tap comes; the place holds the
    // row weakly.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    const Handler forward = [weak](const std::shared_ptr<ns::Object>& object) {
        const auto row = std::static_pointer_cast<ContactGridCell>(weak.lock());
        if (row && row->handler_) row->handler_(object);
    };
    for (int j = 0; j < look.places; ++j) {
        if (j >= static_cast<int>(gridsArr_.size())) {
            // Places sit edge to edge: with firstX 5 and placeWidth 80, place 2 starts at 165.
            auto place = std::make_shared<CSGridButton>(
                gfx::Rect{look.firstX + j * look.placeWidth, 0, look.placeWidth, kGridPlaceHeight}, style_);
            contentView()->addSubview(place);
            gridsArr_.push_back(std::move(place));
        }
        const auto& place = gridsArr_[j];
        if (j < static_cast<int>(contacts_.size())) {
            place->setHidden(false);
            // The tag gives the place's index plus 20, so the first avatar has 20 and the fourth
            // 23.
            place->button()->setTag(j + kGridAvatarTagBase);
            place->setObject(contacts_[j]);
            place->setHandler(forward);
        } else {
            // Clears the object left from an earlier, longer list before hiding the place.
            place->setObject(nullptr);
            place->setHidden(true);
        }
    }
}
