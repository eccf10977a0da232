#include "app/Controllers/ZKHomeViewController.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "app/GlobalCore/GlobalCore.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

void ZKHomeViewController::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    view->setBackgroundColor(gfx::Color::white(1));
    nameLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 20, 1024, 44});
    nameLabel_->setFont(gfx::Font::boldSystemFont(20));
    nameLabel_->setTextAlignment(gfx::TextAlignment::Center);
    view->addSubview(nameLabel_);
    setView(view);
}

void ZKHomeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    view();
    const auto info = GlobalCore::sharedInstance().loginInfo();
    nameLabel_->setText(info ? (info->Name().empty() ? info->LoginName() : info->Name()) : std::string());
}
