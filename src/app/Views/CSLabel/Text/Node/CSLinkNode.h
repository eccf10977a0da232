#pragma once

#include "app/Views/CSLabel/Text/Node/CSElement.h"

// "a", and a web address or phone number found in text. Its plain text is its address, not
// its visible text.
class CSLinkNode : public CSInline, public CSElementMakers<CSLinkNode> {
    CS_ELEMENT_MAKERS(CSLinkNode)

public:
    static std::shared_ptr<CSLinkNode> initWithURL(std::string url) { return initWithTextURLnext(std::nullopt, std::move(url), nullptr); }
    static std::shared_ptr<CSLinkNode> initWithURLnext(std::string url, std::shared_ptr<CSNode> next)
    {
        return initWithTextURLnext(std::nullopt, std::move(url), std::move(next));
    }
    static std::shared_ptr<CSLinkNode> initWithTextURLnext(std::optional<std::string> text, std::string url,
                                                           std::shared_ptr<CSNode> next);

    const std::string& URL() const { return URL_; }
    void setURL(std::string url) { URL_ = std::move(url); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    std::string description() const override { return "<" + firstChildDescription() + ">"; }

protected:
    CSLinkNode() = default;
    bool appendOuterText(std::string& out) const override;

private:
    std::string URL_;
    bool highlighted_ = false;
};

// "button".
class CSButtonNode : public CSInlineBlock, public CSElementMakers<CSButtonNode> {
    CS_ELEMENT_MAKERS(CSButtonNode)

public:
    static std::shared_ptr<CSButtonNode> initWithURL(std::string url) { return initWithTextURLnext(std::nullopt, std::move(url), nullptr); }
    static std::shared_ptr<CSButtonNode> initWithURLnext(std::string url, std::shared_ptr<CSNode> next)
    {
        return initWithTextURLnext(std::nullopt, std::move(url), std::move(next));
    }
    static std::shared_ptr<CSButtonNode> initWithTextURLnext(std::optional<std::string> text, std::string url,
                                                             std::shared_ptr<CSNode> next);

    const std::string& URL() const { return URL_; }
    void setURL(std::string url) { URL_ = std::move(url); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    std::string description() const override { return "<" + firstChildDescription() + ">"; }

protected:
    CSButtonNode() = default;

private:
    std::string URL_;
    bool highlighted_ = false;
};
