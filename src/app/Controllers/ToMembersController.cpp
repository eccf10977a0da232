/*
 * Shows the recipients of a broadcast as a grid on one white card. Setting the object reads the
 * recipients into a flat list, and the table callbacks cut that list into rows of kPlacesPerRow
 * when they are asked for a count or a cell. Each cell passes a tapped place back to openPlace,
 * which pushes a contact card. The card behind the grid is drawn row by row just before display,
 * so each row's corners depend on its position in the table.
 */
#include "app/Controllers/ToMembersController.h"

#include <algorithm>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Views/cells/ContactGridCell.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ShapeLayer.h"

namespace {

constexpr const char* kToMembersGridIdentifier = "ContactGridCell";
constexpr double kToMembersCardLeft = 20;
constexpr double kToMembersCardRight = 605;
constexpr double kToMembersCardRadius = 5;
constexpr double kToMembersHeaderWidth = 625;
// Only the space reserved up front; a longer recipient list still fits, because the vector grows.
constexpr std::size_t kToMembersCapacity = 100;

}  // namespace

// Compares pointers, not contents: a broadcast changed in place is not read again here and needs a
// direct call to reloadDataSource. Null or an object of another type is kept as userInfo_, but the
// list stays as it was.
void ToMembersController::setUserInfo(std::shared_ptr<ns::Object> object)
{
    if (object == userInfo_) return;
    userInfo_ = std::move(object);
    reloadDataSource();
}

void ToMembersController::reloadDataSource()
{
    const auto broadcast = std::dynamic_pointer_cast<CEIMBrtMsg>(userInfo_);
    if (!broadcast) return;
    std::vector<std::shared_ptr<ns::Object>> list;
    list.reserve(kToMembersCapacity);
    for (const auto& recipient : receiversList(*broadcast)) list.push_back(recipient);
    dataSource_ = std::move(list);
    // Uses the member and not tableView(), so that setting the broadcast early neither creates the
    // table nor loads the view.
    if (tableView_) tableView_->reloadData();
}

// Creates the table on first use and returns the same one afterwards. The controller must already
// be owned by a shared_ptr, since shared_from_this supplies the delegate and the data source.
const std::shared_ptr<ui::TableView>& ToMembersController::tableView()
{
    if (tableView_) return tableView_;
    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    const auto self = shared_from_this();
    tableView_->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelaysContentTouches(false);
    tableView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setDirectionalLockEnabled(true);
    tableView_->setShowsVerticalScrollIndicator(true);
    tableView_->setBackgroundColor(gfx::Color::clearColor());
    view()->addSubview(tableView_);
    return tableView_;
}

void ToMembersController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color::rgb(238.0 / 255, 238.0 / 255, 238.0 / 255));
    const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "leftBarButtonClick:",
        [weakSelf] {
            if (const auto self = std::static_pointer_cast<ToMembersController>(weakSelf.lock())) self->leftBarButtonClick();
        },
        stringWithKey("STR_PUBLIC_BACK"), gfx::Image()));
    setTitle(stringWithKey("STR_DetailView_Title1"));
    const auto& table = tableView();
    // The clear footer is as high as the section header, so the card has the same gap of 33 below
    // it as above.
    auto footer = std::make_shared<ui::View>(gfx::Rect{0, 0, table->bounds().width(), kHeaderHeight});
    footer->setBackgroundColor(gfx::Color::clearColor());
    table->setTableFooterView(std::move(footer));
    // The recipients are often read before the table exists, when reloadDataSource has no table to
    // refresh, so the rows are loaded here.
    table->reloadData();
}

