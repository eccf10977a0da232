#include "app/Controllers/AppPanelViewController.h"

#include <utility>

#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "platform/ui/View.h"

AppPanelViewController::AppPanelViewController() = default;
AppPanelViewController::~AppPanelViewController() = default;

void AppPanelViewController::initWithChannel(Channels channels) { channels_ = std::move(channels); }

void AppPanelViewController::setChannelArray(Channels channels) { channels_ = std::move(channels); }

const std::shared_ptr<ui::View>& AppPanelViewController::borderView()
{
    if (!borderView_) borderView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 625, 748});
    return borderView_;
}
