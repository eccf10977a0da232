#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/OrgTreeSnapshot.h"
#include "platform/foundation/PointerSet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

class CEIMContact;
class CEIMDept;
class CEIMLocCompany;
class CEIMunCompany;
class ContactPickerController;
class KSUnCorp;
namespace ui {
class Button;
class View;
}  // namespace ui

// Hears the picker's outcome. Both calls are optional: a delegate that does not take the cancel
// leaves it to the default, which takes the picker's presentation down.
class ContactPickerControllerDelegate {
public:
    virtual ~ContactPickerControllerDelegate() = default;
    // The done button: `contacts` is the picker's live list of picks, in picking order.
    virtual void contactPickerControllerdidFinishPickingContacts(ContactPickerController& picker,
                                                                 const std::vector<std::shared_ptr<CEIMContact>>& contacts)
    {
        (void)picker, (void)contacts;
    }
    // The close button (styles 10 and 12).
    virtual void contactPickerControllerDidCancel(ContactPickerController& picker);
};

// The look and behaviour of one style of the picker, declared once (ContactPickerController.cpp).
struct ContactPickerStyle {
    enum class AfterDone { Nothing, Pop, Dismiss };
    unsigned style;
    const char* titleKey;
    const char* leftKey;            // the left bar button's title
    bool leftGoesBack;              // the left button pops (goBack) instead of closing (close)
    std::size_t doneFrom;           // picks from which the done button is enabled
    AfterDone afterDone;            // what the picker does after telling the delegate
    unsigned rowStyle;              // the right pane's contact rows (OrgLayout.h)
    unsigned gridStyle;             // the grid of picks
    bool restoresGlobalButton;      // the floating quick-action button shows again when the picker goes
};
// The style's entry; style 10's for an unknown style.
const ContactPickerStyle& contactPickerStyle(unsigned style);

