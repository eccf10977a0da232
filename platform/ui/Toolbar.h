#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class BarButtonItem;

// A bar of buttons: its items from left to right, a flexible space taking an equal share of the
// width left over and a fixed space its own width. Main thread only.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    Toolbar();
    explicit Toolbar(const gfx::Rect& frame);

    const char* className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::optional<gfx::Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> color);

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;
    std::optional<gfx::Color> barTint_;
};

}  // namespace ui
