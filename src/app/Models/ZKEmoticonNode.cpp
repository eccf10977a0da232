/*
 * Builds emoticon objects from their four texts and shows them, either on a grid page or in the
 * preview bubble. Drawing and preview both take the picture from image(), which looks it up by
 * file name at the time of the call, so the object holds no picture itself. The phrase is likewise
 * chosen anew at each call, from the current language.
 */
#include "app/Models/ZKEmoticonNode.h"

#include "app/GlobalCore/GlobalCore.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<ZKEmoticonNode> ZKEmoticonNode::nodeWithIDfileNamephrase_CNphrase_TW(std::string faceID,
                                                                                      std::string fileName,
                                                                                      std::string phrase_CN,
                                                                                      std::string phrase_TW)
{
    auto node = std::make_shared<ZKEmoticonNode>();
    node->faceID_ = std::move(faceID);
    node->fileName_ = std::move(fileName);
    node->phrase_CN_ = std::move(phrase_CN);
    node->phrase_TW_ = std::move(phrase_TW);
    return node;
}

const std::string& ZKEmoticonNode::phrase() const
{
    // The result refers to a text inside the node, so it stays valid only as long as the node
    // lives.
    return GlobalCore::sharedInstance().lanType() == 1 ? phrase_CN_ : phrase_TW_;
}

gfx::Image ZKEmoticonNode::image() const
{
    // An empty name would look up the folder itself.
    if (fileName_.empty()) return {};
    return gfx::Image::named("Resource/Face/" + fileName_);
}

void ZKEmoticonNode::draw(gfx::Context& context) const
{
    // With frame (10, 20, 30, 30) and a bounds origin of (2, 3), the picture goes into (12, 23,
    // 30, 30); the size of the bounds plays no part.
    drawInRect(context, {frame_.origin.x + bounds_.origin.x, frame_.origin.y + bounds_.origin.y, frame_.size.width,
                         frame_.size.height});
}

void ZKEmoticonNode::drawInRect(gfx::Context& context, const gfx::Rect& rect) const
{
    const gfx::Image picture = image();
    if (picture) picture.drawInRect(context, rect);
}

void ZKEmoticonNode::setPreviewImageViewpreviewPhraseLabel(ui::ImageView& imageView, ui::Label& label) const
{
    label.setText(phrase());
    imageView.setFrame(currentEmoticonMode().bubblePictureFrame);
    imageView.setImage(image());
}
