#include "app/Views/CSLabel/Text/Node/CSFileNode.h"

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "platform/graphics/Image.h"

std::string CSFileNode::pathExtension() const
{
    std::string_view name(fileName_);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

gfx::Image CSFileNode::thumbnail() const
{
    return richTextThumbnail(pathExtension());
}

bool CSFileNode::appendOuterHTML(std::string& out) const
{
    out += "CSFileNode outerHTML";
    return false;  // a fixed text, without the siblings' markup
}
