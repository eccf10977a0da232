/*
 * Builds a table row from nested views, keeps its selected, highlighted and editing state, and
 * draws the built-in accessory marks. Setters that affect geometry store the new value and ask for
 * layout; layoutSubviews then takes the content area from contentFrame and places labels and image
 * inside it by style. Changes of selection and highlight go through updateSelectionLook instead.
 * The label and image getters create their view on first call, so the code here tests the members
 * directly, as calling a getter would add an unwanted view.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

constexpr double kMargin = 15;
constexpr double kEditingIndent = 38;
constexpr double kValue2Column = 91;  // width of the value-2 style's text column
const gfx::Color kDetailGray = gfx::Color::rgb(0.56, 0.56, 0.58);
const gfx::Color kValue2Blue = gfx::Color::rgb(0, 0.48, 1);
const gfx::Color kSelectedGray = gfx::Color::rgb(0.85, 0.85, 0.85);

// The mark an accessory type draws: a chevron, a check mark or an info circle (with a
// chevron for the detail disclosure).
class AccessoryMark : public View {
public:
    explicit AccessoryMark(TableViewCellAccessoryType type) : type_(type)
    {
        setOpaque(false);
        setUserInteractionEnabled(false);
        // The size set here is what the cell's layout reads back from bounds() to reserve room.
        // The last width, 42, is for the detail disclosure: the circle at the left and an 8 wide
        // chevron at the right edge.
        const double w = type == TableViewCellAccessoryType::DisclosureIndicator ? 8
                         : type == TableViewCellAccessoryType::Checkmark        ? 14
                         : type == TableViewCellAccessoryType::DetailButton     ? 22
                                                                                : 42;
        setFrame({0, 0, w, type == TableViewCellAccessoryType::DisclosureIndicator ? 13.0 : 22.0});
    }
    void drawRect(gfx::Context& c, const gfx::Rect& r) override
    {
        c.setLineWidth(2);
        const bool info = type_ == TableViewCellAccessoryType::DetailButton ||
                          type_ == TableViewCellAccessoryType::DetailDisclosureButton;
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            c.setStrokeColor(kValue2Blue);
            c.beginPath();
            // In a 14 by 22 rect midY is 11, so the stroke runs from (1, 11) down to (5, 16) and
            // up to (13, 6).
            c.moveTo({1, r.midY()});
            c.lineTo({5, r.midY() + 5});
            c.lineTo({13, r.midY() - 5});
            c.strokePath();
            return;
        }
        if (info) {
            c.setStrokeColor(kValue2Blue);
            c.setLineWidth(1);
            c.strokeEllipseInRect({1, 1, 20, 20});
            c.setFillColor(kValue2Blue);
            c.fillRect({10, 9, 2, 7});
            c.fillRect({10, 5, 2, 2});
        }
        if (type_ == TableViewCellAccessoryType::DisclosureIndicator ||
            type_ == TableViewCellAccessoryType::DetailDisclosureButton) {
            // Measuring from the right edge lets both chevron types share this code: x is 0 in the
            // 8 wide mark and 34 in the 42 wide one, clear of the circle, which ends at 21.
            const double x = r.maxX() - 8;
            c.setStrokeColor(gfx::Color::rgb(0.78, 0.78, 0.8));
            // The detail disclosure has just set the width to 1 for its circle, so the chevron
            // needs it set back.
            c.setLineWidth(2);
            c.beginPath();
            c.moveTo({x + 1, r.midY() - 6});
            c.lineTo({x + 7, r.midY()});
            c.lineTo({x + 1, r.midY() + 6});
            c.strokePath();
        }
    }

private:
    TableViewCellAccessoryType type_;
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(gfx::Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    setBackgroundColor(gfx::Color::whiteColor());
    setClipsToBounds(true);
    scrollView_ = std::make_shared<TableViewCellScrollView>(bounds());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setBackgroundColor(std::nullopt);
    addSubview(scrollView_);
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setOpaque(false);
    scrollView_->addSubview(contentView_);
    separator_ = std::make_shared<View>();
    separator_->setUserInteractionEnabled(false);
    separator_->setHidden(true);
    // Added after the scroll view so that the line lies above the content. It stays hidden until
    // setSeparator shows it.
    addSubview(separator_);
}

TableViewCell::~TableViewCell() = default;

const std::shared_ptr<Label>& TableViewCell::textLabel()
{
    // A new label joins the content view and requests layout, since it has no frame until
    // layoutSubviews gives it one.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setBackgroundColor(std::nullopt);
        textLabel_->setHighlightedTextColor(gfx::Color::blackColor());
        const bool small = style_ == TableViewCellStyle::Value2;
        textLabel_->setFont(small ? gfx::Font::boldSystemFont(12) : gfx::Font::systemFont(18));
        if (small) {
            textLabel_->setTextColor(kValue2Blue);
            textLabel_->setTextAlignment(gfx::TextAlignment::Right);
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

const std::shared_ptr<Label>& TableViewCell::detailTextLabel()
{
    // In the default style nothing is created, so the returned reference holds null and callers
    // must check it.
    if (!detailTextLabel_ && style_ != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setBackgroundColor(std::nullopt);
        switch (style_) {
        case TableViewCellStyle::Value1:
            detailTextLabel_->setFont(gfx::Font::systemFont(17));
            detailTextLabel_->setTextColor(kDetailGray);
            detailTextLabel_->setTextAlignment(gfx::TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2: detailTextLabel_->setFont(gfx::Font::systemFont(15)); break;
        // Only the subtitle style gets here, as the default style was ruled out above.
        default: detailTextLabel_->setFont(gfx::Font::systemFont(12)); break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

const std::shared_ptr<ImageView>& TableViewCell::imageView()
{
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setBackgroundColor(std::nullopt);
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    if (type == accessoryType_) return;
    accessoryType_ = type;
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    // The mark is made even while a custom accessory view is set, but then stays out of the tree;
    // setAccessoryView adds it once the custom view is cleared.
    accessoryMark_ = type == TableViewCellAccessoryType::None ? nullptr : std::make_shared<AccessoryMark>(type);
    if (accessoryMark_ && !accessoryView_) scrollView_->addSubview(accessoryMark_);
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (view == accessoryView_) return;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    // The mark comes out in either case and goes back only when no custom view is left, so the two
    // are never in the scroll view together.
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    if (accessoryView_) {
        scrollView_->addSubview(accessoryView_);
    } else if (accessoryMark_) {
        scrollView_->addSubview(accessoryMark_);
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (view == backgroundView_) return;
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 keeps it beneath the selected background, even when that one was set first.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

const std::shared_ptr<View>& TableViewCell::selectedBackgroundView()
{
    if (!selectedBackgroundView_) {
        auto view = std::make_shared<View>();
        view->setBackgroundColor(kSelectedGray);
        // The setter stores the view before it calls updateSelectionLook, which may call this
        // getter again; the second call finds the view in place, so the recursion ends.
        setSelectedBackgroundView(std::move(view));
    }
    return selectedBackgroundView_;
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (view == selectedBackgroundView_) return;
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setHidden(true);
        // Above the background view, below the content.
        insertSubviewBelow(selectedBackgroundView_, scrollView_.get());
    }
    // Gives the new view the current state at once. Passing null while the cell is selected or
    // highlighted makes updateSelectionLook create the default grey view, unless the selection
    // style is None.
    updateSelectionLook(false);
    setNeedsLayout();
}

void TableViewCell::prepareForReuse()
{
    // The flags are written directly, not through the virtual setters, so the look is updated once
    // and without animation. Text, image and accessory are left as they were, so whoever fills the
    // cell must set or clear them.
    selected_ = highlighted_ = false;
    editing_ = false;
    updateSelectionLook(false);
    setAlpha(1);
    setNeedsLayout();
}

void TableViewCell::setSelectedanimated(bool selected, bool animated)
{
    if (selected == selected_) return;
    selected_ = selected;
    updateSelectionLook(animated);
}

void TableViewCell::setHighlightedanimated(bool highlighted, bool animated)
{
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    updateSelectionLook(animated);
}

void TableViewCell::setEditinganimated(bool editing, bool)
{
    if (editing == editing_) return;
    // The indent itself is applied by contentFrame at the next layout.
    editing_ = editing;
    setNeedsLayout();
}

void TableViewCell::updateSelectionLook(bool animated)
{
    // Either flag is enough, so a selected cell keeps its look when the highlight ends. Every
    // style other than None gives the same look.
    const bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (on) selectedBackgroundView();
    if (textLabel_) textLabel_->setHighlighted(on);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
    if (imageView_) imageView_->setHighlighted(on);
    if (!selectedBackgroundView_) return;
    auto apply = [&] {
        // The view is unhidden when switching off too, so that its alpha can be seen fading to 0.
        selectedBackgroundView_->setHidden(false);
        selectedBackgroundView_->setAlpha(on ? 1 : 0);
    };
    if (animated) {
        View::animate(0.25, apply);
    } else {
        apply();
    }
}

void TableViewCell::setSeparator(bool shown, gfx::Color color)
{
    separator_->setHidden(!shown);
    separator_->setBackgroundColor(color);
}

// The content view's frame: the cell less the accessory on the right and, while editing, the
// indent for the editing control on the left.
gfx::Rect TableViewCell::contentFrame() const
{
    const gfx::Rect b = bounds();
    const double left = editing_ ? kEditingIndent : 0;
    double right = b.size.width;
    if (const auto& accessory = accessoryView_ ? accessoryView_ : accessoryMark_) {
        // The accessory takes its width, the right margin and a gap of 5. In a 320 wide cell with
        // a chevron, right is 320 - 15 - 8 - 5 = 292; while editing, the content starts at 38 and
        // is 254 wide.
        right = b.size.width - kMargin - accessory->bounds().size.width - 5;
    }
    return {left, 0, std::max(0.0, right - left), b.size.height};
}

// Lays the labels and the image out by style, as the toolkit does: the image at the left
// margin, centred vertically (none in the value-2 style); the text after it; the detail on the right (value 1), after a
// fixed column (value 2) or under the text (subtitle).
void TableViewCell::layoutSubviews()
{
    const gfx::Rect b = bounds();
    scrollView_->setFrame(b);
    // A content size equal to the frame leaves nothing to scroll.
    scrollView_->setContentSize(b.size);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    separator_->setFrame({kMargin, b.size.height - 0.5, std::max(0.0, b.size.width - kMargin), 0.5});
    const gfx::Rect content = contentFrame();
    contentView_->setFrame(content);
    if (const auto& accessory = accessoryView_ ? accessoryView_ : accessoryMark_) {
        const gfx::Size s = accessory->bounds().size;
        // The accessory keeps its own size and is centred vertically: the 8 by 13 chevron in a 320
        // by 44 cell lands at (297, 15).
        accessory->setFrame({b.size.width - kMargin - s.width, std::floor((b.size.height - s.height) / 2), s.width, s.height});
    }
    const double w = content.size.width;
    const double h = content.size.height;
    // The left edge of the text, in the content view's coordinates; an image moves it right.
    double x = kMargin;
    // The value-2 style shows no image.
    if (imageView_ && !imageView_->image().isNull() && style_ != TableViewCellStyle::Value2) {
        gfx::Size s = imageView_->image().size();
        // Images taller than the row shrink in proportion and smaller ones are not enlarged. At
        // row height 44 a 60 by 88 image becomes 30 by 44, and the text starts at 15 + 30 + 15 =
        // 60.
        if (s.height > h) s = {s.width * h / s.height, h};
        imageView_->setFrame({kMargin, std::floor((h - s.height) / 2), s.width, s.height});
        x = kMargin + s.width + kMargin;
    } else if (imageView_) {
        // An empty frame keeps an image view with no image, or one in the value-2 style, from
        // taking up space.
        imageView_->setFrame({});
    }
    const double right = w - kMargin;
    auto lineHeight = [](const std::shared_ptr<Label>& l) { return l->sizeThatFits({1e6, 1e6}).height; };
    switch (style_) {
    case TableViewCellStyle::Default:
        if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, right - x), h});
        break;
    case TableViewCellStyle::Value1: {
        double detailWidth = 0;
        if (detailTextLabel_) {
            // The detail is measured first and may take the whole line; the text gets the rest,
            // less a gap of 6. With x 15, right 305 and a detail 80 wide, the detail starts at 225
            // and the text is 204 wide.
            detailWidth = std::min(detailTextLabel_->sizeThatFits({1e6, h}).width, std::max(0.0, right - x));
            detailTextLabel_->setFrame({right - detailWidth, 0, detailWidth, h});
        }
        if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, right - x - detailWidth - (detailWidth > 0 ? 6 : 0)), h});
        break;
    }
    case TableViewCellStyle::Value2:
        // The right-aligned text ends at 91 and the detail starts at 97, so the two columns line
        // up from row to row whatever the text.
        if (textLabel_) textLabel_->setFrame({kMargin, 0, kValue2Column - kMargin, h});
        if (detailTextLabel_) detailTextLabel_->setFrame({kValue2Column + 6, 0, std::max(0.0, right - kValue2Column - 6), h});
        break;
    case TableViewCellStyle::Subtitle: {
        const double th = textLabel_ ? lineHeight(textLabel_) : 0;
        // An empty detail counts as no height, which centres the text label alone.
        const double dh = detailTextLabel_ && !detailTextLabel_->text().empty() ? lineHeight(detailTextLabel_) : 0;
        // The two lines are centred as one block: heights 22 and 15 in a 44 high row give a top of
        // 3, with the detail at 25.
        const double top = std::floor((h - th - dh) / 2);
        if (textLabel_) textLabel_->setFrame({x, top, std::max(0.0, right - x), th});
        if (detailTextLabel_) detailTextLabel_->setFrame({x, top + th, std::max(0.0, right - x), dh});
        break;
    }
    }
}

}  // namespace ui
