#pragma once

#include <memory>
#include <string>

#include "app/Views/ZKView.h"

namespace ui {
class Label;
}

// The message list's one-line status strip (20 points high, a small centred text) shown under
// its title bar while the connection logs in or after a login failed. Main thread only.
class ZKLoadingView : public ZKView {
public:
    using ZKView::ZKView;
    const char* className() const override { return "ZKLoadingView"; }

    std::string text();
    void setText(const std::string& text);
    // The strip is (0, 0, 328, 20) in every orientation, its label filling it.
    void rotateToOrientation(int orientation) override;

    const std::shared_ptr<ui::Label>& textLabel();
    void setTextLabel(std::shared_ptr<ui::Label> label) { textLabel_ = std::move(label); }

private:
    std::shared_ptr<ui::Label> textLabel_;
};
