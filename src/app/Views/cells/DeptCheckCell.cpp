/*
 * Draws one row of a department picker, where the object is a department, a KSUnCorp group or a
 * CEIMunCompany. The setters only request a layout; layoutSubviews then works out indent, title,
 * arrow and check state. The check state is derived from the people below the row and written back
 * to the objects' flags, so drawing changes state that clicks later read. Inside a
 * ContactPickerController the people's marks and the department tree come from that controller;
 * elsewhere they come from the contacts' own flags and the snapshot kept in tree_.
 */
#include "app/Views/cells/DeptCheckCell.h"

#include <algorithm>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/CEIMDept+ContactPicker.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/OrgController/OrgCells.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Helpers/UIView+ZKHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kDeptCheckBoxSide = 26;
constexpr double kDeptCheckBoxInset = 46;     // from the right edge of the content
constexpr double kDeptIndicatorSide = 20;
constexpr double kDeptTitleHeight = 20;

}  // namespace

DeptCheckCell::DeptCheckCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    // The cell's inner scroll view would hold a touch back before the check box sees it.
    for (const auto& sub : subviews()) {
        if (auto* scroll = dynamic_cast<ui::TableViewCellScrollView*>(sub.get())) scroll->setDelaysContentTouches(false);
    }
}

void DeptCheckCell::setObject(std::shared_ptr<ns::Object> object)
{
    object_ = std::move(object);
    setNeedsLayout();
}

// Also requests a redraw when the object is the one already held, so a row whose flags or people
// changed can be brought up to date.
void DeptCheckCell::setDept(std::shared_ptr<ns::Object> object)
{
    if (object != object_) setObject(std::move(object));
    setNeedsDisplay();
    setNeedsLayout();
}

const std::shared_ptr<ui::Label>& DeptCheckCell::titleLabel()
{
    if (titleLabel_) return titleLabel_;
    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect{70, 20, 100, 30});
    titleLabel_->setTextAlignment(gfx::TextAlignment::Left);
    titleLabel_->setBackgroundColor(gfx::Color::clearColor());
    titleLabel_->setFont(gfx::Font::boldSystemFont(16));
    titleLabel_->setTextColor(gfx::Color::rgb(22 / 255.0, 22 / 255.0, 22 / 255.0));
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    contentView()->addSubview(titleLabel_);
    return titleLabel_;
}

const std::shared_ptr<ui::Button>& DeptCheckCell::checkBox()
{
    if (checkBox_) return checkBox_;
    const gfx::Rect content = contentView()->bounds();
    const gfx::Rect frame =
        gfx::Rect{content.width() - kDeptCheckBoxInset, (content.height() - kDeptCheckBoxSide) / 2, kDeptCheckBoxSide,
                  kDeptCheckBoxSide}
            .integral();
    checkBox_ = std::make_shared<ui::Button>(frame);
    checkBox_->setUserInteractionEnabled(true);
    // Widens the touch area to the full row height: in a 320 by 50 content view the box starts at
    // y 12, and 12 + 26 + 12 gives 50. Sideways it gains 12 points on both sides.
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*checkBox_, frame.minY(), 12, frame.minY(), 12);
    // Weak, because the cell owns the button that owns this closure.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    checkBox_->addTarget(ui::ControlEventTouchUpInside, [self](ui::Control&, const ui::Event*) {
        if (const auto cell = std::static_pointer_cast<DeptCheckCell>(self.lock())) cell->checkBoxClick();
    });
    contentView()->addSubview(checkBox_);
    return checkBox_;
}

const std::shared_ptr<ui::Button>& DeptCheckCell::expendedButton()
{
    if (expendedButton_) return expendedButton_;
    expendedButton_ = std::make_shared<ui::Button>(gfx::Rect{15, 15, 50, 50});
    // The arrow is only a picture; with interaction off, a touch on it goes to what lies beneath.
    expendedButton_->setUserInteractionEnabled(false);
    contentView()->addSubview(expendedButton_);
    return expendedButton_;
}

// Not added to the content view, unlike the other parts: layoutSubviews installs it as the cell's
// background view.
const std::shared_ptr<ui::ImageView>& DeptCheckCell::BGImageView()
{
    if (!BGImageView_) BGImageView_ = std::make_shared<ui::ImageView>(contentView()->bounds());
    return BGImageView_;
}