// Picks several people from the directory: the own company's department tree and the partner
// companies, in a 660 x 456 sheet.
//
// Left pane: the departments with expand indicators and check boxes (DeptCheckCell), headed by
// the partner-company group; at most one path of own departments is open (an accordion).
// Right pane: the selectable people of the entry chosen last (a department with every
// department below it, a partner company, or every partner company), each tapped to pick or
// unpick. Dock: the picks as a sideways strip of avatars (a table turned by -90 degrees,
// newest at the right) and a button that raises a grid of every pick over both panes. A tap on
// an avatar in the strip or the grid unpicks it.
//
// The signed-in user is never selectable; in style 12 the people handed to the picker are the
// room's existing members, never listed and never picked. Picks are kept in picking order;
// membership (picked, existing) is by object identity through hash sets.
//
// The own company's departments and people are read from a picture of its tree
// (OrgTreeSnapshot) taken under the company's lock, never from the lists the store changes on
// its own thread.
//
// The picker's flags on departments, the partner group and partner companies, and the picks'
// selected marks, are cleared when the picker goes (popped, or its presentation taken down),
// so that the next picker starts clean even while this object is still held. Main thread
// only; the presence and organisation notices may arrive on any thread and move to it.
class ContactPickerController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    ContactPickerController();
    ~ContactPickerController() override;
    const char* className() const override { return "ContactPickerController"; }

    // Style 10 (a new room), 11 (broadcast receivers; `contacts` start picked) or 12 (new room
    // members; `contacts` are the room's members). Call once, before the view is loaded.
    void initWithStylecontacts(int style, std::vector<std::shared_ptr<CEIMContact>> contacts);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParentViewController(ui::ViewController* parent) override;

    int style() const { return static_cast<int>(style_); }
    const ContactPickerStyle& look() const { return contactPickerStyle(style_); }
    std::shared_ptr<ContactPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContactPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<CEIMContact>>& existingContacts() const { return existingContacts_; }
    bool hasExistingContacts() const { return !existingSet_.empty(); }
    bool isExistingContact(const CEIMContact& contact) const { return existingSet_.count(&contact) != 0; }
    const std::vector<std::shared_ptr<ns::Object>>& deptDataSource() const { return deptDataSource_; }
    const std::shared_ptr<ns::Object>& selectedDept() const { return selectedDept_; }
    const std::vector<std::shared_ptr<CEIMContact>>& curDeptContacts() const { return curDeptContacts_; }
    const std::vector<std::shared_ptr<CEIMContact>>& selectedArray() const { return selectedArray_; }
    bool isPicked(const CEIMContact& contact) const { return pickedSet_.count(&contact) != 0; }
    // The picture of the own company's tree the panes are built from (see the class comment),
    // taken again when a list changed since; null without a company.
    const std::shared_ptr<const OrgTreeSnapshot>& orgTree();
    // Whether the picker went (its flags are cleared; it reacts to nothing more).
    bool isGone() const { return gone_; }

    // Views, built on first use.
    const std::shared_ptr<ui::TableView>& deptTableView();
    const std::shared_ptr<ui::TableView>& curDeptTableView();
    const std::shared_ptr<ui::TableView>& selectedTableView();
    const std::shared_ptr<ui::TableView>& collectionView();
    const std::shared_ptr<ui::View>& dockView();
    // Enabled only while something is picked, showing "expand_normal" or "expand_gray".
    const std::shared_ptr<ui::Button>& expandButton();

    void done();
    void close();
    void goBack();
    void reloadRightBarButtonItem();
    void expandButtonClick();

    void updateLocateDeptArrayWithCompany(const std::shared_ptr<CEIMLocCompany>& company);
    void handleUnCorpList();
    void addDeptWithDeptlevel(const std::shared_ptr<CEIMDept>& dept, int level);
    void removeAllChildDept(const std::shared_ptr<CEIMDept>& dept);
    void didSelectedDeptexpendedchecked(const std::shared_ptr<CEIMDept>& dept, bool expand, bool checked);
    void didSelectedArrayexpended(const std::shared_ptr<KSUnCorp>& group, bool expand);
    void didSelectedUnCompanyexpended(const std::shared_ptr<CEIMunCompany>& company, bool expand);
    // The department's people, then those of each department below it, depth first; never the
    // signed-in user or an existing member.
    std::vector<std::shared_ptr<CEIMContact>> getAllContactsWithDept(const std::shared_ptr<CEIMDept>& dept) const;
    // Unpicks the pick at `indexPath.row` (from the strip or the grid), under the picker's lock.
    void removeContactWithIndexPath(const ui::IndexPath& indexPath);
    bool hasContactForDept(const std::shared_ptr<CEIMDept>&) const { return true; }
    void settableFooterView(ui::TableView& table);
    // Clears every flag the picker attached (see the class comment).
    void removeAssociated();

    // The four tables.
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // Every row of a table has the same height: a reload asks none of them.
    double tableViewheightOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return 0; }
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<ContactPickerController> self()
    {
        return std::static_pointer_cast<ContactPickerController>(shared_from_this());
    }
    void addObservers();
    void removeObservers();
    void selectedDeptNotification(const std::shared_ptr<ns::Object>& entry, const ns::Value& userInfo);
    void goneNow();
    std::shared_ptr<KSUnCorp> partnerGroup() const;
    std::vector<std::shared_ptr<CEIMunCompany>> partnerCompanies() const;
    std::vector<std::shared_ptr<CEIMContact>> partnerPeople(const CEIMunCompany& company) const;
    // Appends to the picks (when not picked) or removes from them (when picked), in one pass.
    void pick(const std::vector<std::shared_ptr<CEIMContact>>& people, bool picked);
    void uncheckDeptsAbove(const CEIMContact& contact);
    void reloadStripToEnd();
    void refreshAfterPartnerChange();
    // Runs `work` on the main thread (at once there); nothing once the picker is gone.
    void onMainThread(std::function<void(ContactPickerController&)> work);
    // Queues `work` on the main queue; nothing once the picker is gone.
    void onMainQueue(std::function<void(ContactPickerController&)> work);
    void showGrid(bool shown);

    unsigned style_ = 10;
    bool gone_ = false;
    bool observing_ = false;
    std::vector<std::shared_ptr<CEIMContact>> existingContacts_;
    ns::PointerSet<CEIMContact> existingSet_;
    std::weak_ptr<ContactPickerControllerDelegate> delegate_;
    std::vector<std::shared_ptr<ns::Object>> deptDataSource_;
    std::shared_ptr<ns::Object> selectedDept_;
    std::vector<std::shared_ptr<CEIMContact>> curDeptContacts_;
    // Whether curDeptContacts_ are the people of selectedDept_ gathered from curDeptTree_ with
    // curDeptMe_ signed in.
    bool curDeptGathered_ = false;
    std::shared_ptr<const OrgTreeSnapshot> curDeptTree_;
    std::shared_ptr<CEIMContact> curDeptMe_;
    std::vector<std::shared_ptr<CEIMContact>> selectedArray_;
    ns::PointerSet<CEIMContact> pickedSet_;
    // The own company the left pane was built from, and the partner group seen, for clearing.
    std::shared_ptr<CEIMLocCompany> company_;
    std::shared_ptr<const OrgTreeSnapshot> tree_;
    std::shared_ptr<KSUnCorp> group_;
    std::shared_ptr<ui::TableView> deptTableView_;
    std::shared_ptr<ui::TableView> curDeptTableView_;
    std::shared_ptr<ui::TableView> selectedTableView_;
    std::shared_ptr<ui::TableView> collectionView_;
    std::shared_ptr<ui::View> dockView_;
    std::shared_ptr<ui::Button> expandButton_;
};
