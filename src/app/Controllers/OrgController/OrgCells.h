#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Controllers/OrgController/OrgLayout.h"
#include "app/Views/cells/CSTableViewCell.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

class CEIMContact;
class CEIMDept;
namespace ui {
class ImageView;
}

// What the directory rows ask of the screen that owns them. Both answers are optional: the
// defaults say "not mine" and do nothing.
class OrgCellDelegate {
public:
    virtual ~OrgCellDelegate() = default;
    // `point` lies in `view` (the row); `began` is true on touch begin, false on touch end.
    // True when the touch belongs to a breadcrumb row drawn over the row: the row then ignores it.
    virtual bool anyDeptIsTouchedAtPointinViewwithStatus(gfx::Point point, ui::View& view, bool began)
    {
        (void)point, (void)view, (void)began;
        return false;
    }
    // The avatar of the contact row at `indexPath` was tapped (organisation tree only).
    virtual void anyAvatarIsTouchedAtIndexPath(const ui::IndexPath& indexPath) { (void)indexPath; }
};

// The selected mark of a contact, held on that very contact object as the associated value
// "selected_key" (in memory only): every row showing the object shows the same mark, and a copy
// of the contact starts unmarked. The contact picker keeps its marks itself, as its picks (an
// identity set it owns, ContactPickerController::isPicked): its rows read those instead, so that
// marking tens of thousands of people costs no lock per person and no picker leaves a mark for
// the next.
bool isSelected(const CEIMContact& contact);
void setIsSelected(CEIMContact& contact, bool selected);

// The nearest table cell among the view's superviews (not the view itself); null when none.
ui::TableViewCell* superCell(const ui::View& view);

// Draws a department as a tree row into `frame` (the background picture, the arrow, `name` and,
// in the tree style, the online/total count): the rows and the breadcrumbs look alike. The name
// is the one the tree's picture holds (the group of no department drawn under its own title);
// the open state and the counts are the department's own.
void drawOrgDeptRow(gfx::Context& context, const CEIMDept& dept, const std::string& name, const gfx::Rect& frame,
                    unsigned style);

// A department row, drawn in one piece: the background (dark in the popover style, the skin
// pictures elsewhere), the open/close arrow and the online/total count in the tree, and the
// name cut in the middle. The phase of the last touch lightens the popover row while pressed.
class DeptCellView : public ui::View {
public:
    explicit DeptCellView(const gfx::Rect& frame, unsigned style = kOrgStyleTree);
    const char* className() const override { return "DeptCellView"; }

    unsigned style() const { return style_; }
    const std::shared_ptr<CEIMDept>& dept() const { return dept_; }
    // Shows the department under the name and kind the tree's picture gives it; forgets the last
    // touch.
    void setDept(std::shared_ptr<CEIMDept> dept, std::string name, bool noDeptGroup);
    // The same with the department's own name and id, read now (for a department nobody else
    // changes meanwhile).
    void setDept(std::shared_ptr<CEIMDept> dept);
    const std::string& name() const { return name_; }
    // The phase of the last touch (ui::TouchPhase as a number), -1 for none.
    int touchPhase() const { return touchPhase_; }

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    void keepPhase(const ui::TouchSet& touches);

    int touchPhase_ = -1;
    unsigned style_;
    std::shared_ptr<CEIMDept> dept_;
    std::string name_;  // as shown: the no-department group's title for it
};

// The table cell of a department row; its touches are first offered to the delegate (a
// breadcrumb drawn over the row takes them).
class OrgDeptCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "orgDeptCellIdentifier";

    explicit OrgDeptCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                         std::string reuseIdentifier = kReuseIdentifier, unsigned controllerStyle = kOrgStyleTree);
    const char* className() const override { return "OrgDeptCell"; }

    const std::shared_ptr<DeptCellView>& cellView() const { return cellView_; }
    std::shared_ptr<OrgCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OrgCellDelegate> delegate) { delegate_ = std::move(delegate); }

    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    std::shared_ptr<DeptCellView> cellView_;
    std::weak_ptr<OrgCellDelegate> delegate_;
};

