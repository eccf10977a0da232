#pragma once

#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"

namespace ui {

class ImageView;
class Label;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

// The scroll view that holds a cell's content. Like the toolkit's it delays the touches of
// the content (a press shows after ScrollView::kContentTouchDelay) until told not to; its
// content never scrolls.
class TableViewCellScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;
    const char* className() const override { return "TableViewCellScrollView"; }
};

// One row of a table: a content view with a text label, a detail label and an image view
// laid out by the cell's style, an accessory on the right, and background and selected
// background views. Subviews meant to move with the content go into contentView().
//
// Tree: the cell holds its background views (lowest), the inner TableViewCellScrollView
// (which holds the content view and the accessory) and a separator line. The detail label
// exists in the styles that show one; the labels and image view are made on first use.
// Held by std::shared_ptr; main thread only.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;

    const char* className() const override { return "TableViewCell"; }

    TableViewCellStyle cellStyle() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called by the table before it hands the cell out again; the default clears the
    // selection, highlight and editing state. Overrides call it.
    virtual void prepareForReuse();

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<TableViewCellScrollView>& cellScrollView() const { return scrollView_; }
    const std::shared_ptr<Label>& textLabel();
    // Null in the default style.
    const std::shared_ptr<Label>& detailTextLabel();
    const std::shared_ptr<ImageView>& imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Replaces the accessory type's mark when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Shown while selected or highlighted (a grey view unless set; none with style None).
    const std::shared_ptr<View>& selectedBackgroundView();
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    virtual void setSelectedanimated(bool selected, bool animated);
    void setSelected(bool selected) { setSelectedanimated(selected, false); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlightedanimated(bool highlighted, bool animated);
    void setHighlighted(bool highlighted) { setHighlightedanimated(highlighted, false); }
    bool isEditing() const { return editing_; }
    virtual void setEditinganimated(bool editing, bool animated);

    // Set by the table: the line along the bottom (hidden when the table shows none).
    void setSeparator(bool shown, gfx::Color color);

    void layoutSubviews() override;

private:
    // Shows the selected background and highlighted labels when selected or highlighted.
    void updateSelectionLook(bool animated);
    gfx::Rect contentFrame() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<TableViewCellScrollView> scrollView_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> accessoryMark_;  // drawn for the accessory type
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> separator_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
};

}  // namespace ui
