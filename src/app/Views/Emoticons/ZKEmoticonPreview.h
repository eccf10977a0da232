#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class ZKEmoticonNode;

// The bubble over the emoticon under the finger: its picture enlarged and its phrase, on the
// skin picture "emoticonPreview_background" (80 x 120). Main thread only.
class ZKEmoticonPreview : public ui::View {
public:
    ZKEmoticonPreview();
    explicit ZKEmoticonPreview(const gfx::Rect& frame);
    const char* className() const override { return "ZKEmoticonPreview"; }

    const std::shared_ptr<ZKEmoticonNode>& emoticonNode() const { return emoticonNode_; }
    // Shows `node`'s picture and phrase; the same emoticon again changes nothing.
    void setEmoticonNode(const std::shared_ptr<ZKEmoticonNode>& node);

    void setFrame(const gfx::Rect& frame) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    const gfx::Image& backgroundImage() const { return backgroundImage_; }
    const std::shared_ptr<ui::ImageView>& previewImageView() const { return previewImageView_; }
    const std::shared_ptr<ui::Label>& previewPhraseLabel() const { return previewPhraseLabel_; }

private:
    void setup();

    gfx::Image backgroundImage_;
    std::shared_ptr<ZKEmoticonNode> emoticonNode_;
    std::shared_ptr<ui::ImageView> previewImageView_;
    std::shared_ptr<ui::Label> previewPhraseLabel_;
};