void DeptCheckCell::setTitleLabel(std::shared_ptr<ui::Label> label)
{
    if (titleLabel_) titleLabel_->removeFromSuperview();
    titleLabel_ = std::move(label);
    if (titleLabel_) contentView()->addSubview(titleLabel_);
}

void DeptCheckCell::setCheckBox(std::shared_ptr<ui::Button> button)
{
    if (checkBox_) checkBox_->removeFromSuperview();
    checkBox_ = std::move(button);
    if (checkBox_) contentView()->addSubview(checkBox_);
}

void DeptCheckCell::setExpendedButton(std::shared_ptr<ui::Button> button)
{
    if (expendedButton_) expendedButton_->removeFromSuperview();
    expendedButton_ = std::move(button);
    if (expendedButton_) contentView()->addSubview(expendedButton_);
}

void DeptCheckCell::setBGImageView(std::shared_ptr<ui::ImageView> view) { BGImageView_ = std::move(view); }

void DeptCheckCell::layoutSubviews()
{
    // The base class may resize the content view, so its bounds are read after this call.
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->bounds().width();
    const double h = contentView()->bounds().height();
    BGImageView()->setImage(skinImage(objectIsSelected() ? "org_dept_bg_pre" : "org_dept_bg"));
    if (backgroundView() != BGImageView_) setBackgroundView(BGImageView_);
    checkBox()->setFrame(gfx::Rect{w - kDeptCheckBoxInset, (h - kDeptCheckBoxSide) / 2, kDeptCheckBoxSide, kDeptCheckBoxSide}.integral());

    double x = 0;
    gfx::Rect title;
    std::string text;
    bool checked = false;
    if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(object_)) {
        const auto* entry = treeDept(*dept);
        // The tree's level takes precedence; the department's own level is used when no tree lists
        // it.
        const int level = entry ? entry->level : dept->Level();
        // Levels 1, 2 and 3 indent by 10, 30 and 50. At level 3 in a content width of 320 the
        // title starts at 74 and is 196 wide, ending at 270, 4 points before the check box.
        x = level <= 1 ? 10 : 10 + 20.0 * (level - 1);
        title = {x + 24, (h - kDeptTitleHeight) / 2, w - (x + 24) - 50, kDeptTitleHeight};
        // A department no tree lists (none of an own company) shows its own name.
        const bool noDept = entry ? entry->isNoDeptGroup() : dept->ObjID() == "0";
        text = noDept ? stringWithKey("STR_ORG_NO_DEPT") : entry ? entry->name : dept->Name();
        // Keep this after the last use of entry: the call looks the department up again, which can
        // replace the snapshot that entry points into. It also updates stored check flags.
        checked = isCheckedForDept(dept);
    } else if (const auto group = std::dynamic_pointer_cast<KSUnCorp>(object_)) {
        x = 10;
        title = {34, (h - kDeptTitleHeight) / 2, w - 85, kDeptTitleHeight};
        text = stringWithKey("STR_Common_UnCorpTitle");
        checked = isCheckedForUnCorpList(group);
    } else if (const auto company = std::dynamic_pointer_cast<CEIMunCompany>(object_)) {
        // One 20-point step deeper than the group row, like a child department.
        x = 30;
        title = {54, (h - kDeptTitleHeight) / 2, w - 105, kDeptTitleHeight};
        text = company->ShortName();
        checked = isCheckedForUnCompany(company);
    } else {
        // Any other object, or none, ends here, before object_ is dereferenced for the arrow.
        return;
    }
    expendedButton()->setFrame(gfx::Rect{x, (h - kDeptIndicatorSide) / 2, kDeptIndicatorSide, kDeptIndicatorSide}.integral());
    titleLabel()->setFrame(title.integral());
    titleLabel()->setText(text);
    expendedButton()->setBackgroundImage(skinImage(pickerFlag(*object_, kPickerExpandedKey) ? "dept_open1" : "dept_close"),
                                         ui::ControlStateNormal);
    checkBox()->setBackgroundImage(skinImage(checked ? "dept_checked" : "dept_unchecked"), ui::ControlStateNormal);
}

