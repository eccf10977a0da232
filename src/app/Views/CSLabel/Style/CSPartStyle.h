#pragma once

#include <string>

#include "app/Views/CSLabel/Style/CSStyle.h"

// A named sub-style that the chain carries but does not draw; a frame draws it on request
// (drawPart).
class CSPartStyle : public CSStyle {
public:
    CSPartStyle() = default;
    const char* className() const override { return "CSPartStyle"; }

    static std::shared_ptr<CSPartStyle> styleWithNamestylenext(std::string name, std::shared_ptr<CSStyle> style,
                                                               std::shared_ptr<CSStyle> next);

    // Draws the part's style instead of this link.
    void drawPart(CSStyleContext& context) const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::shared_ptr<CSStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<CSStyle> style) { style_ = std::move(style); }

private:
    std::string name_;
    std::shared_ptr<CSStyle> style_;
};
