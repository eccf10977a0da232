#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"

namespace ui {
class View;
}

// One piece of a view that assistive technology reads on its own: where it is on the screen,
// what kind of thing it is (its traits) and the text read for it. A view that is a container
// of elements lists them; the element knows its container without keeping it alive.
//
// The view layer has no accessibility bridge yet, so nothing on Linux reads these; the rich-text
// label keeps them as the toolkit's protocol describes. Main thread only.
class CSAccessibilityElement : public ns::Object {
public:
    // Traits, by the toolkit's bit values.
    static constexpr std::uint64_t kTraitNone = 0;
    static constexpr std::uint64_t kTraitLink = 1u << 1;
    static constexpr std::uint64_t kTraitStaticText = 1u << 6;

    explicit CSAccessibilityElement(const std::shared_ptr<ui::View>& container) : container_(container) {}
    const char* className() const override { return "CSAccessibilityElement"; }

    // The view the element belongs to; null once it is gone.
    std::shared_ptr<ui::View> accessibilityContainer() const { return container_.lock(); }
    // In screen points.
    const gfx::Rect& accessibilityFrame() const { return frame_; }
    void setAccessibilityFrame(const gfx::Rect& frame) { frame_ = frame; }
    std::uint64_t accessibilityTraits() const { return traits_; }
    void setAccessibilityTraits(std::uint64_t traits) { traits_ = traits; }
    const std::string& accessibilityLabel() const { return label_; }
    void setAccessibilityLabel(std::string label) { label_ = std::move(label); }

private:
    std::weak_ptr<ui::View> container_;
    gfx::Rect frame_;
    std::uint64_t traits_ = kTraitNone;
    std::string label_;
};