// Decides the highlighted background. A row counts as selected when it is the chosen object, a
// department somewhere below the chosen department, or a company while the group is chosen.
bool DeptCheckCell::objectIsSelected() const
{
    if (!object_ || !selectedDept_) return false;
    if (object_ == selectedDept_) return true;
    const auto dept = std::dynamic_pointer_cast<CEIMDept>(object_);
    const auto chosen = std::dynamic_pointer_cast<CEIMDept>(selectedDept_);
    if (dept && chosen) {
        // treeDept may replace the cached snapshot and so is not const; the cast changes nothing
        // else in the cell.
        const auto* entry = const_cast<DeptCheckCell*>(this)->treeDept(*dept);
        for (const auto* d = entry ? entry->parent : nullptr; d; d = d->parent) {
            if (d->dept == chosen) return true;
        }
        return false;
    }
    return std::dynamic_pointer_cast<CEIMunCompany>(object_) && std::dynamic_pointer_cast<KSUnCorp>(selectedDept_);
}

void DeptCheckCell::checkBoxClick()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(object_)) {
        // Reads the stored flag, which setCheckedforDept then sets for the whole branch before
        // listeners hear of it.
        const bool wasChecked = isChecked(*dept);
        setCheckedforDept(!wasChecked, dept);
        // Unchecking sends isChecked = false, while checking sends an empty value, so a listener
        // has to take the missing entry as checked.
        center.postNotificationName(kDeptIsCheckedNotification, dept,
                                    wasChecked ? ns::Value(ns::Dictionary{{"isChecked", ns::Value(false)}}) : ns::Value());
    } else if (std::dynamic_pointer_cast<KSUnCorp>(object_) || std::dynamic_pointer_cast<CEIMunCompany>(object_)) {
        // For a group or company only the flag on the object is flipped. No person is marked here,
        // and the notification carries no value, so the new state has to be read from the object.
        setPickerFlag(*object_, kPickerCheckedKey, !pickerFlag(*object_, kPickerCheckedKey));
        center.postNotificationName(kDeptIsCheckedNotification, object_);
    }
}

// Looked up anew on each call, since the controller depends on where the cell sits. Null means the
// cell works without a picker, and the methods below treat it as such.
ContactPickerController* DeptCheckCell::picker() const
{
    return dynamic_cast<ContactPickerController*>(UIViewZKHelpers::viewController(*this).get());
}

// Returns null when there is no tree or it does not list the department. The entry belongs to the
// snapshot held by the picker or by tree_, so don't keep it past a later call, which may refresh
// tree_.
const OrgTreeSnapshot::Dept* DeptCheckCell::treeDept(const CEIMDept& dept)
{
    if (ContactPickerController* owner = picker()) {
        const auto& tree = owner->orgTree();
        return tree ? tree->find(&dept) : nullptr;
    }
    tree_ = OrgTreeSnapshot::refreshed(dept.Company().lock(), std::move(tree_));
    return tree_ ? tree_->find(&dept) : nullptr;
}

bool DeptCheckCell::isExisting(const ContactPickerController* picker, const CEIMContact& contact) const
{
    return picker && picker->isExistingContact(contact);
}

// In a picker a person is marked by being among its picks; otherwise the contact's own selected
// flag counts.
bool DeptCheckCell::isMarked(const ContactPickerController* picker, const CEIMContact& contact)
{
    return picker ? picker->isPicked(contact) : ::isSelected(contact);
}

// Applies the state to the whole branch under the department. One that no tree lists has no known
// branch, so just its own flag changes.
void DeptCheckCell::setCheckedforDept(bool checked, const std::shared_ptr<CEIMDept>& dept)
{
    if (!dept) return;
    // In a picker the people's marks are its picks, which it updates when it hears of the check.
    const bool marksPeople = picker() == nullptr;
    const auto* entry = treeDept(*dept);
    if (!entry) {
        setIsChecked(*dept, checked);
        return;
    }
    OrgTreeSnapshot::forEachBelow(entry, [checked, marksPeople](const OrgTreeSnapshot::Dept& d) {
        if (marksPeople) {
            for (const auto& c : *d.contacts) setIsSelected(*c, checked);
        }
        setIsChecked(*d.dept, checked);
    });
    // A parent cannot stay checked once something below it is unchecked: with A over B over C,
    // unchecking C clears C, B and A. Checking C leaves A and B alone, as their state is derived
    // when their rows are drawn.
    if (!checked) {
        for (const auto* d = entry; d; d = d->parent) setIsChecked(*d->dept, false);
    }
}

