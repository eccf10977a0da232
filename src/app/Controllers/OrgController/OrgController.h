#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/OrgController/OrgCells.h"
#include "platform/foundation/Object.h"
#include "EIMObject/OrgTreeSnapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class CEIMContact;
class CEIMDept;
class CEIMLocCompany;
class OrgController;
class PromptPanel;
namespace ui {
class ViewController;
}

// What the tree tells the screen that holds it. Every call is optional (the defaults do nothing).
class OrgControllerDelegate {
public:
    virtual ~OrgControllerDelegate() = default;
    virtual void orgControllerdidSelectDept(OrgController&, const std::shared_ptr<CEIMDept>&) {}
    virtual void orgControllerdidSelectContact(OrgController&, const std::shared_ptr<CEIMContact>&) {}
    virtual void orgControllerdidImageBtnTapped(OrgController&, const std::shared_ptr<CEIMContact>&) {}
};

// One breadcrumb the header draws: a department, its row's rectangle in header coordinates and
// what the row shows of it (taken from the tree's picture: OrgTreeSnapshot).
struct OrgHeaderEntry {
    std::shared_ptr<CEIMDept> dept;
    gfx::Rect frame;
    std::string name;
    bool noDeptGroup = false;  // the group of contacts without a department ("0")
};

// The breadcrumb layer over the top of the tree, kMaxLevel department rows high: it draws the
// ancestors of the rows scrolled out of sight as department rows, later entries over earlier
// ones, and takes no touches itself (the rows below ask it through touchedInPoint).
class OrgHeaderView : public ui::View {
public:
    explicit OrgHeaderView(const gfx::Rect& frame, unsigned style = kOrgStyleTree);
    const char* className() const override { return "OrgHeaderView"; }

    unsigned style() const { return style_; }
    const std::vector<OrgHeaderEntry>& drawableDepts() const { return drawableDepts_; }
    void setDrawableDepts(std::vector<OrgHeaderEntry> entries);
    // The first entry whose frame holds the point (header coordinates); none for the group of
    // contacts without a department.
    const OrgHeaderEntry* touchedInPoint(gfx::Point point) const;

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    unsigned style_;
    std::vector<OrgHeaderEntry> drawableDepts_;
};

// The own company's department tree as one flat table with sticky breadcrumbs.
//
// Rows: a department row for each department whose ancestors are all expanded; an expanded
// department is followed by its contacts, then its sub-departments by the same rule; the
// company's group of contacts without a department ("0") adds its contacts only. The rows are
// rebuilt whole on every company change and toggle, into a vector that keeps its capacity.
//
// Breadcrumbs: on every scroll event the header is given the ancestors of the rows above the
// visible top, one per level, and an arriving department row pushes the stuck row of its level
// upwards. Only the rows of the header's band and the one row above it are looked at.
//
// Every walk up ParentDept stops after Level steps or at a department already seen, so a broken
// directory (a missing or looping parent) draws the part of the chain that exists and never
// hangs.
//
// Reading the directory: the store and the organisation download change the company's lists on
// their own threads, so the controller never walks them itself. It holds a picture of the tree
// (OrgTreeSnapshot), taken under the company's lock when the company is given and whenever a
// rebuild finds that a list changed since, and builds its rows, breadcrumbs and department rows
// from that picture alone. The rows are plain pointers into the picture, which the controller
// holds until the next rebuild.
//
// Tapping a department row, or a breadcrumb over the tree, opens or closes the department; in
// the tree style the state is stored. Made with make(); main thread only, except setCompany,
// which holds the controller's lock while it swaps the company and rebuilds.
class OrgController : public ns::Object,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate,
                      public OrgCellDelegate {
public:
    static std::shared_ptr<OrgController> initWithContentsControllerstyle(ui::ViewController* controller,
                                                                         unsigned style);
    OrgController(ui::ViewController* controller, unsigned style);
    ~OrgController() override;
    const char* className() const override { return "OrgController"; }

    ui::ViewController* viewController() const { return viewController_; }
    unsigned controllerStyle() const { return style_; }
    bool reloading() const { return reloading_; }
    void setReloading(bool reloading) { reloading_ = reloading; }
    std::shared_ptr<OrgControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OrgControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<CEIMLocCompany>& company() const { return company_; }
    const std::shared_ptr<OrgHeaderView>& orgHeaderView() const { return orgHeaderView_; }
    const std::shared_ptr<ui::TableView>& orgTableView() const { return orgTableView_; }
    const std::shared_ptr<PromptPanel>& orgPanel() const { return orgPanel_; }
    const std::shared_ptr<CEIMDept>& tempDept() const { return tempDept_; }

    // The rows in order: departments (CEIMDept) and contacts (CEIMContact), held by the
    // controller's picture of the tree until the next rebuild (see "Reading the directory").
    const std::vector<ns::Object*>& groupList() const { return groupList_; }
    // The picture the rows were built from; null without a company.
    const std::shared_ptr<const OrgTreeSnapshot>& tree() const { return tree_; }
    const std::vector<ns::Object*>& orgGroupList() const { return groupList_; }

    void setCompany(std::shared_ptr<CEIMLocCompany> company);
    void updateOrgDataWithCompany(const std::shared_ptr<CEIMLocCompany>& company);
    void reloadAllViewsData();
    // Recomputes the breadcrumbs for the table at `offset`.
    void refreshOrgHeaderViewWith(gfx::Point offset);
    // The department itself at `level`, else its ancestor at that level; null when the chain
    // is shallower or broken.
    static std::shared_ptr<CEIMDept> findParentDeptWithLevel(const std::shared_ptr<CEIMDept>& dept, int level);

    // Table.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // Known from the counts of department and contact rows, so a reload asks no row's height.
    double tableViewheightOfRowsInSection(ui::TableView& tableView, int section) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // Rows.
    bool anyDeptIsTouchedAtPointinViewwithStatus(gfx::Point point, ui::View& view, bool began) override;
    void anyAvatarIsTouchedAtIndexPath(const ui::IndexPath& indexPath) override;

private:
    using TreeDept = OrgTreeSnapshot::Dept;
    void toggle(const std::shared_ptr<CEIMDept>& dept);
    void fillRows(const std::shared_ptr<CEIMLocCompany>& company);
    // Adds the rows of one top-level department (and, expanded, of what lies below it).
    void enumerateObjectsInDept(const TreeDept& head);
    // The picture's entry of the department row at `row`, null for a contact or outside the rows.
    const TreeDept* treeDeptAtRow(int row) const;
    // The row's object as a department, null for a contact or outside the rows.
    std::shared_ptr<CEIMDept> deptAtRow(int row) const;
    // Rebuilds the rows of the controller's company and reloads the table.
    void rebuildRows();
    void updatePrompt();

    ui::ViewController* viewController_;
    bool reloading_ = false;
    std::vector<ns::Object*> groupList_;
    int deptRows_ = 0;
    int contactRows_ = 0;
    std::shared_ptr<const OrgTreeSnapshot> tree_;
    // Scratch of the walk, kept for its storage.
    std::vector<const TreeDept*> pending_;
    std::weak_ptr<OrgControllerDelegate> delegate_;
    std::shared_ptr<CEIMLocCompany> company_;
    unsigned style_;
    std::shared_ptr<OrgHeaderView> orgHeaderView_;
    std::shared_ptr<ui::TableView> orgTableView_;
    std::shared_ptr<PromptPanel> orgPanel_;
    std::shared_ptr<CEIMDept> tempDept_;
};
