#pragma once

#include "app/Views/CSLabel/Text/Node/CSElement.h"

// What a link and a button share: an address, a highlighted state, the init… makers that take
// an address, and the description "<first child>".
template <class Self, class Base>
class CSAddressedElement : public Base {
public:
    static std::shared_ptr<Self> initWithURL(std::string url) { return initWithTextURLnext(std::nullopt, std::move(url), nullptr); }
    static std::shared_ptr<Self> initWithURLnext(std::string url, std::shared_ptr<CSNode> next)
    {
        return initWithTextURLnext(std::nullopt, std::move(url), std::move(next));
    }
    static std::shared_ptr<Self> initWithTextURLnext(std::optional<std::string> text, std::string url,
                                                     std::shared_ptr<CSNode> next)
    {
        auto element = CSElement::template make<Self>(std::move(text), std::move(next));
        element->URL_ = std::move(url);
        return element;
    }

    const std::string& URL() const { return URL_; }
    void setURL(std::string url) { URL_ = std::move(url); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    std::string description() const override { return "<" + this->firstChildDescription() + ">"; }

protected:
    CSAddressedElement() = default;

    std::string URL_;
    bool highlighted_ = false;
};

// "a", and a web address or phone number found in text. Its plain text is its address, not
// its visible text.
class CSLinkNode : public CSAddressedElement<CSLinkNode, CSInline>, public CSElementMakers<CSLinkNode> {
    CS_ELEMENT_MAKERS(CSLinkNode)
    friend class CSAddressedElement<CSLinkNode, CSInline>;

protected:
    CSLinkNode() = default;
    bool appendOuterText(std::string& out) const override;
};

// "button".
class CSButtonNode : public CSAddressedElement<CSButtonNode, CSInlineBlock>, public CSElementMakers<CSButtonNode> {
    CS_ELEMENT_MAKERS(CSButtonNode)
    friend class CSAddressedElement<CSButtonNode, CSInlineBlock>;

protected:
    CSButtonNode() = default;
};