bool DeptCheckCell::isCheckedForDept(const std::shared_ptr<CEIMDept>& dept)
{
    if (!dept) return false;
    const auto* entry = treeDept(*dept);
    if (!entry) return isChecked(*dept);
    const auto me = KovaltService::sharedKovaltService().curContact();  // isMe's user, asked once
    return isCheckedBelow(*entry, picker(), me.get());
}

// Walks the branch depth first and gives up at the first person who is neither the current user,
// nor marked, nor already existing in the picker. With no current user, me is null and nobody is
// exempted on that ground.
bool DeptCheckCell::isCheckedBelow(const OrgTreeSnapshot::Dept& dept, const ContactPickerController* picker, const CEIMContact* me)
{
    for (const auto& c : *dept.contacts) {
        if (c.get() != me && !isMarked(picker, *c) && !isExisting(picker, *c)) {
            setIsChecked(*dept.dept, false);
            return false;
        }
    }
    for (const auto* child : dept.children) {
        if (!isCheckedBelow(*child, picker, me)) return false;
    }
    // If nobody here can be picked, the loops above pass without having tested anything, so the
    // stored flag decides. A department whose one contact is the current user therefore shows what
    // the last click stored instead of appearing checked by itself.
    if (hasContactBelow(dept, picker, me)) {
        setIsChecked(*dept.dept, true);
        return true;
    }
    return isChecked(*dept.dept);
}

bool DeptCheckCell::hasContactForDept(const std::shared_ptr<CEIMDept>& dept)
{
    const auto* entry = dept ? treeDept(*dept) : nullptr;
    if (!entry) return false;
    const auto me = KovaltService::sharedKovaltService().curContact();  // isMe's user, asked once
    return hasContactBelow(*entry, picker(), me.get());
}

bool DeptCheckCell::hasContactBelow(const OrgTreeSnapshot::Dept& dept, const ContactPickerController* picker, const CEIMContact* me)
{
    if (!dept.contacts->empty()) {
        if (!picker) return false;
        return std::any_of(dept.contacts->begin(), dept.contacts->end(),
                           [&](const auto& c) { return c.get() != me && !picker->isExistingContact(*c); });
    }
    // Reached when the department has no people of its own; one child that answers true is enough.
    for (const auto* child : dept.children) {
        if (hasContactBelow(*child, picker, me)) return true;
    }
    return false;
}

// Derives the company's state from its people and stores it. Of three people, two picked and the
// third already existing gives checked; if the third is neither, the flag is cleared.
bool DeptCheckCell::isCheckedForUnCompany(const std::shared_ptr<CEIMunCompany>& company)
{
    if (!company) return false;
    // With nobody left to pick, the flag flipped by checkBoxClick is the answer.
    if (!hasContactForUnCompany(company)) return pickerFlag(*company, kPickerCheckedKey);
    const ContactPickerController* owner = picker();
    for (const auto& c : peopleOfUnit(*company)) {
        if (!isMarked(owner, *c) && !isExisting(owner, *c)) {
            setPickerFlag(*company, kPickerCheckedKey, false);
            return false;
        }
    }
    setPickerFlag(*company, kPickerCheckedKey, true);
    return true;
}

bool DeptCheckCell::hasContactForUnCompany(const std::shared_ptr<CEIMunCompany>& company)
{
    if (!company) return false;
    const auto people = peopleOfUnit(*company);
    const ContactPickerController* owner = picker();
    // Existing contacts cannot be picked again, so a company made up entirely of them counts as
    // having nobody. Without such contacts, any person will do.
    if (owner && owner->hasExistingContacts()) {
        for (const auto& c : people) {
            if (!owner->isExistingContact(*c)) return true;
        }
        return false;
    }
    return !people.empty();
}

bool DeptCheckCell::isCheckedForUnCorpList(const std::shared_ptr<KSUnCorp>& group)
{
    if (!group) return false;
    // Takes a copy of the list, so the checks below, which write flags, run after withUnCorpList
    // has returned.
    const auto companies = group->withUnCorpList([](const KSUnCorp::CompanyList& list) { return list; });
    for (const auto& company : companies) {
        // Stops at the first unchecked company, so the flags of those after it are not updated in
        // this pass.
        if (!isCheckedForUnCompany(company)) {
            setPickerFlag(*group, kPickerCheckedKey, false);
            return false;
        }
    }
    setPickerFlag(*group, kPickerCheckedKey, true);
    return true;
}
