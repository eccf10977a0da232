#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace ui {

class ImageView;
class Label;

enum class ButtonType { Custom, RoundedRect };

// A control showing an image and a title side by side over a background image, each chosen
// by the control state (a state with no value of its own shows the normal state's). The
// content sits in the bounds less contentEdgeInsets, aligned by the content alignments;
// imageEdgeInsets and titleEdgeInsets shift the image and the title. Subclasses may place
// them differently by overriding the rect methods. Main thread only.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const gfx::Rect& frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

    const char* className() const override { return "Button"; }
    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<gfx::Color> color, unsigned state);
    std::optional<gfx::Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(std::optional<gfx::Color> color, unsigned state);
    std::optional<gfx::Color> titleShadowColorForState(unsigned state) const;
    void setImage(const gfx::Image& image, unsigned state);
    gfx::Image imageForState(unsigned state) const;
    void setBackgroundImage(const gfx::Image& image, unsigned state);
    gfx::Image backgroundImageForState(unsigned state) const;

    // The values of the current state.
    std::string currentTitle() const { return titleForState(state()).value_or(""); }
    gfx::Color currentTitleColor() const;
    gfx::Image currentImage() const { return imageForState(state()); }
    gfx::Image currentBackgroundImage() const { return backgroundImageForState(state()); }

    gfx::EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const gfx::EdgeInsets& insets);
    gfx::EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const gfx::EdgeInsets& insets);
    gfx::EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const gfx::EdgeInsets& insets);

    // The label and image view showing the current title and image (made on first use).
    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    virtual gfx::Rect backgroundRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect contentRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const;
    virtual gfx::Rect imageRectForContentRect(const gfx::Rect& contentRect) const;

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    // Image and title side by side plus the content insets.
    gfx::Size sizeThatFits(gfx::Size size) const override;

    // A rule an application installs over the touch area of every button for the whole
    // process: when it gives a rectangle (in the button's bounds space) for a button, the button
    // answers a point inside it with itself and any other point with null, instead of the
    // view's own hit test; no rectangle keeps the view's hit test. A hidden or disabled-for-touch
    // button takes no touch either way. An empty function removes the rule.
    using TouchAreaRule = std::function<std::optional<gfx::Rect>(const Button&)>;
    static void setTouchAreaRule(TouchAreaRule rule);
    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;

protected:
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
    gfx::Size titleSize() const;
    gfx::Font titleFont() const;
    void updateContent();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, gfx::Color> titleColors_;
    std::map<unsigned, gfx::Color> shadowColors_;
    std::map<unsigned, gfx::Image> images_;
    std::map<unsigned, gfx::Image> backgrounds_;
    gfx::EdgeInsets contentInsets_;
    gfx::EdgeInsets titleInsets_;
    gfx::EdgeInsets imageInsets_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
