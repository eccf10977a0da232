#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace gfx {
class Image;
}
namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace ui

// The standard height of a list's empty-list prompt.
inline constexpr double kPromptPanelHeight = 200;

// A list's empty-list prompt: a picture, a main text and a detail text centred as one block,
// which switches to a centred spinner with a loading text while the list loads (load type 1;
// every other type shows the prompt). The owner adds it to its list view and shows or hides it
// as the list is empty or not. Main thread only.
class PromptPanel : public ui::View {
public:
    // A prompt as wide as the main screen (or as `view`, which the caller adds it to), load type 0.
    static std::shared_ptr<PromptPanel> promptWithImagetextdetail(const gfx::Image& image, const std::string& text,
                                                                  const std::string& detail);
    static std::shared_ptr<PromptPanel> promptWithImagetextdetailinView(const gfx::Image& image,
                                                                        const std::string& text,
                                                                        const std::string& detail, ui::View& view);

    explicit PromptPanel(const gfx::Rect& frame);
    const char* className() const override { return "PromptPanel"; }

    std::uint8_t loadType() const { return loadType_; }
    void setLoadType(std::uint8_t type);
    void doneLoadingData() { setLoadType(2); }
    // Lays the panel out now and marks it for layout again.
    void forceToLayoutSubviews();
    void layoutSubviews() override;

    const std::shared_ptr<ui::ImageView>& imageView();
    const std::shared_ptr<ui::Label>& textLabel();
    const std::shared_ptr<ui::Label>& detailLabel();
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView();
    const std::shared_ptr<ui::Label>& loadLabel();

private:
    std::uint8_t loadType_ = 0;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
    std::shared_ptr<ui::Label> loadLabel_;
};
