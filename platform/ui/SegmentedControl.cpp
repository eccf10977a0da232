/*
 * Draws a row of titled segments and turns a press on one of them into a selection. Segments are
 * addressed by position, so selected_ has to move with them when earlier ones come or go.
 * segmentRects() is the one source of layout: drawing and hit testing both use it, so what is seen
 * and what is pressed agree. A press is remembered in pressed_ when tracking begins and takes
 * effect only if the touch ends on the same segment. Selecting in code redraws but sends no
 * action; a completed press may send value changed.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

constexpr double kTitlePadding = 12;
// Measuring and drawing share this font, so the widths sizeThatFits() computes match the titles as
// drawn. It is built once, on first use.
const gfx::Font& segmentFont()
{
    static const gfx::Font font = gfx::Font::systemFont(13);
    return font;
}

}  // namespace

SegmentedControl::SegmentedControl(std::vector<std::string> items)
{
    for (auto& title : items) segments_.push_back({std::move(title)});
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    // Has to come after the segments are filled in, since the size is measured from their titles.
    setFrame({{0, 0}, sizeThatFits({})});
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments()) return {};
    return segments_[static_cast<std::size_t>(index)].title;
}

void SegmentedControl::setTitleforSegmentAtIndex(std::string title, int index)
{
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[static_cast<std::size_t>(index)].title = std::move(title);
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitleatIndexanimated(std::string title, int index, bool)
{
    // An index out of range is brought to the nearest end: 9 with three segments becomes 3, which
    // appends.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{std::move(title)});
    // Keeps the same segment selected: with 1 selected, inserting at 1 moves the selection to 2.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndexanimated(int index, bool)
{
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment leaves none selected rather than passing the selection to a
    // neighbour.
    if (selected_ == index) {
        selected_ = kNoSegment;
    } else if (selected_ > index) {
        --selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // kNoSegment is let through to clear the selection; other indexes out of range leave it as it
    // was.
    if (index != kNoSegment && (index < 0 || index >= numberOfSegments())) return;
    selected_ = index;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style)
{
    style_ = style;
    setNeedsDisplay();
}

void SegmentedControl::setWidthforSegmentAtIndex(double width, int index)
{
    // Zero is accepted and makes the segment automatic again. NaN, infinity and negative widths
    // would upset the sums in segmentRects().
    if (index < 0 || index >= numberOfSegments() || !std::isfinite(width) || width < 0) return;
    segments_[static_cast<std::size_t>(index)].width = width;
    setNeedsDisplay();
}

double SegmentedControl::widthForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments()) return 0;
    return segments_[static_cast<std::size_t>(index)].width;
}

void SegmentedControl::setEnabledforSegmentAtIndex(bool enabled, int index)
{
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[static_cast<std::size_t>(index)].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const
{
    return index >= 0 && index < numberOfSegments() && segments_[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setTintColor(std::optional<gfx::Color> color)
{
    tint_ = color;
    setNeedsDisplay();
}

std::vector<gfx::Rect> SegmentedControl::segmentRects() const
{
    const gfx::Rect b = bounds();
    double fixed = 0;
    int automatic = 0;
    for (const auto& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
        } else {
            ++automatic;
        }
    }
    // Automatic segments split what the fixed ones leave: in a width of 200 with widths 50, 0 and
    // 0, each gets 75 and the segments start at 0, 50 and 125. The share stops at 0 when the fixed
    // widths use up everything.
    const double share = automatic > 0 ? std::max(0.0, b.size.width - fixed) / automatic : 0;
    std::vector<gfx::Rect> rects;
    double x = b.minX();
    for (const auto& s : segments_) {
        const double w = s.width > 0 ? s.width : share;
        rects.push_back({x, b.minY(), w, b.size.height});
        x += w;
    }
    return rects;
}

int SegmentedControl::segmentAtPoint(gfx::Point point) const
{
    const auto rects = segmentRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(point)) return static_cast<int>(i);
    }
    return kNoSegment;
}

gfx::Size SegmentedControl::sizeThatFits(gfx::Size) const
{
    double widest = 0;
    double fixed = 0;
    int automatic = 0;
    for (const auto& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
            continue;
        }
        ++automatic;
        // Equal shares mean every automatic segment needs room for the widest title: titles 30.2
        // and 50 wide need 55 and 74 with padding, so the two ask for 148.
        widest = std::max(widest, std::ceil(gfx::Text::sizeOf(s.title, segmentFont()).width) + 2 * kTitlePadding);
    }
    return {fixed + widest * automatic, kHeight};
}

bool SegmentedControl::beginTrackingWithTouch(const Touch& touch, const Event*)
{
    pressed_ = segmentAtPoint(touch.locationInView(this));
    return pressed_ != kNoSegment && isEnabledForSegmentAtIndex(pressed_);
}

void SegmentedControl::endTrackingWithTouch(const Touch* touch, const Event* event)
{
    const int pressed = pressed_;
    // Cleared before any return or action, so no press outlasts its touch.
    pressed_ = kNoSegment;
    if (!touch || pressed == kNoSegment || segmentAtPoint(touch->locationInView(this)) != pressed) return;
    // A momentary control reports each completed press and leaves selected_ alone.
    if (momentary_) {
        sendActionsForControlEvents(ControlEventValueChanged, event);
        return;
    }
    if (pressed == selected_) return;
    selected_ = pressed;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

void SegmentedControl::drawRect(gfx::Context& c, const gfx::Rect& r)
{
    const gfx::Color tint = tint_.value_or(gfx::Color::rgb(0, 0.48, 1));
    const auto rects = segmentRects();
    c.setLineWidth(1);
    c.setStrokeColor(tint);
    c.beginPath();
    c.addRoundedRect(r.insetBy(0.5, 0.5), 4);
    c.strokePath();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const bool on = static_cast<int>(i) == selected_;
        if (on) {
            c.save();
            c.beginPath();
            c.addRoundedRect(r.insetBy(0.5, 0.5), 4);
            // Clipping keeps the fill of an end segment within the rounded corners; restore()
            // lifts it before the dividers and titles are drawn.
            c.clip();
            c.setFillColor(tint);
            c.fillRect(rects[i]);
            c.restore();
        }
        if (i > 0) {
            c.setFillColor(tint);
            c.fillRect({rects[i].minX(), r.minY(), 1, r.size.height});
        }
        const gfx::Size text = gfx::Text::sizeOf(segments_[i].title, segmentFont());
        c.setFillColor(on ? gfx::Color::whiteColor() : tint.withAlpha(segments_[i].enabled ? 1 : 0.4));
        // The title is centred by its measured height: 16 high in a segment 30 high, it starts 7
        // from the top.
        gfx::Text::drawInRect(c, segments_[i].title,
                              {rects[i].minX() + 2, rects[i].midY() - text.height / 2, rects[i].size.width - 4, text.height},
                              segmentFont(), gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
    }
}

}  // namespace ui
