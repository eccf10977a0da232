#include "app/Views/GlobalButton.h"

const std::shared_ptr<ui::View>& GlobalButton::broadcastButton()
{
    if (!broadcastButton_) {
        broadcastButton_ = std::make_shared<ui::View>(gfx::Rect{0, -60, 49, 49});
        broadcastButton_->setAlpha(0);
        addSubview(broadcastButton_);
    }
    return broadcastButton_;
}
