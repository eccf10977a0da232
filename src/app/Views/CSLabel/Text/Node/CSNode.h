#pragma once

#include <memory>
#include <string>
#include <vector>

class CSElement;

// One node of a parsed rich-text body. The tree is made of sibling chains: a node owns its
// next sibling and an element owns the first node of its child chain, so a chain is owned
// from its head; `parentNode` (and an element's `lastChild`) are weak back references.
//
// Nodes are held by std::shared_ptr and made through the static init… functions of each
// class. They carry content and attributes only; the style sheet decides how a node looks by
// its className and class. Main thread only.
//
// Every walk along a sibling chain (plain text, markup, release) is a loop, so a chain of any
// length is safe; walks into child chains recurse once per level of nesting, which the markup
// parser bounds.
//
// The nodes do not derive from ns::Object: an element's `className` field (the style class
// from the markup) would clash with the object root's className(), and nodes are never
// copied, observed or locked.
class CSNode : public std::enable_shared_from_this<CSNode> {
public:
    virtual ~CSNode();
    CSNode(const CSNode&) = delete;
    CSNode& operator=(const CSNode&) = delete;

    static std::shared_ptr<CSNode> init() { return initWithNextSibling(nullptr); }
    static std::shared_ptr<CSNode> initWithNextSibling(std::shared_ptr<CSNode> next);

    const std::shared_ptr<CSNode>& nextSibling() const { return nextSibling_; }
    // Keeps the new sibling (releasing the old one) and gives it this node's parent; setting
    // the current sibling again does nothing.
    void setNextSibling(std::shared_ptr<CSNode> next);
    std::shared_ptr<CSNode> parentNode() const { return parentNode_.lock(); }
    void setParentNode(const std::shared_ptr<CSNode>& parent) { parentNode_ = parent; }

    // The last node of the chain that starts at `node`; null for null.
    static std::shared_ptr<CSNode> findLastSibling(std::shared_ptr<CSNode> node);

    // This node when it is a T (or a subclass of it), else the nearest such ancestor; null above
    // the top.
    template <class T>
    std::shared_ptr<T> ancestorOrSelfWithClass()
    {
        for (std::shared_ptr<CSNode> node = shared_from_this(); node; node = node->parentNode()) {
            if (auto match = std::dynamic_pointer_cast<T>(node)) return match;
        }
        return nullptr;
    }

    virtual void performDefaultAction() {}

    // The plain text of this node and, for text, link, line-break and picture nodes, of the
    // siblings that follow (an element contributes its children's text only).
    std::string outerText() const;
    // The markup of this node and of the siblings that follow.
    std::string outerHTML() const;
    // Debugging text of this node (not of its siblings).
    virtual std::string description() const { return {}; }

protected:
    CSNode() = default;

    // Appends this node's own plain text; returns whether the next sibling's text follows.
    virtual bool appendOuterText(std::string& out) const;
    // Appends this node's own markup; returns whether the next sibling's markup follows.
    virtual bool appendOuterHTML(std::string& out) const;
    // Moves out every chain this node owns (its next sibling, an element's children), for the
    // release loop.
    virtual void takeOwnedChains(std::vector<std::shared_ptr<CSNode>>& out);

    // Releases the chains without recursion: a node that nothing else holds gives up its own
    // chains to the loop before it goes.
    static void releaseChain(std::shared_ptr<CSNode>&& head);

private:
    std::shared_ptr<CSNode> nextSibling_;
    std::weak_ptr<CSNode> parentNode_;
};
