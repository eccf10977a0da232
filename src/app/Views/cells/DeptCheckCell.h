#pragma once

#include <memory>
#include <string>

#include "EIMObject/OrgTreeSnapshot.h"
#include "platform/ui/TableViewCell.h"

class CEIMContact;
class CEIMDept;
class CEIMunCompany;
class KSUnCorp;
class ContactPickerController;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

// A row of the contact picker's department list: an expand indicator, the entry's name and a
// check box whose state it computes from the picks. The entry is an own-company department, the
// partner-company group (the account's KSUnCorp) or one partner company (CEIMunCompany); any
// other object shows nothing but the background.
//
// The check state reads the picker's flags (CEIMDept+ContactPicker.h) and the contacts'
// selected marks (in a picker: its picks), and stores what it computes back into the entries' checked flags. The
// picker's existing members come from the picker that owns the row's view (none outside a
// picker). An own department is read from a picture of the tree (OrgTreeSnapshot: its picker's),
// never from the lists the store changes on its own thread. Main thread only.
class DeptCheckCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DeptCheckCell";

    explicit DeptCheckCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                           std::string reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "DeptCheckCell"; }

    const std::shared_ptr<ns::Object>& object() const { return object_; }
    void setObject(std::shared_ptr<ns::Object> object);
    // setObject when it differs, then a redraw.
    void setDept(std::shared_ptr<ns::Object> object);
    const std::shared_ptr<ns::Object>& selectedDept() const { return selectedDept_; }
    void setSelectedDept(std::shared_ptr<ns::Object> selectedDept) { selectedDept_ = std::move(selectedDept); }

    // Built on first use.
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<ui::Button>& checkBox();
    const std::shared_ptr<ui::Button>& expendedButton();
    const std::shared_ptr<ui::ImageView>& BGImageView();
    void setTitleLabel(std::shared_ptr<ui::Label> label);
    void setCheckBox(std::shared_ptr<ui::Button> button);
    void setExpendedButton(std::shared_ptr<ui::Button> button);
    void setBGImageView(std::shared_ptr<ui::ImageView> view);

    void layoutSubviews() override;
    // The row is the picker's chosen entry, lies below the chosen department, or is a partner
    // company while the partner group is chosen.
    bool objectIsSelected() const;
    // The check box was tapped: flips the entry and tells the picker (kDeptIsCheckedNotification).
    void checkBoxClick();

    // Sets the checked flags of the department and of all departments below it; unchecking also
    // unchecks every department above it. Outside a picker it also marks their contacts (in a
    // picker the marks are its picks, updated when it hears of the check).
    void setCheckedforDept(bool checked, const std::shared_ptr<CEIMDept>& dept);
    bool isCheckedForDept(const std::shared_ptr<CEIMDept>& dept);
    bool hasContactForDept(const std::shared_ptr<CEIMDept>& dept);
    bool isCheckedForUnCompany(const std::shared_ptr<CEIMunCompany>& company);
    bool hasContactForUnCompany(const std::shared_ptr<CEIMunCompany>& company);
    bool isCheckedForUnCorpList(const std::shared_ptr<KSUnCorp>& group);

private:
    ContactPickerController* picker() const;
    bool isExisting(const ContactPickerController* picker, const CEIMContact& contact) const;
    // The contact's selected mark: among the picker's picks, else its own mark.
    static bool isMarked(const ContactPickerController* picker, const CEIMContact& contact);
    // The picture of the own company's tree the row reads: its picker's, else one of the
    // department's company; and the department's entry in it (null when it lists none).
    const OrgTreeSnapshot::Dept* treeDept(const CEIMDept& dept);
    // `me` is the signed-in user (null when nobody is), looked up once per walk.
    bool isCheckedBelow(const OrgTreeSnapshot::Dept& dept, const ContactPickerController* picker, const CEIMContact* me);
    bool hasContactBelow(const OrgTreeSnapshot::Dept& dept, const ContactPickerController* picker, const CEIMContact* me);

    std::shared_ptr<ns::Object> object_;
    std::shared_ptr<ns::Object> selectedDept_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> checkBox_;
    std::shared_ptr<ui::Button> expendedButton_;
    std::shared_ptr<ui::ImageView> BGImageView_;
    // Outside a picker: the row's own picture of the tree.
    std::shared_ptr<const OrgTreeSnapshot> tree_;
};
