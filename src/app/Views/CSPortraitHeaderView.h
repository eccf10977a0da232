#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace ui

// What a portrait control asks of its owner: to draw the photo into the control's rectangle.
class PortraitControlDelegate {
public:
    virtual ~PortraitControlDelegate() = default;
    virtual void drawPortraitInRect(gfx::Context& context, const gfx::Rect& rect) = 0;
};

// The clear, tappable control over a card's photo. Its drawing is the delegate's; the delegate
// is not owned (the header that owns the control clears it as it goes). Main thread only.
class PortraitControl : public ui::Control {
public:
    explicit PortraitControl(const gfx::Rect& frame = {});
    const char* className() const override { return "PortraitControl"; }

    PortraitControlDelegate* delegate() const { return delegate_; }
    void setDelegate(PortraitControlDelegate* delegate) { delegate_ = delegate; }

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    PortraitControlDelegate* delegate_ = nullptr;
};

// What the card's header tells its owner.
class CSPortraitHeaderViewDelegate {
public:
    virtual ~CSPortraitHeaderViewDelegate() = default;
    // The photo was tapped.
    virtual void touchedPortrait() = 0;
};

// The 120-point header of a contact card: the 90-point photo at (20, 15) with the tappable
// control over it (on the user's own card the control draws an edit overlay on the photo), a
// spinner centred on the photo while an upload runs, and the name, gender, account and title
// labels beside it. The labels (and the spare image view) are made and added on first use.
// The delegate is held weakly. Main thread only.
class CSPortraitHeaderView : public ui::View, public PortraitControlDelegate {
public:
    static constexpr double kHeight = 120;
    static constexpr gfx::Rect kPortraitFrame{20, 15, 90, 90};

    explicit CSPortraitHeaderView(const gfx::Rect& frame);
    ~CSPortraitHeaderView() override;
    const char* className() const override { return "CSPortraitHeaderView"; }

    bool isMe() const { return isMe_; }
    // Changing it redraws the photo control.
    void setIsMe(bool isMe);
    std::shared_ptr<CSPortraitHeaderViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CSPortraitHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<PortraitControl>& portraitControl();
    const std::shared_ptr<ui::ImageView>& portraitView();
    const std::shared_ptr<ui::ImageView>& imageView();
    const std::shared_ptr<ui::Label>& nameLabel();
    const std::shared_ptr<ui::Label>& genderLabel();
    const std::shared_ptr<ui::Label>& accountLabel();
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }

    const gfx::Image& portraitImage() const { return portraitImage_; }
    // Shows the picture in the photo view and redraws the control.
    void setPortraitImage(const gfx::Image& image);

    // Tells the delegate.
    void touchedPortrait();
    void drawPortraitInRect(gfx::Context& context, const gfx::Rect& rect) override;
    void layoutSubviews() override;

private:
    // The photo view shows the current picture (set only when it changes).
    void showPortrait();
    std::shared_ptr<ui::Label> makeLabel(const gfx::Rect& frame, double fontSize, int grey);

    bool isMe_ = false;
    std::weak_ptr<CSPortraitHeaderViewDelegate> delegate_;
    std::shared_ptr<PortraitControl> portraitControl_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> accountLabel_;
    std::shared_ptr<ui::Label> genderLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::ImageView> portraitView_;
    gfx::Image portraitImage_;
    std::shared_ptr<ui::ImageView> imageView_;
};
