/*
 * Keeps an element's children as a singly linked sibling chain and derives search, text and markup
 * from it. firstChild_ owns the head, while lastChild_ is a weak shortcut to the tail that
 * addChild and replaceChildwithChild must keep in step with the links. Both set parents through
 * shared_from_this, so the element must already be held by a shared_ptr. The append methods return
 * whether the siblings behind the node are to be written too.
 */
#include "app/Views/CSLabel/Text/Node/CSElement.h"

#include "app/Views/CSLabel/Text/Node/CSTextNode.h"

CSElement::~CSElement()
{
    releaseChain(std::move(firstChild_));
}

void CSElement::addChild(std::shared_ptr<CSNode> child)
{
    if (!child) return;
    if (!firstChild_) {
        firstChild_ = child;
    } else if (auto last = lastChild()) {
        last->setNextSibling(child);
    }
    // The added node may bring siblings: after adding B with C behind it, the tail is C, and the
    // next child goes after C.
    lastChild_ = findLastSibling(child);
    child->setParentNode(shared_from_this());
}

void CSElement::addText(std::string text)
{
    addChild(CSTextNode::initWithText(std::move(text)));
}

void CSElement::replaceChildwithChild(const std::shared_ptr<CSNode>& oldChild, std::shared_ptr<CSNode> newChild)
{
    if (!oldChild || oldChild == newChild) return;
    // Read before any relinking, as the tail must move when the replaced child was the last one.
    const bool wasLast = lastChild() == oldChild;
    if (oldChild == firstChild_) {
        // Holds the rest of the chain before oldChild lets go of it; otherwise those nodes could
        // lose their owner.
        std::shared_ptr<CSNode> rest = oldChild->nextSibling();
        oldChild->setNextSibling(nullptr);
        if (newChild) {
            newChild->setParentNode(shared_from_this());
            newChild->setNextSibling(rest);
            if (wasLast) lastChild_ = newChild;
            firstChild_ = std::move(newChild);
        } else {
            // Removing the first child keeps the children behind it.
            if (wasLast) lastChild_.reset();
            firstChild_ = std::move(rest);
        }
        return;
    }
    // The chain has no back links, so the predecessor is found by walking. Removing C from A, B, C
    // stops at B, which then becomes the tail.
    std::shared_ptr<CSNode> before = firstChild_;
    while (before && before->nextSibling() != oldChild) before = before->nextSibling();
    if (!before) return;  // not a child
    std::shared_ptr<CSNode> rest = oldChild->nextSibling();
    if (newChild) {
        newChild->setParentNode(shared_from_this());
        newChild->setNextSibling(rest);
        before->setNextSibling(newChild);
    } else {
        before->setNextSibling(rest);
    }
    oldChild->setNextSibling(nullptr);
    if (wasLast) lastChild_ = newChild ? newChild : before;
}

std::shared_ptr<CSElement> CSElement::getElementByClassName(std::string_view name) const
{
    return getElementByClassNameInChain(firstChild_, name);
}

std::shared_ptr<CSElement> CSElement::getElementByClassNameInChain(const std::shared_ptr<CSNode>& head,
                                                                   std::string_view name)
{
    for (const CSNode* node = head.get(); node; node = node->nextSibling().get()) {
        const auto* element = dynamic_cast<const CSElement*>(node);
        if (!element) continue;
        // The match is exact, so an empty name finds the first element without a class.
        if (element->className_ == name) {
            return std::static_pointer_cast<CSElement>(const_cast<CSElement*>(element)->shared_from_this());
        }
        if (auto found = element->getElementByClassName(name)) return found;
    }
    return nullptr;
}

std::string CSElement::description() const
{
    return firstChildDescription();
}

std::string CSElement::firstChildDescription() const
{
    return firstChild_ ? firstChild_->description() : std::string();
}

std::string CSElement::childText() const
{
    return firstChild_ ? firstChild_->outerText() : std::string();
}

bool CSElement::appendOuterText(std::string& out) const
{
    out += childText();
    return false;  // an element speaks for its children, not for its siblings
}

bool CSElement::appendOuterHTML(std::string& out) const
{
    if (firstChild_) {
        out += "<div>";
        out += firstChild_->outerHTML();
        out += "</div>";
    } else {
        out += "<div/>";
    }
    return true;
}

// Ownership of the child chain moves to the caller's vector, leaving this element with no first
// child.
void CSElement::takeOwnedChains(std::vector<std::shared_ptr<CSNode>>& out)
{
    CSNode::takeOwnedChains(out);
    if (firstChild_) out.push_back(std::move(firstChild_));
}

bool CSLineBreakNode::appendOuterText(std::string& out) const
{
    out += '\n';
    return true;
}
