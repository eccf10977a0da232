#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMTitle.h"
#include "app/Controllers/OrgController/OrgController.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace orgtest {

// The skins the directory rows draw, each a plain square of its own colour.
inline constexpr listtest::TestSkin kOrgSkins[] = {
    {"org_dept_bg", 0xd0d0d0, 10},    {"org_dept_bg_pre", 0x80c0ff, 10}, {"dept_open", 0xff0000, 16},
    {"dept_close", 0x00c000, 16},     {"muc_nonedata", 0x909090, 40},   {"contact_cell_background_nor", 0xfafafa, 20},
    {"contact_cell_background_pre", 0x3070f0, 20},
};

// What the tree told its screen.
class OrgListener : public OrgControllerDelegate {
public:
    void orgControllerdidSelectDept(OrgController&, const std::shared_ptr<CEIMDept>& dept) override { depts.push_back(dept->Name()); }
    void orgControllerdidSelectContact(OrgController&, const std::shared_ptr<CEIMContact>& c) override { contacts.push_back(c->Name()); }
    void orgControllerdidImageBtnTapped(OrgController&, const std::shared_ptr<CEIMContact>& c) override { avatars.push_back(c->Name()); }
    std::vector<std::string> depts, contacts, avatars;
};

// A signed-in account whose own company the test builds department by department, and a tree
// of the given style in a window (table and header at y 56, as the organisation tab places them).
class OrgTree : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
        for (const auto& skin : kOrgSkins) {
            const auto file = folder / (std::string(skin.name) + ".png");
            if (!std::filesystem::exists(file)) listtest::writePng(file, skin.rgb, skin.side);
        }
        ui::Application::shared().reset();
        ui::Screen::mainScreen().setScale(1);
        company_ = store_->locCorp();
        window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        window_->makeKeyAndVisible();
    }

    void TearDown() override
    {
        org_.reset();
        window_.reset();
        ui::Animator::shared().discardPending();
        ui::Application::shared().reset();
        SignedInAccount::TearDown();
    }

    // The tree of `style` over the company, in the window.
    OrgController& makeTree(unsigned style = kOrgStyleTree)
    {
        org_ = OrgController::initWithContentsControllerstyle(nullptr, style);
        org_->setDelegate(listener_);
        window_->addSubview(org_->orgTableView());
        window_->addSubview(org_->orgHeaderView());
        org_->setCompany(company_);
        window_->layoutIfNeeded();
        return *org_;
    }

    // A department under `parent` (top level when null), one level below it, stored.
    std::shared_ptr<CEIMDept> addDept(const std::shared_ptr<CEIMDept>& parent, const std::string& name, bool expanded = true)
    {
        auto dept = std::make_shared<CEIMLocDept>();
        dept->setObjID(name == "0" ? "0" : "d-" + name);
        dept->setName(name);
        dept->setLevel(parent ? parent->Level() + 1 : 1);
        dept->setIsExpended(expanded);
        dept->setCompany(company_);
        if (parent) {
            dept->setParentDept(parent);
            dept->setParentDeptID(parent->ObjID());
        }
        inOwnDirectory([&] {
            if (parent) {
                (void)parent->ChildDeptList()->appendaKey(dept, dept->ObjID());
            } else {
                (void)company_->HeadDeptList()->appendaKey(dept, dept->ObjID());
            }
            (void)company_->AllDeptList()->appendaKey(dept, dept->ObjID());
        });
        (void)front_->database().MU_Dept_InsertDataparentDeptwithVersion(dept, parent, std::string("1"));
        return dept;
    }

    // `count` contacts in the department, named "<dept name>.<n>".
    std::vector<std::shared_ptr<CEIMLocContact>> addContacts(const std::shared_ptr<CEIMDept>& dept, int count)
    {
        std::vector<std::shared_ptr<CEIMLocContact>> added;
        for (int i = 1; i <= count; ++i) {
            const std::string name = dept->Name() + "." + std::to_string(i);
            auto person = addColleague(dept->ObjID() + "-" + std::to_string(i), name);
            person->setDept(dept);
            inOwnDirectory([&] { (void)dept->ContactList()->appendaKey(person, person->ObjID()); });
            added.push_back(person);
        }
        return added;
    }

    // The names of the rows of the tree (or of another controller), in order.
    std::vector<std::string> rowNames() const { return rowNames(*org_); }
    static std::vector<std::string> rowNames(const OrgController& org)
    {
        std::vector<std::string> names;
        for (const ns::Object* row : org.groupList()) {
            if (const auto* d = dynamic_cast<const CEIMDept*>(row)) names.push_back(d->Name());
            if (const auto* c = dynamic_cast<const CEIMContact*>(row)) names.push_back(c->Name());
        }
        return names;
    }

    // The header's entries as "name@y".
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> out;
        for (const auto& e : org_->orgHeaderView()->drawableDepts()) {
            out.push_back(e.dept->Name() + "@" + std::to_string(static_cast<int>(e.frame.minY())));
        }
        return out;
    }

    void scrollTo(double y) { org_->orgTableView()->setContentOffset({0, y}); }

    std::shared_ptr<CEIMLocCompany> company_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<OrgListener> listener_ = std::make_shared<OrgListener>();
    std::shared_ptr<OrgController> org_;
};

}  // namespace orgtest
