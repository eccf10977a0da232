#pragma once

#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>


class CEIMContact;
class CEIMDept;
class CEIMList;
class CEIMLocCompany;
class CEIMLocContact;
class CEIMLocDept;
class CEIMLocTitle;
class CEIMTitle;

// Objects a company held before a download, by ObjID, in the order of the company's list.
// Each one found again in the new data is taken out; what is left at the end is gone from the
// organisation. Taking out is constant-time (a keyed list would shift its array each time).
template <class T>
class OrgSourceList {
public:
    using Object = T;

    // Adds `object` under `key`; a key already present keeps its first object.
    void add(const std::string& key, std::shared_ptr<T> object)
    {
        if (!object) return;
        if (index_.try_emplace(key, order_.size()).second) order_.push_back(std::move(object));
    }
    // The object of `key`, taken out of the list; null when absent or already taken.
    std::shared_ptr<T> take(const std::string& key)
    {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        std::shared_ptr<T> found = std::move(order_[it->second]);
        index_.erase(it);
        return found;
    }
    // Calls fn for every object not taken, in the order they were added.
    template <class Fn>
    void forEachLeft(Fn&& fn) const
    {
        for (const auto& object : order_) {
            if (object) fn(object);
        }
    }
    std::size_t size() const { return index_.size(); }
    void reserve(std::size_t n)
    {
        order_.reserve(n);
        index_.reserve(n);
    }

private:
    std::vector<std::shared_ptr<T>> order_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The attributes of the answer's `company` element (each nil when absent). They are written to
// the company only when the whole document has been read, together with the rest of the merge.
struct OrgCompanyHeader {
    std::optional<std::string> id;    // -> ObjID
    std::optional<std::string> code;  // -> Code
    std::optional<std::string> num;   // -> ContactCount (decimal)
    std::optional<std::string> ver;   // -> OrgVersion
};

// Working state of one whole-organisation merge. Owned by the caller of ParseOrgDeptData::
// MergeDocument for the duration of that call; one thread.
class OrgParseUserData {
public:
    std::shared_ptr<CEIMLocCompany> locCompany;  // the company being filled
    OrgCompanyHeader header;
    // Pending request to re-check before the company is touched; -1: none (no check).
    int iqId = -1;

    // Filled from the company when the merge starts, under its lock.
    OrgSourceList<CEIMContact> srcUserList;
    OrgSourceList<CEIMDept> srcDeptList;
    OrgSourceList<CEIMTitle> srcTitleList;

    // Objects newly added to the company's lists by this merge, in document order.
    std::vector<std::shared_ptr<CEIMLocDept>> addDeptList;
    std::vector<std::shared_ptr<CEIMLocTitle>> addTitleList;
    std::vector<std::shared_ptr<CEIMLocContact>> addContactList;

    bool merged = false;     // the root element was read to its end and merged
    bool abandoned = false;  // the root was read, but the pending request had ended: untouched
};

// The organisation document as read, before anything is merged: compact records in document
// order (attribute values decoded; nil where the attribute is absent).
struct OrgDocument {
    struct Title {
        std::string i;
        std::optional<std::string> n, s;
        std::int32_t order = 0;  // position among the `t` elements, from 1
    };
    struct Dept {
        std::string i;
        std::optional<std::string> n, s;
        std::int32_t order = 0;               // position among its parent's `d` elements, from 1
        std::vector<std::uint32_t> children;  // indexes into depts, document order
    };
    struct User {
        std::string i;
        std::optional<std::string> a, n, m, d, t;
        std::int32_t order = 0;  // position among the `u` elements, from 1
    };
    std::vector<Title> titles;             // the `t` elements with an id
    std::int32_t titleElements = 0;        // every `t` element
    std::vector<Dept> depts;               // every `d` with an id reached from `ds`
    std::vector<std::uint32_t> topDepts;   // the `d` children of `ds`
    std::deque<User> users;                // the `u` elements with an id (never moved as it grows)
    bool complete = false;                 // the root element was read to its end
};

// Reader and merger of the inflated organisation document.
//
// The document is read with libxml2's SAX2 push parser straight into an OrgDocument (no
// element tree: an organisation holds some 10^5 users); only the first `ts`, `ds` and `us` of
// the root are read, other elements are skipped. The merge runs only when the root element has
// been read to its end, so a truncated or malformed document leaves the company exactly as it
// was. The merge runs holding the company's object lock (ns::synchronized), after checking that
// the request it answers is still pending.
//
// Threads: the thread that calls ReadCompressedDocument and MergeDocument (the engine's parsing
// thread). The department operations take the lists as they are and touch no lock of their own.
class ParseOrgDeptData {
public:
    // Error codes of event 8: a stream that cannot be inflated; a payload that is not a
    // complete, well-formed document.
    static constexpr int kErrorCannotInflate = 2;
    static constexpr int kErrorBadDocument = 3;
    // Elements may nest this deep; a deeper document is refused as malformed.
    static constexpr int kMaxDepth = 256;

    // Inflates `compressed` (zlib or gzip wrapping) piece by piece straight into the reader, so
    // the inflated document is never held whole. Returns 0 when the root element was read to its
    // end and the stream is intact, kErrorCannotInflate for a corrupt or truncated stream,
    // kErrorBadDocument for a document that is not complete and well-formed. Calling thread.
    static int ReadCompressedDocument(std::span<const std::uint8_t> compressed, OrgDocument& out);

    // Merges a complete document into data.locCompany, holding the company's lock after checking
    // that the request is still pending. Returns true when merged; false when the request had
    // ended (data.abandoned), with the company untouched. Calling thread.
    static bool MergeDocument(const OrgDocument& doc, OrgParseUserData& data);

    // The merge of a complete document into data.locCompany; the caller holds the company's
    // lock. Titles, then departments (tree rebuilt in document order, sorted, pruned), then
    // users, then the gone contacts, the totals and the load flags.
    static void MergeRoot(const OrgDocument& doc, OrgParseUserData& data);

    // Fills the department `dept` from record `index` of `doc` under `parent` (null at the top)
    // and recurses into its sub-departments. The sub-department list is rebuilt from the record.
    static void IqRecursionDeptCurDeptParentDeptOrgsrcDeptListorgUserData(const OrgDocument& doc, std::uint32_t index,
                                                                          const std::shared_ptr<CEIMDept>& dept,
                                                                          const std::shared_ptr<CEIMDept>& parent,
                                                                          OrgParseUserData& data, int depth);
    // Sorts the list's array by FOrder (stable, ascending), then each member's sub-department
    // list, recursively; the maps are not touched. Stops descending below kMaxTreeDepth.
    static void SetDeptArrayOrder(const std::shared_ptr<CEIMList>& list, int depth = 0);
    // Removes from `list` (owned by `owner`, null for the top level) every department marked
    // removed (without visiting it) and every one whose parent is not `owner`; visits the rest
    // with their own sub-department lists.
    static void RemoveStopDeptparentDeptdeptList(const std::shared_ptr<CEIMDept>& owner,
                                                 const std::shared_ptr<CEIMList>& list, int depth = 0);
    // TotalContactCount of every department in the list and below: its own ContactCount plus
    // the totals of its sub-departments.
    static void ComputeDeptTotalUserCount(const std::shared_ptr<CEIMList>& list, int depth = 0);

    // Deeper department trees are not walked (deeper documents are refused anyway).
    static constexpr int kMaxTreeDepth = kMaxDepth + 1;
};
