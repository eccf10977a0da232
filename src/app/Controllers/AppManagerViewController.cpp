#include "app/Controllers/AppManagerViewController.h"

#include <utility>

#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "platform/ui/TableView.h"

AppManagerViewController::AppManagerViewController() = default;
AppManagerViewController::~AppManagerViewController() = default;

void AppManagerViewController::setChannelArr(Channels channels) { channels_ = std::move(channels); }

const std::shared_ptr<ui::TableView>& AppManagerViewController::tableView()
{
    if (!tableView_) tableView_ = std::make_shared<ui::TableView>(gfx::Rect{0, 0, 420, 436});
    return tableView_;
}
