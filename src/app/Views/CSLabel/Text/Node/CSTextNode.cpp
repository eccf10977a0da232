#include "app/Views/CSLabel/Text/Node/CSTextNode.h"

std::shared_ptr<CSTextNode> CSTextNode::initWithTextnext(std::string text, std::shared_ptr<CSNode> next)
{
    std::shared_ptr<CSTextNode> node(new CSTextNode());
    node->text_ = std::move(text);
    node->setNextSibling(std::move(next));
    return node;
}

bool CSTextNode::appendOuterText(std::string& out) const
{
    out += text_;
    return true;
}

bool CSTextNode::appendOuterHTML(std::string& out) const
{
    out += text_;  // as it stands: the markup of a text node is its text
    return true;
}
