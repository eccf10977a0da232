#pragma once

#include <optional>
#include <string_view>

#include "app/Views/CSLabel/Text/Node/CSNode.h"

// A node with a child chain and a style class name. The plain element classes (inline,
// block, inline block, bold, italic, line break) add nothing but their class and live here.
class CSElement : public CSNode {
public:
    ~CSElement() override;

    const std::shared_ptr<CSNode>& firstChild() const { return firstChild_; }
    std::shared_ptr<CSNode> lastChild() const { return lastChild_.lock(); }
    const std::string& className() const { return className_; }
    void setClassName(std::string name) { className_ = std::move(name); }

    // Appends the node, with whatever siblings are chained behind it, to the child chain.
    void addChild(std::shared_ptr<CSNode> child);
    void addText(std::string text);
    // Replaces `oldChild` by `newChild`, or removes it when `newChild` is null. Nothing happens
    // when `oldChild` is not a child. Removing the first child keeps the rest of the chain.
    void replaceChildwithChild(const std::shared_ptr<CSNode>& oldChild, std::shared_ptr<CSNode> newChild);
    // The first descendant element whose className equals `name`, depth first; null for none.
    std::shared_ptr<CSElement> getElementByClassName(std::string_view name) const;
    // The same search over a chain of top-level nodes.
    static std::shared_ptr<CSElement> getElementByClassNameInChain(const std::shared_ptr<CSNode>& head,
                                                                  std::string_view name);

    std::string description() const override;

protected:
    CSElement() = default;

    // Makes an element of class T, links `next` behind it and, when `text` is given, adds a
    // text node with it as the first child.
    template <class T>
    static std::shared_ptr<T> make(std::optional<std::string> text, std::shared_ptr<CSNode> next)
    {
        std::shared_ptr<T> element(new T());
        element->setNextSibling(std::move(next));
        if (text) element->addText(std::move(*text));
        return element;
    }

    // The description of the first child, or "" without children.
    std::string firstChildDescription() const;
    // The plain text of the child chain.
    std::string childText() const;

    bool appendOuterText(std::string& out) const override;
    bool appendOuterHTML(std::string& out) const override;
    void takeOwnedChains(std::vector<std::shared_ptr<CSNode>>& out) override;

private:
    std::shared_ptr<CSNode> firstChild_;
    std::weak_ptr<CSNode> lastChild_;
    std::string className_;
};

// The init… makers every element class answers, for the class T.
template <class T>
struct CSElementMakers {
    static std::shared_ptr<T> init() { return T::template make<T>(std::nullopt, nullptr); }
    static std::shared_ptr<T> initWithText(std::optional<std::string> text)
    {
        return T::template make<T>(std::move(text), nullptr);
    }
    static std::shared_ptr<T> initWithTextnext(std::optional<std::string> text, std::shared_ptr<CSNode> next)
    {
        return T::template make<T>(std::move(text), std::move(next));
    }
};

#define CS_ELEMENT_MAKERS(Class)                                                               \
    friend class CSElement;                                                                    \
    friend struct CSElementMakers<Class>;                                                      \
                                                                                               \
public:                                                                                        \
    using CSElementMakers<Class>::init;                                                        \
    using CSElementMakers<Class>::initWithText;                                                \
    using CSElementMakers<Class>::initWithTextnext;

// "span".
class CSInline : public CSElement, public CSElementMakers<CSInline> {
    CS_ELEMENT_MAKERS(CSInline)
protected:
    CSInline() = default;
};

// "div", "p".
class CSBlock : public CSElement, public CSElementMakers<CSBlock> {
    CS_ELEMENT_MAKERS(CSBlock)
protected:
    CSBlock() = default;
};

// Only the base of the button node.
class CSInlineBlock : public CSElement, public CSElementMakers<CSInlineBlock> {
    CS_ELEMENT_MAKERS(CSInlineBlock)
protected:
    CSInlineBlock() = default;
};

// "b", "strong".
class CSBoldNode : public CSInline, public CSElementMakers<CSBoldNode> {
    CS_ELEMENT_MAKERS(CSBoldNode)
protected:
    CSBoldNode() = default;
};

// "i", "em".
class CSItalicNode : public CSInline, public CSElementMakers<CSItalicNode> {
    CS_ELEMENT_MAKERS(CSItalicNode)

public:
    std::string description() const override { return "/" + firstChildDescription() + "/"; }

protected:
    CSItalicNode() = default;
};

// "br", and a newline in text when line breaks are parsed. Its plain text is a newline.
class CSLineBreakNode : public CSBlock, public CSElementMakers<CSLineBreakNode> {
    CS_ELEMENT_MAKERS(CSLineBreakNode)
protected:
    CSLineBreakNode() = default;
    bool appendOuterText(std::string& out) const override;
};
