/*
 * Keeps titles, colours and images per control state and shows those that fit the current state.
 * Setting a title, colour or image, or a change of state, leads to updateContent(), which fills a
 * label and an image view made on demand and asks for layout and drawing. layoutSubviews() then
 * computes both frames from the bounds, while drawRect() paints just the background beneath them.
 * The rectangle methods and sizeThatFits() measure through titleSize(), so they agree on the
 * title's size. One touch-area rule, shared by all buttons, can replace the usual hit test.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

Button::TouchAreaRule& buttonTouchAreaRule()
{
    // Created on first use, so a rule can be set even while other statics are being initialised.
    // It is empty until then.
    static Button::TouchAreaRule rule;
    return rule;
}

}  // namespace

Button::Button(ButtonType type) : type_(type) {}

Button::Button(const gfx::Rect& frame, ButtonType type) : Control(frame), type_(type) {}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state)
{
    // An exact match wins. If only selected and normal have values, a button both highlighted and
    // selected gets the normal one, because the combination tries highlighted but not selected.
    // With no normal value either, the result is nullopt.
    if (auto it = values.find(state); it != values.end()) return it->second;
    // Highlighted and selected at once falls back to highlighted, then to the normal state.
    if ((state & ControlStateHighlighted) && (state & ControlStateSelected)) {
        if (auto it = values.find(ControlStateHighlighted); it != values.end()) return it->second;
    }
    if (auto it = values.find(ControlStateNormal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    // No title removes the entry, so the state falls back to the normal title. An empty string
    // stays as an entry and makes the state show no title at all.
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<gfx::Color> color, unsigned state)
{
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    updateContent();
}

std::optional<gfx::Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void Button::setTitleShadowColor(std::optional<gfx::Color> color, unsigned state)
{
    if (color) {
        shadowColors_[state] = *color;
    } else {
        shadowColors_.erase(state);
    }
    updateContent();
}

std::optional<gfx::Color> Button::titleShadowColorForState(unsigned state) const
{
    return lookup(shadowColors_, state);
}

void Button::setImage(const gfx::Image& image, unsigned state)
{
    // A null image plays the part nullopt has for titles: it removes the entry and brings back the
    // fallback.
    if (image.isNull()) {
        images_.erase(state);
    } else {
        images_[state] = image;
    }
    updateContent();
}

gfx::Image Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(gfx::Image()); }

void Button::setBackgroundImage(const gfx::Image& image, unsigned state)
{
    if (image.isNull()) {
        backgrounds_.erase(state);
    } else {
        backgrounds_[state] = image;
    }
    // The background is painted by drawRect() and has no subview, so updateContent() is not
    // needed.
    setNeedsDisplay();
}

gfx::Image Button::backgroundImageForState(unsigned state) const
{
    return lookup(backgrounds_, state).value_or(gfx::Image());
}

gfx::Color Button::currentTitleColor() const
{
    // A colour set for the state, or found by the fallback, goes before the defaults of the type.
    // The white default of a highlighted rounded button stands out against the blue that
    // drawRect() fills in.
    if (auto c = titleColorForState(state())) return *c;
    if (type_ == ButtonType::RoundedRect) {
        return isHighlighted() ? gfx::Color::whiteColor() : gfx::Color::rgb(0.196, 0.310, 0.522);
    }
    return gfx::Color::whiteColor();
}

void Button::setContentEdgeInsets(const gfx::EdgeInsets& insets)
{
    contentInsets_ = insets;
    // Insets move frames without changing what is shown, so a new layout is enough; the same holds
    // for the next two setters.
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const gfx::EdgeInsets& insets)
{
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const gfx::EdgeInsets& insets)
{
    imageInsets_ = insets;
    setNeedsLayout();
}

const std::shared_ptr<Label>& Button::titleLabel()
{
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(type_ == ButtonType::RoundedRect ? gfx::Font::boldSystemFont(15) : gfx::Font::systemFont(15));
        titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
        titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        addSubview(titleLabel_);
        // titleLabel_ is already set here. That matters because updateContent() itself calls
        // titleLabel() when there is a title but no label; the nested run finds the label and does
        // not come back. imageView() relies on the same order.
        updateContent();
    }
    return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView()
{
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        // Index 0 keeps the image behind the title, whichever of the two was made first.
        insertSubview(imageView_, 0);
        updateContent();
    }
    return imageView_;
}

void Button::updateContent()
{
    // The label exists once the button has a title (or someone asked for it).
    const std::string title = currentTitle();
    if (!titleLabel_ && !title.empty()) titleLabel();
    if (titleLabel_) {
        titleLabel_->setText(title);
        titleLabel_->setTextColor(currentTitleColor());
        titleLabel_->setShadowColor(titleShadowColorForState(state()));
        // Hidden and not removed, so the label's font and other settings last until a title
        // appears again.
        titleLabel_->setHidden(title.empty());
    }
    const gfx::Image image = currentImage();
    if (!imageView_ && !image.isNull()) imageView();
    if (imageView_) {
        imageView_->setImage(image);
        imageView_->setHidden(image.isNull());
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::stateDidChange()
{
    Control::stateDidChange();
    // Every stored value may differ by state, so title, colours and image are all looked up again.
    updateContent();
}

gfx::Font Button::titleFont() const
{
    // Measuring does not create the label; without one it uses the size 15 system font that
    // titleLabel() gives to types other than RoundedRect.
    return titleLabel_ ? titleLabel_->font() : gfx::Font::systemFont(15);
}

gfx::Size Button::titleSize() const
{
    const std::string title = currentTitle();
    if (title.empty()) return {0, 0};
    return gfx::Text::sizeOf(title, titleFont());
}

gfx::Rect Button::backgroundRectForBounds(const gfx::Rect& bounds) const { return bounds; }

gfx::Rect Button::contentRectForBounds(const gfx::Rect& bounds) const
{
    const gfx::Rect r = bounds.insetBy(contentInsets_);
    // Insets that leave a null rectangle give an empty one at the centre of the bounds, so later
    // steps still have a usable position.
    return r.isNull() ? gfx::Rect{bounds.midX(), bounds.midY(), 0, 0} : r;
}

namespace {

// Places a box of `size` in `area` by the alignments; `offset` is where the box starts when
// the content (of `total` width) is aligned as a whole.
gfx::Rect place(const gfx::Rect& area, gfx::Size size, double total, double offset, ContentHorizontalAlignment h,
                ContentVerticalAlignment v)
{
    // Image and title are placed by separate calls that share one total. In an area 200 wide, a
    // centred 20 wide image and 80 wide title have total 100, so both start from x = 50: the image
    // at offset 0, the title at offset 20, which is x = 70.
    double x = area.origin.x;
    switch (h) {
    case ContentHorizontalAlignment::Center: x += (area.size.width - total) / 2; break;
    case ContentHorizontalAlignment::Right: x += area.size.width - total; break;
    // Fill only starts at the left here; titleRectForContentRect() does the widening before it
    // calls.
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill: break;
    }
    double y = area.origin.y, height = size.height;
    switch (v) {
    case ContentVerticalAlignment::Center: y += (area.size.height - height) / 2; break;
    case ContentVerticalAlignment::Bottom: y += area.size.height - height; break;
    case ContentVerticalAlignment::Top: break;
    case ContentVerticalAlignment::Fill: height = area.size.height; break;
    }
    return {x + offset, y, size.width, height};
}

gfx::Rect insetKeepingNull(const gfx::Rect& r, const gfx::EdgeInsets& insets)
{
    // Plain subtraction, so a size can go negative: width 10 with insets 8 and 8 gives -6. The
    // callers limit the results to 0.
    return {r.origin.x + insets.left, r.origin.y + insets.top, r.size.width - insets.left - insets.right,
            r.size.height - insets.top - insets.bottom};
}

}  // namespace

gfx::Rect Button::imageRectForContentRect(const gfx::Rect& content) const
{
    const gfx::Image image = currentImage();
    if (image.isNull()) return {content.midX(), content.midY(), 0, 0};
    const gfx::Rect area = insetKeepingNull(content, imageInsets_);
    gfx::Size size = image.size();
    // Width and height are capped separately, so the frame need not keep the image's proportions.
    size.width = std::min(size.width, std::max(0.0, area.size.width));
    size.height = std::min(size.height, std::max(0.0, area.size.height));
    const double total = size.width + titleSize().width;
    // Capping the total keeps the content from starting left of the area: a 20 wide image and 300
    // wide title in 200 count as 200, not 320.
    return place(area, size, std::min(total, area.size.width), 0, contentHorizontalAlignment(),
                 contentVerticalAlignment());
}

gfx::Rect Button::titleRectForContentRect(const gfx::Rect& content) const
{
    const gfx::Size title = titleSize();
    if (title.width <= 0) return {content.midX(), content.midY(), 0, 0};
    const gfx::Rect area = insetKeepingNull(content, titleInsets_);
    const gfx::Image image = currentImage();
    // Capped as in imageRectForContentRect(), so with equal insets the title begins where the
    // image ends.
    const double imageWidth = image.isNull() ? 0 : std::min(image.size().width, std::max(0.0, area.size.width));
    gfx::Size size = title;
    // The image takes its width first and the title gets the rest: 200 - 20 leaves 180 for a title
    // of 300, and never less than 0.
    size.width = std::max(0.0, std::min(title.width, area.size.width - imageWidth));
    size.height = std::min(title.height, std::max(0.0, area.size.height));
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill) size.width = std::max(0.0, area.size.width - imageWidth);
    return place(area, size, imageWidth + size.width, imageWidth, contentHorizontalAlignment(), contentVerticalAlignment());
}

void Button::layoutSubviews()
{
    const gfx::Rect content = contentRectForBounds(bounds());
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect r = backgroundRectForBounds(bounds());
    const gfx::Image background = currentBackgroundImage();
    // A background image replaces the drawn shape entirely, whatever the type.
    if (!background.isNull()) {
        context.drawImage(background, r);
        return;
    }
    if (type_ == ButtonType::RoundedRect) {
        // The toolkit's rounded-rectangle button: white (blue while pressed) with a grey edge.
        const gfx::Rect edge = r.insetBy(0.5, 0.5);
        // With the half-point inset, the line of width 1 centred on this path stays inside the
        // background rectangle.
        context.beginPath();
        context.addRoundedRect(edge, 9);
        context.setFillColor(isHighlighted() ? gfx::Color::rgb(0.2, 0.4, 0.9) : gfx::Color::whiteColor());
        context.fillPath();
        context.beginPath();
        context.addRoundedRect(edge, 9);
        context.setStrokeColor(gfx::Color::white(0.6));
        context.setLineWidth(1);
        context.strokePath();
    }
}

gfx::Size Button::sizeThatFits(gfx::Size) const
{
    const gfx::Image image = currentImage();
    const gfx::Size title = titleSize();
    const gfx::Size img = image.isNull() ? gfx::Size{} : image.size();
    // The offered size is ignored. A 20 by 20 image beside an 80 by 18 title needs 100 by 20; a
    // 120 by 30 background raises that to 120 by 30, and content insets of 10 left and right then
    // make the width 140. Title and image insets do not count.
    gfx::Size s{img.width + title.width, std::max(img.height, title.height)};
    const gfx::Image background = currentBackgroundImage();
    if (!background.isNull()) {
        s.width = std::max(s.width, background.size().width);
        s.height = std::max(s.height, background.size().height);
    }
    return {s.width + contentInsets_.left + contentInsets_.right, s.height + contentInsets_.top + contentInsets_.bottom};
}

void Button::setTouchAreaRule(TouchAreaRule rule) { buttonTouchAreaRule() = std::move(rule); }

std::shared_ptr<View> Button::hitTest(gfx::Point point, const Event* event)
{
    const TouchAreaRule& rule = buttonTouchAreaRule();
    const std::optional<gfx::Rect> area = rule ? rule(*this) : std::nullopt;
    // Without a rule, or when the rule gives no area for this button, the normal hit test decides.
    if (!area) return Control::hitTest(point, event);
    // This branch bypasses Control::hitTest, so it needs its own checks; without them the rule's
    // area would catch touches for a hidden or almost transparent button.
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01 || isAnimatingWithoutInteraction()) return nullptr;
    // The area may reach beyond the bounds, and a hit returns the button itself, not its label or
    // image view.
    return area->contains(point) ? sharedFromThis() : nullptr;
}

}  // namespace ui
