/*
 * Takes and queries fixed pictures of a company's department tree. refreshed() returns the held
 * picture while company and change mark still match, and otherwise calls take(), which walks the
 * lists under the company's lock with an explicit stack and borrows unchanged member lists from
 * the previous picture. find() reads the map filled during that walk, while deptOfContact() builds
 * its reverse map on the first call.
 */
#include "EIMObject/OrgTreeSnapshot.h"

#include <typeinfo>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "platform/foundation/Object.h"

namespace {

using SnapshotContacts = std::vector<std::shared_ptr<CEIMContact>>;

// The result refers to the list's own array, so it is good only while that array stays unchanged;
// take() therefore uses it inside the company's lock. A null list or a null array reads as empty.
const CEIMList::Array& snapshotElements(const std::shared_ptr<CEIMList>& list)
{
    static const CEIMList::Array kNone;
    if (!list) return kNone;
    const auto& array = list->ElementList_Array();
    return array ? *array : kNone;
}

// The own company's contacts and departments are told by their exact class at once.
const CEIMContact* snapshotContactPtr(const ns::Object* object)
{
    // Must come before typeid, which throws std::bad_typeid when given a dereferenced null pointer
    // to a polymorphic class.
    if (!object) return nullptr;
    if (typeid(*object) == typeid(CEIMLocContact)) return static_cast<const CEIMContact*>(object);
    return dynamic_cast<const CEIMContact*>(object);
}

CEIMDept* snapshotDeptPtr(ns::Object* object)
{
    if (!object) return nullptr;
    if (typeid(*object) == typeid(CEIMLocDept)) return static_cast<CEIMDept*>(object);
    return dynamic_cast<CEIMDept*>(object);
}

// Whether `held` (an unmixed copy) holds exactly the elements of `listed`, in order: compared as
// the pointers they are.
bool snapshotHoldsSame(const SnapshotContacts& held, const CEIMList::Array& listed)
{
    // Also keeps listed[i] in range below. The same contacts in another order count as different.
    if (held.size() != listed.size()) return false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        // The same object through the same control block: a contact handle and the element it was
        // copied from compare equal here.
        if (static_cast<const ns::Object*>(held[i].get()) != listed[i].get()) return false;
    }
    return true;
}

}  // namespace

std::uint64_t OrgTreeSnapshot::changeMark() { return CEIMList::changeCount(); }

std::shared_ptr<const OrgTreeSnapshot> OrgTreeSnapshot::refreshed(const std::shared_ptr<CEIMCompany>& company,
                                                                  std::shared_ptr<const OrgTreeSnapshot> held)
{
    if (!company) return nullptr;
    // Both tests are needed: the mark is one count shared by the lists of all companies, so an
    // equal mark alone does not say whose tree was pictured.
    if (held && held->company_ == company.get() && held->mark_ == changeMark()) return held;
    return take(company, held);
}

std::shared_ptr<const OrgTreeSnapshot> OrgTreeSnapshot::take(const std::shared_ptr<CEIMCompany>& company,
                                                             const std::shared_ptr<const OrgTreeSnapshot>& previous)
{
    auto tree = std::make_shared<OrgTreeSnapshot>();
    if (!company) return tree;
    tree->company_ = company.get();
    ns::synchronized(*company, [&] {
        // Read first: a change that lands after the mark but before the copy only makes the next
        // refresh take the picture again.
        tree->mark_ = changeMark();
        const auto& all = snapshotElements(company->AllDeptList());
        tree->allDepts_.reserve(all.size());
        for (const auto& element : all) {
            if (CEIMDept* d = snapshotDeptPtr(element.get())) tree->allDepts_.push_back(std::static_pointer_cast<CEIMDept>(d->shared_from_this()));
        }
        tree->byDept_.reserve(all.size() + 8);

        // Depth first from the top; a department met again is not followed.
        struct Pending {
            CEIMDept* dept;
            Dept* parent;
        };
        std::vector<Pending> pending;
        const auto& heads = snapshotElements(company->HeadDeptList());
        // The stack pops its last entry first, so pushing in reverse keeps list order: heads A, B
        // go in as B, A, and A is visited with everything below it before B.
        for (auto it = heads.rbegin(); it != heads.rend(); ++it) {
            if (CEIMDept* d = snapshotDeptPtr(it->get())) pending.push_back({d, nullptr});
        }
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            // Tested when popped rather than when pushed, so a department listed in two places is
            // kept where the depth-first walk meets it first. This also ends the walk on a cycle.
            if (tree->byDept_.count(next.dept) != 0) continue;
            // A deque keeps references to its elements valid while it grows at the end; the raw
            // pointers in byDept_, heads_, parent and children depend on that.
            Dept& node = tree->nodes_.emplace_back();
            tree->byDept_.emplace(next.dept, &node);
            node.dept = std::static_pointer_cast<CEIMDept>(next.dept->shared_from_this());
            node.objId = next.dept->ObjID();
            node.name = next.dept->Name();
            node.level = next.dept->Level();
            node.parent = next.parent;
            if (next.parent) {
                next.parent->children.push_back(&node);
            } else {
                tree->heads_.push_back(&node);
            }

            const auto& members = snapshotElements(next.dept->ContactList());
            const Dept* before = previous ? previous->find(next.dept) : nullptr;
            // A mixed copy is not lent, since it lacks the elements that were filtered out.
            if (before && !before->mixed && before->contacts && snapshotHoldsSame(*before->contacts, members)) {
                node.contacts = before->contacts;
            } else {
                auto contacts = std::make_shared<SnapshotContacts>();
                contacts->reserve(members.size());
                for (const auto& element : members) {
                    if (snapshotContactPtr(element.get())) {
                        contacts->push_back(std::static_pointer_cast<CEIMContact>(element));
                    } else {
                        // A null element also lands here.
                        node.mixed = true;
                    }
                }
                node.contacts = std::move(contacts);
            }

            const auto& children = snapshotElements(next.dept->ChildDeptList());
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (CEIMDept* d = snapshotDeptPtr(it->get())) pending.push_back({d, &node});
            }
        }
    });
    return tree;
}

const OrgTreeSnapshot::Dept* OrgTreeSnapshot::find(const CEIMDept* dept) const
{
    // The pointer is used only as a key and is not dereferenced.
    const auto it = byDept_.find(dept);
    return it == byDept_.end() ? nullptr : it->second;
}

const OrgTreeSnapshot::Dept* OrgTreeSnapshot::deptOfContact(const CEIMContact* contact) const
{
    // The method is const and may be called from several threads at once; call_once lets one build
    // the map while the others wait for it.
    std::call_once(byContactOnce_, [this] {
        for (const Dept* head : heads_) {
            forEachBelow(head, [this](const Dept& d) {
                // try_emplace leaves an existing entry alone, which is what makes the first
                // department met win.
                for (const auto& c : *d.contacts) byContact_.try_emplace(c.get(), &d);
            });
        }
    });
    const auto it = byContact_.find(contact);
    return it == byContact_.end() ? nullptr : it->second;
}