// The avatar of a contact row: the picture, scaled to fill and clipped to rounded corners, with
// the presence badge laid over it. Takes no touches.
class OrgImageControl : public ui::View {
public:
    explicit OrgImageControl(const gfx::Rect& frame);
    const char* className() const override { return "OrgImageControl"; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::ImageView>& maskView() const { return maskView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::ImageView> maskView_;
};

// The signature of a tree row: its text on a light rounded pill (white while highlighted, unless
// the pill keeps its colour), 5 points in from the sides and 2 from top and bottom; for search
// results only the text.
class SignatureLabel : public ui::Label {
public:
    explicit SignatureLabel(const gfx::Rect& frame = {});
    const char* className() const override { return "SignatureLabel"; }
    bool forSearch() const { return forSearch_; }
    void setForSearch(bool forSearch) { forSearch_ = forSearch; }

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    void drawTextInRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    bool pillWhiteWhenHighlighted_ = true;

private:
    bool forSearch_ = false;
};

// Where a contact row of kContactViewHeight puts its signature pill: the text measured within
// 115 x 38 (cut at the tail), w = min(115, its one-line width), the pill (304 - w, centred,
// w + 10, measured height + 4) on whole points.
gfx::Rect signaturePillFrame(const ui::Label& label);

// A contact row: avatar with presence badge, name, title, and in the tree a signature pill on
// the right; in the picker styles the background shows the selected mark. A photo downloaded
// later for the row's contact replaces the avatar.
class ContactCellView : public ui::View {
public:
    ContactCellView(const gfx::Rect& frame, unsigned style);
    ~ContactCellView() override;
    const char* className() const override { return "ContactCellView"; }

    unsigned style() const { return style_; }
    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    void setContact(std::shared_ptr<CEIMContact> contact);
    // Where the check box and the tint read the contact's selected mark (isSelected when unset).
    void setSelectedTest(std::function<bool(const CEIMContact&)> test) { selectedTest_ = std::move(test); }
    void refreshViewWithContact(const std::shared_ptr<CEIMContact>& contact);
    bool searchDisplayControllerIsActive() const { return searchActive_; }
    void setSearchDisplayControllerIsActive(bool active) { searchActive_ = active; }

    // A check box the owner attaches (the picker); shows the selected mark when set.
    const std::shared_ptr<ui::ImageView>& checkBox() const { return checkBox_; }
    void setCheckBox(std::shared_ptr<ui::ImageView> checkBox) { checkBox_ = std::move(checkBox); }
    const std::shared_ptr<OrgImageControl>& imageControl() const { return imageControl_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // Null outside the tree style.
    const std::shared_ptr<SignatureLabel>& signatureLabel() const { return signatureLabel_; }

    void layoutSubviews() override;
    // A downloaded photo (the record of kContactAvatarDidLoad) for the row's contact.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& photo);

private:
    bool isMarked(const CEIMContact& contact) const;

    bool searchActive_ = false;
    std::function<bool(const CEIMContact&)> selectedTest_;
    unsigned style_;
    std::shared_ptr<CEIMContact> contact_;
    std::shared_ptr<ui::ImageView> checkBox_;
    std::shared_ptr<OrgImageControl> imageControl_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<SignatureLabel> signatureLabel_;
};

// The table cell of a contact row. It shows its bound object (`userInfo`, a contact) and redraws
// when the contact's name, photo or presence changes. Touches are first offered to the delegate
// (a breadcrumb over the row); in the tree a tap on the avatar goes to the delegate and never
// selects the row, in the picker styles it selects the row like any other tap.
class OrgContactCell : public CSTableViewCell {
    NS_OBJECT(OrgContactCell, CSTableViewCell)

public:
    OrgContactCell(ui::TableViewCellStyle style, std::string reuseIdentifier, unsigned controllerStyle = kOrgStyleTree);

    const std::shared_ptr<ContactCellView>& cellView() const { return cellView_; }
    std::shared_ptr<OrgCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OrgCellDelegate> delegate) { delegate_ = std::move(delegate); }
    const ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(const ui::IndexPath& indexPath) { indexPath_ = indexPath; }

    std::vector<std::string> observableKeypaths() const override;
    void updateUIForKeypath(const std::string& keyPath) override;
    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    bool insideAvatar(const ui::TouchSet& touches) const;

    std::shared_ptr<ContactCellView> cellView_;
    std::weak_ptr<OrgCellDelegate> delegate_;
    ui::IndexPath indexPath_;
};
