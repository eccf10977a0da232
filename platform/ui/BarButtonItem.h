#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

namespace ui {

class Button;
class View;

// The toolkit's ready-made items (the ones the screens use).
enum class BarButtonSystemItem { Done = 0, Cancel = 1, FlexibleSpace = 5, FixedSpace = 6 };
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// A button on a navigation bar or a toolbar: a title, an image or a custom view, and a
// target-action called when it is tapped (the bar makes the button that shows it). A flexible
// space stretches between items on a toolbar; a fixed space is `width` wide. Main thread only.
class BarButtonItem : public ns::Object {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    BarButtonItem(std::string title, BarButtonItemStyle style, const void* target, std::string action,
                  Action handler);
    BarButtonItem(const gfx::Image& image, BarButtonItemStyle style, const void* target, std::string action,
                  Action handler);
    BarButtonItem(BarButtonSystemItem item, const void* target, std::string action, Action handler);
    explicit BarButtonItem(std::shared_ptr<View> customView);

    const char* className() const override { return "BarButtonItem"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image);
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    // -1 for an item that is not a system item.
    int systemItem() const { return systemItem_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }

    // The target and action name identify the pair (the toolkit's target and selector).
    const void* target() const { return target_; }
    const std::string& action() const { return actionName_; }
    void setTargetAction(const void* target, std::string action, Action handler);
    // What a tap does: calls the action when the item is enabled.
    void sendAction();

    // The view a bar shows for the item: the custom view, else a button made once that shows
    // the title or image and sends the action (disabled with the item).
    std::shared_ptr<View> barView();

    // Called by the bar showing the item so that it redraws when the item changes.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed();

    std::string title_;
    gfx::Image image_;
    std::shared_ptr<View> customView_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    int systemItem_ = -1;
    bool enabled_ = true;
    int tag_ = 0;
    double width_ = 0;
    const void* target_ = nullptr;
    std::string actionName_;
    Action handler_;
    std::function<void()> changed_;
    std::shared_ptr<Button> button_;
};

}  // namespace ui
