/*
 * Links nodes into sibling chains, walks the chains for text and markup, and frees them. A walk
 * ends at the first node whose append function returns false. The destructor and setNextSibling
 * both pass their chain to one release loop, so its length does not deepen the call stack.
 */
#include "app/Views/CSLabel/Text/Node/CSNode.h"

#include "app/Views/CSLabel/CSChainRelease.h"

CSNode::~CSNode()
{
    releaseChain(std::move(nextSibling_));
}

std::shared_ptr<CSNode> CSNode::initWithNextSibling(std::shared_ptr<CSNode> next)
{
    std::shared_ptr<CSNode> node(new CSNode());
    node->setNextSibling(std::move(next));
    return node;
}

void CSNode::setNextSibling(std::shared_ptr<CSNode> next)
{
    if (next == nextSibling_) return;
    // Only `next` itself gets the parent; nodes already linked behind it keep theirs.
    if (next) next->parentNode_ = parentNode_;
    std::shared_ptr<CSNode> old = std::move(nextSibling_);
    // `next` may come from the old chain: with A, B, C linked, A.setNextSibling(C) drops B, while
    // C survives because A holds it.
    nextSibling_ = std::move(next);
    releaseChain(std::move(old));
}

std::shared_ptr<CSNode> CSNode::findLastSibling(std::shared_ptr<CSNode> node)
{
    while (node && node->nextSibling_) node = node->nextSibling_;
    return node;
}

std::string CSNode::outerText() const
{
    std::string out;
    for (const CSNode* node = this; node; node = node->nextSibling_.get()) {
        if (!node->appendOuterText(out)) break;
    }
    return out;
}

std::string CSNode::outerHTML() const
{
    std::string out;
    for (const CSNode* node = this; node; node = node->nextSibling_.get()) {
        if (!node->appendOuterHTML(out)) break;
    }
    return out;
}

bool CSNode::appendOuterText(std::string&) const
{
    return false;  // the base node has no text and does not speak for its siblings
}

bool CSNode::appendOuterHTML(std::string&) const
{
    return true;  // no markup of its own, only the siblings'
}

void CSNode::takeOwnedChains(std::vector<std::shared_ptr<CSNode>>& out)
{
    // The move leaves `nextSibling_` null, so this node's destructor finds no chain left to
    // release.
    if (nextSibling_) out.push_back(std::move(nextSibling_));
}

void CSNode::releaseChain(std::shared_ptr<CSNode>&& head)
{
    releaseChainIteratively(std::move(head), [](CSNode& node, std::vector<std::shared_ptr<CSNode>>& pending) {
        node.takeOwnedChains(pending);
    });
}
