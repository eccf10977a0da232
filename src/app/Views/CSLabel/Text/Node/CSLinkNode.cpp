#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"

std::shared_ptr<CSLinkNode> CSLinkNode::initWithTextURLnext(std::optional<std::string> text, std::string url,
                                                            std::shared_ptr<CSNode> next)
{
    auto link = make<CSLinkNode>(std::move(text), std::move(next));
    link->URL_ = std::move(url);
    return link;
}

bool CSLinkNode::appendOuterText(std::string& out) const
{
    out += URL_;
    return true;
}

std::shared_ptr<CSButtonNode> CSButtonNode::initWithTextURLnext(std::optional<std::string> text, std::string url,
                                                                std::shared_ptr<CSNode> next)
{
    auto button = make<CSButtonNode>(std::move(text), std::move(next));
    button->URL_ = std::move(url);
    return button;
}
