#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Text.h"
#include "platform/ui/TableViewCell.h"

namespace ui {
class Label;
}

// A label/value row of the contact card: the label on the left, the value right-aligned, both in
// the bold 20-point system font, each vertically centred on one line of that font. The cell's
// inner scroll view does not delay content touches. Main thread only.
class ContactInfoCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ContactInfoCell";

    explicit ContactInfoCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             std::string reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "ContactInfoCell"; }

    const std::shared_ptr<ui::Label>& leftLabel();
    const std::shared_ptr<ui::Label>& rightLabel();

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> makeLabel(const gfx::Rect& frame, gfx::TextAlignment alignment);

    std::shared_ptr<ui::Label> leftLabel_;
    std::shared_ptr<ui::Label> rightLabel_;
};
