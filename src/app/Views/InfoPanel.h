#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

namespace dispatch {
class Timer;
}
namespace ui {
class Button;
class ImageView;
}  // namespace ui

class InfoPanel;

// Posted on the default centre, with the panel as object, once a banner has slid out and left
// its view.
inline constexpr const char* kInfoPanelDidDisappear = "kInfoPanelDidDisappear";

// What a banner asks and tells its owner; all optional.
class InfoPanelDelegate {
public:
    virtual ~InfoPanelDelegate() = default;
    virtual void infoPanelbuttonPressed(InfoPanel& /*panel*/, ui::Button* /*button*/) {}
    // Whether a touch on the banner hides it (not unless answered true).
    virtual bool infoPanelShoudCatchTouchs() { return false; }
};

// The banner's one line of coloured text, drawn centred in its bounds in one font.
class InfoTitleLabel : public ui::View {
public:
    InfoTitleLabel();
    explicit InfoTitleLabel(const gfx::Rect& frame);
    const char* className() const override { return "InfoTitleLabel"; }

    // The system font of 14 points unless set.
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font) { font_ = font; }
    const std::shared_ptr<gfx::AttributedString>& attributedText() const { return text_; }
    // Keeps its own copy of the text in the label's font; the label's own text given back is
    // kept as it is. Redraws either way.
    void setAttributedText(const std::shared_ptr<gfx::AttributedString>& text);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    gfx::Font font_ = gfx::Font::systemFont(14);
    std::shared_ptr<gfx::AttributedString> text_;
};

// A banner that slides in along the top edge of a view with one line of text and goes when its
// time is up, when its owner hides it, or when tapped if its delegate asks for that. Type 0 is
// dark (a picture behind white text), any other type light (white, black text, a hairline at the
// bottom). The view it is shown in keeps it. Main thread only.
class InfoPanel : public ui::View {
public:
    // Hides after 3 s without a button title, never with one (no button is shown either way).
    static std::shared_ptr<InfoPanel>
    showPanelInViewtypetitlebuttonTitle(ui::View& view, int type, const std::string& title,
                                        const std::optional<std::string>& buttonTitle);
    // The title in white (type 0) or black.
    static std::shared_ptr<InfoPanel>
    showPanelInViewtypetitlebuttonTitlehideAfter(ui::View& view, int type, const std::string& title,
                                                 const std::optional<std::string>& buttonTitle, double hideAfter);
    // Hides by itself after `hideAfter` seconds when that is above 0.
    static std::shared_ptr<InfoPanel>
    showPanelInViewtypeattributedTitlebuttonTitlehideAfter(ui::View& view, int type, const gfx::AttributedString& title,
                                                           const std::optional<std::string>& buttonTitle,
                                                           double hideAfter);
    // A new panel sliding in from the bottom of its frame.
    static std::shared_ptr<InfoPanel> infoPanelWithTypeframe(int type, const gfx::Rect& frame);

    InfoPanel(const gfx::Rect& frame, int type);
    ~InfoPanel() override;
    const char* className() const override { return "InfoPanel"; }

    // Cancels a scheduled hide, slides the banner out above its view, then removes it and posts
    // kInfoPanelDidDisappear.
    void hidePanel();
    void buttonPressed(ui::Button* sender);
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void layoutSubviews() override;

    const std::shared_ptr<InfoTitleLabel>& titleLabel();
    const std::shared_ptr<ui::ImageView>& backgroundGradient() const { return backgroundGradient_; }
    int type() const { return type_; }
    InfoPanelDelegate* delegate() const { return delegate_; }
    void setDelegate(InfoPanelDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ui::Layer>& line() const { return line_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    void setButton(std::shared_ptr<ui::Button> button) { button_ = std::move(button); }
    // Whether a hide is scheduled.
    bool hideScheduled() const;

private:
    void initCommon();
    void scheduleHide(double seconds);
    void cancelScheduledHide();
    void animationDidStop();

    std::shared_ptr<InfoTitleLabel> titleLabel_;
    std::shared_ptr<ui::ImageView> backgroundGradient_;
    int type_ = 0;
    InfoPanelDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::Layer> line_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<dispatch::Timer> hideTimer_;
    bool gone_ = false;
};
