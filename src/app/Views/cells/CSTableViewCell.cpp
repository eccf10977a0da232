#include "app/Views/cells/CSTableViewCell.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Label.h"

NS_FIELDS_IMPL(CSTableViewCell, CSTableViewCell_FIELDS)

CSTableViewCell::CSTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    textLabel()->setBackgroundColor(gfx::Color::clearColor());
}

CSTableViewCell::~CSTableViewCell()
{
    unregisterFromKVO();
    setuserInfo(nullptr);
}

double CSTableViewCell::tableViewrowHeightForObject(ui::TableView&, const std::shared_ptr<ns::Object>&)
{
    return kDefaultRowHeight;
}

void CSTableViewCell::setObject(std::shared_ptr<ns::Object> object)
{
    setuserInfo(std::move(object));
    setNeedsLayout();
}

void CSTableViewCell::registerForKVO()
{
    if (registered_) return;
    registered_ = true;
    // The observer holds the cell weakly: the observations belong to the cell, and a change
    // queued to the main thread must not keep a cell alive that its list has let go. Off the
    // main thread the cell is not even locked, so that its last reference is never dropped (and
    // its views destroyed) there.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const std::string& keyPath : observableKeypaths()) {
        observations_.push_back(addObserver(keyPath, ns::ObserveNew | ns::ObserveInitial, [weak](const ns::Change& change) {
            observeValueForKeyPath(weak, change.keyPath);
        }));
    }
}

void CSTableViewCell::unregisterFromKVO()
{
    for (const auto& token : observations_) removeObserver(token);
    observations_.clear();
}

void CSTableViewCell::observeValueForKeyPath(const std::weak_ptr<ns::Object>& cell, const std::string& keyPath)
{
    const auto update = [cell, keyPath] {
        if (auto self = std::static_pointer_cast<CSTableViewCell>(cell.lock())) self->updateUIForKeypath(keyPath);
    };
    dispatch::onMain(update);
}
