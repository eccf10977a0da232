/*
 * Keeps one string that serves unchanged as plain text, markup and description. Both append
 * functions return true, so a walk goes on to the siblings.
 */
#pragma once

#include "app/Views/CSLabel/Text/Node/CSNode.h"

// A run of plain text.
class CSTextNode : public CSNode {
public:
    static std::shared_ptr<CSTextNode> initWithText(std::string text) { return initWithTextnext(std::move(text), nullptr); }
    static std::shared_ptr<CSTextNode> initWithTextnext(std::string text, std::shared_ptr<CSNode> next);

    const std::string& text() const { return text_; }
    // Replaces the text only; the sibling and parent links stay.
    void setText(std::string text) { text_ = std::move(text); }

    std::string description() const override { return text_; }

protected:
    CSTextNode() = default;
    bool appendOuterText(std::string& out) const override;
    bool appendOuterHTML(std::string& out) const override;

private:
    std::string text_;
};
