/*
 * Shows one emoticon enlarged with its phrase over a skin picture. The picture and label are
 * subviews filled in by the node itself, while the background is painted in drawRect. The size
 * column is read once, at construction, for the subviews' first frames.
 */
#include "app/Views/Emoticons/ZKEmoticonPreview.h"

#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

ZKEmoticonPreview::ZKEmoticonPreview() { setup(); }

ZKEmoticonPreview::ZKEmoticonPreview(const gfx::Rect& frame) : ui::View(frame) { setup(); }

void ZKEmoticonPreview::setup()
{
    setBackgroundColor(gfx::Color::clearColor());
    backgroundImage_ = skinImage("emoticonPreview_background");
    const bool big = GlobalCore::sharedInstance().isBigKeyboard();
    const ZKEmoticonMode& mode = currentEmoticonMode();
    // The big size starts with its column's picture frame, the normal size with a separate 24 x 24
    // one.
    previewImageView_ =
        std::make_shared<ui::ImageView>(big ? mode.bubblePictureFrame : kZKEmoticonPreviewInitialPictureFrame);
    previewImageView_->setBackgroundColor(gfx::Color::clearColor());
    previewPhraseLabel_ = std::make_shared<ui::Label>(mode.bubbleLabelFrame);
    previewPhraseLabel_->setFont(gfx::Font::systemFont(12));
    previewPhraseLabel_->setTextColor(gfx::Color::blackColor());
    previewPhraseLabel_->setTextAlignment(gfx::TextAlignment::Center);
    previewPhraseLabel_->setBackgroundColor(gfx::Color::clearColor());
    addSubview(previewImageView_);
    addSubview(previewPhraseLabel_);
}

void ZKEmoticonPreview::setEmoticonNode(const std::shared_ptr<ZKEmoticonNode>& node)
{
    // Compares node identity, not content. Passing null forgets the node but leaves the last
    // picture and phrase in the subviews.
    if (node == emoticonNode_) return;
    emoticonNode_ = node;
    if (emoticonNode_) emoticonNode_->setPreviewImageViewpreviewPhraseLabel(*previewImageView_, *previewPhraseLabel_);
}

void ZKEmoticonPreview::setFrame(const gfx::Rect& frame)
{
    ui::View::setFrame(frame);
    setNeedsDisplay();
}

void ZKEmoticonPreview::drawRect(gfx::Context& context, const gfx::Rect&)
{
    // The fixed size matches the 80 x 120 frame the panel gives the bubble; change both together.
    if (backgroundImage_) backgroundImage_.drawInRect(context, {0, 0, 80, 120});
}
