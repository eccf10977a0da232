#pragma once

#include <memory>

#include "platform/ui/Control.h"

namespace ui {
class ImageView;
}

// An on/off switch drawn from two skin pictures ("button_on", "button_off", 49 x 19) side by
// side on a 72 x 19 background that slides: at x 0 when on, at x -24 when off. Its value is the
// inverse of the control's selected flag (selected means off).
//
// setOn changes the value at once, without actions. A touch changes it only while a network is
// there: the value flips as the finger goes down, the background slides in 0.25 s and the
// value-changed actions are sent at once; without a network the application's short message
// says so ("STR_PUBLIC_NetDisabled") and the value stays. Held by std::shared_ptr; main thread
// only.
class ZKSwitch : public ui::Control {
public:
    static constexpr double kSlideDuration = 0.25;
    static constexpr double kOffX = -24;

    explicit ZKSwitch(const gfx::Rect& frame = {});
    ~ZKSwitch() override;
    const char* className() const override { return "ZKSwitch"; }

    bool isOn() const { return !isSelected(); }
    void setOn(bool on) { setSelected(!on); }
    // The selected flag; moves the background at once.
    void setSelected(bool selected) override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;

    // Made on first use; the image views' getters make the background that holds them.
    const std::shared_ptr<ui::View>& backgroundView();
    void setBackgroundView(std::shared_ptr<ui::View> view);
    const std::shared_ptr<ui::ImageView>& imageViewOn();
    void setImageViewOn(std::shared_ptr<ui::ImageView> view);
    const std::shared_ptr<ui::ImageView>& imageViewOff();
    void setImageViewOff(std::shared_ptr<ui::ImageView> view);

private:
    void commonInit();
    // Where the background lies for a selected flag.
    static double backgroundX(bool selected) { return selected ? kOffX : 0; }

    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::ImageView> imageViewOn_;
    std::shared_ptr<ui::ImageView> imageViewOff_;
};
