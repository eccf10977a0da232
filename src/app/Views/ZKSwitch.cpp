#include "app/Views/ZKSwitch.h"

#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/ui/ImageView.h"

namespace {

constexpr gfx::Rect kSwitchBackgroundFrame{0, 0, 72, 19};
constexpr gfx::Rect kSwitchOnImageFrame{0, 0, 49, 19};
constexpr gfx::Rect kSwitchOffImageFrame{24, 0, 49, 19};

}  // namespace

ZKSwitch::ZKSwitch(const gfx::Rect& frame) : ui::Control(frame) { commonInit(); }

ZKSwitch::~ZKSwitch() = default;

void ZKSwitch::commonInit()
{
    setClipsToBounds(true);
    layer().setCornerRadius(3);
    layer().setMasksToBounds(true);
    // The off picture first, so that the on picture lies above it.
    (void)imageViewOff();
    (void)imageViewOn();
}

const std::shared_ptr<ui::View>& ZKSwitch::backgroundView()
{
    if (!backgroundView_) {
        backgroundView_ = std::make_shared<ui::View>(kSwitchBackgroundFrame);
        backgroundView_->setUserInteractionEnabled(false);
        addSubview(backgroundView_);
    }
    return backgroundView_;
}

void ZKSwitch::setBackgroundView(std::shared_ptr<ui::View> view) { backgroundView_ = std::move(view); }

const std::shared_ptr<ui::ImageView>& ZKSwitch::imageViewOn()
{
    if (!imageViewOn_) {
        imageViewOn_ = std::make_shared<ui::ImageView>(skinImage("button_on"));
        imageViewOn_->setFrame(kSwitchOnImageFrame);
        backgroundView()->addSubview(imageViewOn_);
    }
    return imageViewOn_;
}

void ZKSwitch::setImageViewOn(std::shared_ptr<ui::ImageView> view) { imageViewOn_ = std::move(view); }

const std::shared_ptr<ui::ImageView>& ZKSwitch::imageViewOff()
{
    if (!imageViewOff_) {
        imageViewOff_ = std::make_shared<ui::ImageView>(skinImage("button_off"));
        imageViewOff_->setFrame(kSwitchOffImageFrame);
        backgroundView()->addSubview(imageViewOff_);
    }
    return imageViewOff_;
}

void ZKSwitch::setImageViewOff(std::shared_ptr<ui::ImageView> view) { imageViewOff_ = std::move(view); }

void ZKSwitch::setSelected(bool selected)
{
    ui::Control::setSelected(selected);
    const auto& background = backgroundView();
    background->setFrame({backgroundX(selected), 0, background->frame().width(), background->frame().height()});
}

void ZKSwitch::touchesBegan(const ui::TouchSet&, const ui::Event*)
{
    if (KovaltService::sharedKovaltService().networkStatus() == 0) {
        if (auto app = ZKAppDelegate::sharedInstance()) app->showHUDWithString(stringWithKey("STR_PUBLIC_NetDisabled"));
        return;
    }
    // The flag flips through the control's own setter; the background follows in an animation.
    ui::Control::setSelected(!isSelected());
    const auto background = backgroundView();
    const double x = backgroundX(isSelected());
    ui::View::animate(kSlideDuration, [&] {
        background->setFrame({x, 0, background->frame().width(), background->frame().height()});
    });
    sendActionsForControlEvents(ui::ControlEventValueChanged);
}