void ToMembersController::leftBarButtonClick()
{
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

int ToMembersController::tableViewnumberOfRowsInSection(ui::TableView&, int)
{
    // Rounds up so that a part-filled last row counts: 15 recipients give (15 + 6) / 7 = 3 rows,
    // 14 give 20 / 7 = 2, and none give 6 / 7 = 0.
    return static_cast<int>((dataSource_.size() + kPlacesPerRow - 1) / kPlacesPerRow);
}

double ToMembersController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

double ToMembersController::tableViewheightForHeaderInSection(ui::TableView&, int) { return kHeaderHeight; }

std::shared_ptr<ui::View> ToMembersController::tableViewviewForHeaderInSection(ui::TableView&, int)
{
    auto header = std::make_shared<ui::View>(gfx::Rect{0, 0, kToMembersHeaderWidth, kHeaderHeight});
    header->setBackgroundColor(gfx::Color::clearColor());
    return header;
}

std::shared_ptr<ui::TableViewCell> ToMembersController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<ContactGridCell>(table.dequeueReusableCellWithIdentifier(kToMembersGridIdentifier));
    if (!cell) {
        cell = std::make_shared<ContactGridCell>(kGridStyle, kToMembersGridIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
        // Set once, when the cell is made, and still right after reuse, because the cell passes in
        // the tapped object and nothing about the row is captured. The weak reference keeps the
        // cells from holding the controller alive.
        cell->setHandler([weakSelf](const std::shared_ptr<ns::Object>& object) {
            if (const auto self = std::static_pointer_cast<ToMembersController>(weakSelf.lock())) self->openPlace(object);
        });
    }
    // With 15 recipients, row 2 runs from 14 to min(15, 21) = 15 and gets one place. A negative
    // row is treated as row 0, and a row past the end gives an empty range and so an empty cell.
    const std::size_t from = static_cast<std::size_t>(std::max(0, indexPath.row)) * kPlacesPerRow;
    const std::size_t to = std::min(dataSource_.size(), from + kPlacesPerRow);
    std::vector<std::shared_ptr<ns::Object>> places;
    for (std::size_t i = from; i < to; ++i) places.push_back(dataSource_[i]);
    cell->setContacts(std::move(places));
    return cell;
}

void ToMembersController::openPlace(const std::shared_ptr<ns::Object>& object)
{
    // The cast is the filter: a place that is not a CEIMContact comes out null and the tap does
    // nothing, as it does without a navigation controller.
    const auto contact = std::dynamic_pointer_cast<CEIMContact>(object);
    auto* navigation = navigationController();
    if (!contact || !navigation) return;
    auto card = std::make_shared<InfoViewController>();
    card->initWithObjectstyle(contact, kCardStyle);
    navigation->pushViewControlleranimated(card, true);
}

void ToMembersController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
                                                                    const ui::IndexPath& indexPath)
{
    if (&table != tableView_.get()) return;
    auto* row = dynamic_cast<ContactGridCell*>(&cell);
    if (!row) return;
    cell.setBackgroundColor(gfx::Color::clearColor());
    const double height = cell.bounds().height();
    // The card runs from 20 to 605, which leaves 20 at either side of the 625 width. It takes the
    // full cell height, so neighbouring rows join without a gap.
    const gfx::Rect part{kToMembersCardLeft, 0, kToMembersCardRight - kToMembersCardLeft, height};
    const int rows = table.numberOfRowsInSection(indexPath.section);
    const bool first = indexPath.row == 0;
    const bool last = indexPath.row >= rows - 1;
    const gfx::Size radii{kToMembersCardRadius, kToMembersCardRadius};

    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame(cell.bounds());
    shape->setLineWidth(0.6);
    shape->setFillColor(gfx::Color::whiteColor());
    // Must be tested before the single cases: with up to seven recipients the only row is both
    // first and last and needs all four corners rounded.
    if (first && last) {
        shape->setPath(ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(part, ui::RectCornerAllCorners, radii));
    } else if (first) {
        shape->setPath(ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(
            part, ui::RectCornerTopLeft | ui::RectCornerTopRight, radii));
    } else if (last) {
        shape->setPath(ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(
            part, ui::RectCornerBottomLeft | ui::RectCornerBottomRight, radii));
    } else {
        shape->setPath(ui::BezierPath::bezierPathWithRect(part));
        shape->setStrokeColor(gfx::Color::whiteColor());
    }

    // A reused cell still has the shape of its former position, perhaps with rounded corners that
    // are wrong now. Its first sublayer is replaced, so shapes do not pile up as the table
    // scrolls.
    if (const auto& background = row->BGView()) {
        auto& layer = background->layer();
        if (layer.sublayers().empty()) layer.addSublayer(shape);
        else layer.replaceSublayerwith(layer.sublayers().front().get(), shape);
        return;
    }
    auto background = std::make_shared<ui::View>(cell.bounds());
    background->setBackgroundColor(gfx::Color::clearColor());
    // The background takes no touches, so it cannot catch taps meant for the places.
    background->setUserInteractionEnabled(false);
    background->layer().addSublayer(shape);
    row->setBGView(std::move(background));
}
