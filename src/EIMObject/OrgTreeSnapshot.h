#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CEIMCompany;
class CEIMContact;
class CEIMDept;

// The own company's department tree as the screens read it: a picture that never changes once
// taken, so that the main thread can walk it while the data store and the organisation download
// change the company's lists on their own threads.
//
// It is taken under the company's object lock, the lock every writer of the directory's lists
// holds while it changes them (see CEIMCompany): so it shows the tree between two changes,
// never in the middle of one. It holds every department it lists and every contact of
// those departments, so what it shows stays alive as long as it is held, whatever the store
// removes meanwhile.
//
// What it copies: per department reachable from the top-level list (depth first, each once; a
// department listed below itself is not followed again), the department, its id, name and
// level, its parent and sub-departments as listed, and the contacts of its member list (other
// kinds of element are left out). A department's open state (IsExpended) and its counts are
// read from the department itself (they are whole values, safe to read from any thread), and so
// are the texts a row draws of a contact (its name, title and signature: fields read whole,
// see CEIMContact).
//
// Taking a picture again after a change reuses the member lists of the departments whose list
// did not change, so a change costs one comparison per listed member plus the changed lists.
class OrgTreeSnapshot {
public:
    struct Dept {
        std::shared_ptr<CEIMDept> dept;
        std::string objId;
        std::string name;
        int level = 0;
        const Dept* parent = nullptr;  // null at the top
        std::vector<const Dept*> children;
        // The contacts of its member list, in list order; shared with later pictures while the
        // list is unchanged.
        std::shared_ptr<const std::vector<std::shared_ptr<CEIMContact>>> contacts;
        // Whether the member list held anything else (then `contacts` is a filtered copy).
        bool mixed = false;

        bool isNoDeptGroup() const { return objId == "0"; }
    };

    // The picture of the company's tree now. `previous` (another picture, of any company, or
    // null) lends the member lists that did not change. Takes the company's object lock.
    static std::shared_ptr<const OrgTreeSnapshot> take(const std::shared_ptr<CEIMCompany>& company,
                                                       const std::shared_ptr<const OrgTreeSnapshot>& previous = nullptr);
    // `held` when it is a picture of this company and nothing of the directory changed since it
    // was taken (see changeMark), else a new picture; null for no company.
    static std::shared_ptr<const OrgTreeSnapshot> refreshed(const std::shared_ptr<CEIMCompany>& company,
                                                            std::shared_ptr<const OrgTreeSnapshot> held);

    // What moves whenever a list of the model changes (CEIMList::changeCount; a writer that
    // renames a department or reorders an array in place moves it too): a picture of the same
    // company taken at the same mark is still current.
    static std::uint64_t changeMark();

    const CEIMCompany* company() const { return company_; }
    std::uint64_t mark() const { return mark_; }
    const std::vector<const Dept*>& heads() const { return heads_; }
    // Every department of the company's AllDeptList when taken, listed in the tree or not.
    const std::vector<std::shared_ptr<CEIMDept>>& allDepts() const { return allDepts_; }
    std::size_t deptCount() const { return nodes_.size(); }
    // The department's entry; null when the tree did not list it.
    const Dept* find(const CEIMDept* dept) const;
    // The department whose member list holds the contact (the first met, depth first); null
    // when none does.
    const Dept* deptOfContact(const CEIMContact* contact) const;

    // Calls fn with the entry and every entry below it, depth first in list order.
    template <class Fn>
    static void forEachBelow(const Dept* top, Fn&& fn)
    {
        if (!top) return;
        std::vector<const Dept*> pending{top};
        while (!pending.empty()) {
            const Dept* d = pending.back();
            pending.pop_back();
            fn(*d);
            for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) pending.push_back(*it);
        }
    }

private:
    const CEIMCompany* company_ = nullptr;
    std::uint64_t mark_ = 0;
    std::deque<Dept> nodes_;
    std::vector<const Dept*> heads_;
    std::vector<std::shared_ptr<CEIMDept>> allDepts_;
    std::unordered_map<const CEIMDept*, const Dept*> byDept_;
    // Built on first use.
    mutable std::once_flag byContactOnce_;
    mutable std::unordered_map<const CEIMContact*, const Dept*> byContact_;
};
