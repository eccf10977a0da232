/*
 * Sets up a contact picker for tests, drives it with simulated taps and reads its state back as
 * plain strings. A test first builds departments and partner companies, then calls open(), which
 * creates the picker and presents it over root_. The tap helpers find a row by name, touch it and
 * call settle(), so left(), right() and picks() show the outcome at once. Those readers and the
 * tap helpers go through picker_, so open() has to come before them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "KovaltService/ServiceStruct.h"
#include "app/Controllers/CEIMDept+ContactPicker.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/Views/cells/ContactCheckCell.h"
#include "app/Views/cells/DeptCheckCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/Controllers/OrgController/OrgTreeFixture.h"

namespace pickertest {

// The picker's skins, each a plain square of its own colour.
inline constexpr listtest::TestSkin kPickerSkins[] = {
    {"dept_checked", 0x20a020, 26},  {"dept_unchecked", 0xe0e0e0, 26}, {"dept_open1", 0xff8000, 20},
    {"last_Portrait", 0x8040c0, 38}, {"expand_normal", 0x2060e0, 38},  {"expand_gray", 0xa0a0a0, 38},
    {"expand_press", 0x103070, 38},
};

// Whether `image` is the skin `name` (the bundle's pictures are loaded once).
inline bool isSkin(const gfx::Image& image, const char* name)
{
    // The null check comes first so that an empty image never counts as a match, whatever surface
    // the skin has.
    return !image.isNull() && image.surface() == skinImage(name).surface();
}

// What the picker told its opener; a cancel takes the presentation down, as the home screen does.
class PickerListener : public ContactPickerControllerDelegate {
public:
    void contactPickerControllerdidFinishPickingContacts(ContactPickerController&,
                                                         const std::vector<std::shared_ptr<CEIMContact>>& contacts) override
    {
        // Names are stored instead of contacts so a test can compare with string literals. Each
        // finish adds one entry, so the size of finished also tells how often the picker reported.
        std::vector<std::string> names;
        for (const auto& c : contacts) names.push_back(c->Name());
        finished.push_back(names);
    }
    void contactPickerControllerDidCancel(ContactPickerController& picker) override
    {
        ++cancels;
        picker.dismissViewControllerAnimatedcompletion(false);
    }
    std::vector<std::vector<std::string>> finished;
    int cancels = 0;
};

// A signed-in account with an own company the test builds and partner companies, and the
// picker opened over a root screen in the window, on a manual clock.
class Picker : public orgtest::OrgTree {
protected:
    void SetUp() override
    {
        OrgTree::SetUp();
        const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
        for (const auto& skin : kPickerSkins) {
            const auto file = folder / (std::string(skin.name) + ".png");
            // A picture already in the folder is kept; only missing ones are drawn.
            if (!std::filesystem::exists(file)) listtest::writePng(file, skin.rgb, skin.side);
        }
        // open() creates the picker by its class name, so the classes must be registered before
        // then.
        registerScreenClasses();
        root_ = std::make_shared<ui::ViewController>();
        window_->setRootViewController(root_);
        settle();
    }

    void TearDown() override
    {
        // A test may end with its picker still up. The dismissal comes first, so that settle() can
        // finish it while the window and its root are still in place.
        if (root_ && root_->presentedViewController()) root_->dismissViewControllerAnimatedcompletion(false);
        settle();
        picker_.reset();
        nav_.reset();
        window_->setRootViewController(nullptr);
        root_.reset();
        store_->unCorp()->reset();
        OrgTree::TearDown();
    }

    // Lets main-queue work, animations and presentations end, and lays the window out.
    void settle(double seconds = 1)
    {
        // The first drain runs work already queued, which may start timers; advancing the clock
        // brings those due, and the second drain runs what they queued in turn. Layout comes last
        // so that taps and frame checks see the final positions. No real time is waited for.
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
        window_->layoutIfNeeded();
    }

    // Opens a picker of `style` as its openers do: styles 10 and 12 as the root of a presented
    // navigation controller, style 11 pushed on a composer's.
    ContactPickerController& open(int style, std::vector<std::shared_ptr<CEIMContact>> contacts = {})
    {
        picker_ = std::dynamic_pointer_cast<ContactPickerController>(ns::ClassRegistry::shared().create("ContactPickerController"));
        EXPECT_TRUE(picker_);
        // What the contacts mean depends on the style: with 11 they are the picks at the start,
        // with 12 the existing members, who are neither listed nor picked.
        picker_->initWithStylecontacts(style, std::move(contacts));
        picker_->setDelegate(listener_);
        if (style == 11) {
            // The plain controller underneath gives the picker something to go back to when it is
            // popped.
            nav_ = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        } else {
            nav_ = std::make_shared<ui::NavigationController>(picker_);
        }
        nav_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        // The size is fixed because tests check exact frames, such as the raised grid at 660 by
        // 396.
        nav_->setPreferredContentSize({660, 500});
        root_->presentViewControlleranimatedcompletion(nav_, false);
        if (style == 11) nav_->pushViewControlleranimated(picker_, false);
        settle();
        // The reference lasts only as long as something holds the picker; the next open() replaces
        // picker_, so a test that needs the old one keeps its own shared pointer.
        return *picker_;
    }

    // A partner company holding `count` people named "<name>.<n>".
    std::shared_ptr<CEIMunCompany> addPartner(const std::string& name, int count)
    {
        auto company = std::make_shared<CEIMunCompany>();
        company->setObjID("p-" + name);
        company->setShortName(name);
        // Numbering starts at 1: addPartner("P", 2) gives P.1 and P.2 with the ids p-P-1 and
        // p-P-2. A count of 0 still adds the company, only without people.
        for (int i = 1; i <= count; ++i) {
            auto person = addColleague<CEIMunContact>("p-" + name + "-" + std::to_string(i), name + "." + std::to_string(i));
            person->setCompany(company);
            (void)company->ContactList()->appendaKey(person, person->ObjID());
        }
        company->setContactCount(count);
        store_->unCorp()->withUnCorpList([&](KSUnCorp::CompanyList& list) { list.push_back(company); });
        return company;
    }
    // The signed-in user as a member of the department.
    void addMe(const std::shared_ptr<CEIMDept>& dept)
    {
        me_->setDept(dept);
        // The list entry is keyed by id, with "me" standing in when the user's id is empty.
        inOwnDirectory([&] { (void)dept->ContactList()->appendaKey(me_, me_->ObjID().empty() ? "me" : me_->ObjID()); });
    }

    static std::string entryName(const std::shared_ptr<ns::Object>& entry)
    {
        if (const auto d = std::dynamic_pointer_cast<CEIMDept>(entry)) return d->Name();
        // The prefix keeps a partner company apart from a department of the same name, so
        // tapLeft("P:Q2") can only mean the company.
        if (const auto p = std::dynamic_pointer_cast<CEIMunCompany>(entry)) return "P:" + p->ShortName();
        if (std::dynamic_pointer_cast<KSUnCorp>(entry)) return "partners";
        return "?";
    }
    static std::vector<std::string> names(const std::vector<std::shared_ptr<CEIMContact>>& people)
    {
        std::vector<std::string> out;
        for (const auto& c : people) out.push_back(c->Name());
        return out;
    }
    std::vector<std::string> left() const
    {
        std::vector<std::string> out;
        for (const auto& e : picker_->deptDataSource()) out.push_back(entryName(e));
        return out;
    }
    std::vector<std::string> right() const { return names(picker_->curDeptContacts()); }
    std::vector<std::string> picks() const { return names(picker_->selectedArray()); }

    int leftRowOf(const std::string& name) const
    {
        const auto& rows = picker_->deptDataSource();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The first match wins, so names in the left pane should be unique within a test.
            if (entryName(rows[i]) == name) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no left row " << name;
        return -1;
    }
    std::shared_ptr<DeptCheckCell> leftCell(const std::string& name)
    {
        const int row = leftRowOf(name);
        if (row < 0) return nullptr;
        const auto& table = picker_->deptTableView();
        // The row is scrolled into view and laid out before its cell is fetched, since a row
        // further down may have no cell yet.
        table->scrollToRowAtIndexPathatScrollPositionanimated({0, row}, ui::TableViewScrollPosition::None, false);
        window_->layoutIfNeeded();
        return std::dynamic_pointer_cast<DeptCheckCell>(table->cellForRowAtIndexPath({0, row}));
    }
    // Taps the left row's name, or its check box.
    void tapLeft(const std::string& name, bool checkBox = false)
    {
        const auto cell = leftCell(name);
        // A failed assertion leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        if (checkBox) ui::Application::shared().tapView(*cell->checkBox());
        else ui::Application::shared().tapView(*cell->titleLabel());
        settle();
    }
    // Whether the left row's check box shows checked.
    bool checkShown(const std::string& name)
    {
        const auto cell = leftCell(name);
        // A missing row also reads as unchecked, but leftRowOf() has already recorded a failure by
        // then.
        if (!cell) return false;
        cell->layoutIfNeeded();
        return isSkin(cell->checkBox()->backgroundImageForState(ui::ControlStateNormal), "dept_checked");
    }
    void tapRight(const std::string& name)
    {
        const auto& people = picker_->curDeptContacts();
        for (std::size_t i = 0; i < people.size(); ++i) {
            if (people[i]->Name() != name) continue;
            const auto& table = picker_->curDeptTableView();
            table->scrollToRowAtIndexPathatScrollPositionanimated({0, static_cast<int>(i)}, ui::TableViewScrollPosition::None, false);
            window_->layoutIfNeeded();
            const auto cell = table->cellForRowAtIndexPath({0, static_cast<int>(i)});
            ASSERT_TRUE(cell);
            ui::Application::shared().tapView(*cell);
            settle();
            // people refers to the picker's own list, which the tap may have changed, so the loop
            // must not go on.
            return;
        }
        ADD_FAILURE() << "no right row " << name;
    }
    std::shared_ptr<ui::BarButtonItem> doneItem() const { return picker_->navigationItem()->rightBarButtonItem(); }

    // Must stay declared before scope_, which is built from it and is destroyed first.
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    // Shared by each picker a test opens, so a test that opens several clears the records in
    // between.
    std::shared_ptr<PickerListener> listener_ = std::make_shared<PickerListener>();
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::NavigationController> nav_;
    // Stays set after the picker has closed, which lets tests still ask it isGone() or read its
    // last picks.
    std::shared_ptr<ContactPickerController> picker_;
};

}  // namespace pickertest
