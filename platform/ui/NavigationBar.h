#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

class Button;
class Label;
class NavigationItem;

// The bar metrics a background image is set for (the toolkit's values).
enum class BarMetrics { Default = 0, LandscapePhone = 1 };

// A navigation bar's look: the one every bar shares (what a bar uses where it has no value of
// its own), and each bar's own.
class NavigationBarAppearance {
public:
    gfx::Image backgroundImageForBarMetrics(BarMetrics metrics) const;
    // A null image removes the shared background.
    void setBackgroundImageforBarMetrics(const gfx::Image& image, BarMetrics metrics);
    // Forgets everything set (between tests).
    void reset() { backgrounds_.clear(); }

private:
    std::map<BarMetrics, gfx::Image> backgrounds_;
};

// The bar along the top of a navigation controller: a stack of navigation items, of which the
// top one shows its title (or title view) in the middle and its items at the sides; without a
// left item, and unless hidden, a back button titled after the item below (its back item's
// title, else its title, else "Back") asks the bar's owner to go back. The background is the
// bar's image for the default metrics, else the shared appearance's, else its tint colour, else
// a light grey (translucent or not). Main thread only.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    // The appearance every bar shares; kept until exit.
    static NavigationBarAppearance& appearance();

    NavigationBar();
    explicit NavigationBar(const gfx::Rect& frame);
    ~NavigationBar() override;

    const char* className() const override { return "NavigationBar"; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    // The item below the top; null when there is none.
    std::shared_ptr<NavigationItem> backItem() const;
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);

    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    std::optional<gfx::Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> color);
    gfx::Image backgroundImageForBarMetrics(BarMetrics metrics) const;
    void setBackgroundImageforBarMetrics(const gfx::Image& image, BarMetrics metrics);
    // The image the bar draws: its own for the default metrics, else the shared one.
    gfx::Image effectiveBackgroundImage() const;

    // What the back button does (the navigation controller pops).
    void setBackHandler(std::function<void()> handler) { back_ = std::move(handler); }
    // The back button, while it shows.
    std::shared_ptr<Button> backButton() const;
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void itemsChanged();

    std::vector<std::shared_ptr<NavigationItem>> items_;
    bool translucent_ = true;
    std::optional<gfx::Color> barTint_;
    NavigationBarAppearance own_;  // this bar's own values
    std::function<void()> back_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::shared_ptr<View>> itemViews_;  // the views of the top item's buttons
};

}  // namespace ui
