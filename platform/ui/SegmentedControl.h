#pragma once

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

// The toolkit's values; the bar style (2) is the one the screens set.
enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

// A row of titled segments of which one is selected. A touch that lifts on the segment it went
// down on selects it and sends value changed (a momentary control sends it and selects
// nothing); choosing the selected segment again sends nothing. Setting the index from code
// sends nothing. Segments share the width left by those given a fixed width (0: automatic).
// Main thread only.
class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    static constexpr double kHeight = 29;

    // A control sized to fit its titles (equal segments as wide as the widest title needs).
    explicit SegmentedControl(std::vector<std::string> items = {});

    const char* className() const override { return "SegmentedControl"; }

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    std::string titleForSegmentAtIndex(int index) const;
    void setTitleforSegmentAtIndex(std::string title, int index);
    void insertSegmentWithTitleatIndexanimated(std::string title, int index, bool animated);
    void removeSegmentAtIndexanimated(int index, bool animated);
    void removeAllSegments();

    int selectedSegmentIndex() const { return selected_; }
    // kNoSegment or an index; anything else is ignored.
    void setSelectedSegmentIndex(int index);
    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(SegmentedControlStyle style);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }
    // 0: automatic (the default). Negative widths are ignored.
    void setWidthforSegmentAtIndex(double width, int index);
    double widthForSegmentAtIndex(int index) const;
    void setEnabledforSegmentAtIndex(bool enabled, int index);
    bool isEnabledForSegmentAtIndex(int index) const;
    std::optional<gfx::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> color);

    // Where each segment lies in the bounds, left to right.
    std::vector<gfx::Rect> segmentRects() const;
    // The segment under `point` (bounds coordinates); kNoSegment when none.
    int segmentAtPoint(gfx::Point point) const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    bool beginTrackingWithTouch(const Touch& touch, const Event* event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

private:
    struct Segment {
        std::string title;
        double width = 0;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
    bool momentary_ = false;
    std::optional<gfx::Color> tint_;
};

}  // namespace ui
