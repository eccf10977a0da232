#include "app/Views/ZKLoadingView.h"

#include "platform/ui/Label.h"

const std::shared_ptr<ui::Label>& ZKLoadingView::textLabel()
{
    if (!textLabel_) {
        textLabel_ = std::make_shared<ui::Label>(bounds());
        textLabel_->setTextAlignment(gfx::TextAlignment::Center);
        textLabel_->setBackgroundColor(gfx::Color::clearColor());
        textLabel_->setOpaque(false);
        textLabel_->setFont(gfx::Font::systemFont(12));
        addSubview(textLabel_);
    }
    return textLabel_;
}

std::string ZKLoadingView::text() { return textLabel()->text(); }

void ZKLoadingView::setText(const std::string& text) { textLabel()->setText(text); }

void ZKLoadingView::rotateToOrientation(int)
{
    setFrame({0, 0, 328, 20});
    textLabel()->setFrame(bounds());
}
