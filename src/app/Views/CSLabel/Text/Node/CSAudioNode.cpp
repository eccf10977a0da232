/*
 * Builds audio nodes from a URL and writes them as a self-closing tag holding just that URL.
 */
#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"

std::shared_ptr<CSAudioNode> CSAudioNode::initWithURL(std::string url)
{
    auto node = init();
    node->setURL(std::move(url));
    return node;
}

bool CSAudioNode::appendOuterHTML(std::string& out) const
{
    out += "<audio src=\"" + URL_ + "\"/>";
    return true;
}
