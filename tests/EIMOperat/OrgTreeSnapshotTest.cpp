// The picture of the own company's tree that the directory screens read (OrgTreeSnapshot): what
// it copies and reuses, and that taking it while the organisation download merges a changed
// tree on another thread always shows a whole tree, never one in the middle of the merge (run
// under ThreadSanitizer by `scripts/test --tsan`, which then also sees any unguarded access).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/OrgTreeSnapshot.h"
#include "EIMOperat/ParseOrgDeptData.h"

namespace {

// Two shapes of one company, as two downloads give it: the second moves a third of the
// departments under other parents, renames every department, moves every person to another
// department and adds people.
struct SnapshotShape {
    int depts;
    int people;
    int variant;  // 0 or 1
};

OrgDocument snapshotDocument(const SnapshotShape& shape)
{
    OrgDocument doc;
    doc.complete = true;
    doc.titles.push_back({"t1", std::string("Engineer"), std::nullopt, 1});
    doc.titleElements = 1;
    for (int i = 0; i < shape.depts; ++i) {
        OrgDocument::Dept d;
        d.i = "d" + std::to_string(i);
        d.n = "Department " + std::to_string(i) + (shape.variant ? " (new)" : "");
        doc.depts.push_back(std::move(d));
    }
    // Tops are 0..3; department i > 3 hangs under (i - 4) / 3, or in the second shape every
    // third one under the top of the other half.
    for (int i = 0; i < shape.depts; ++i) {
        if (i < 4) {
            doc.topDepts.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        int parent = (i - 4) / 3;
        if (shape.variant && i % 3 == 0) parent = (parent + 2) % 4;
        doc.depts[static_cast<std::size_t>(parent)].children.push_back(static_cast<std::uint32_t>(i));
    }
    for (auto& d : doc.depts) d.order = 1;
    for (int i = 0; i < shape.people; ++i) {
        OrgDocument::User u;
        u.i = "u" + std::to_string(i);
        u.n = "Employee " + std::to_string(i);
        u.a = "employee" + std::to_string(i);
        u.d = "d" + std::to_string(shape.variant ? (i * 7 + 3) % shape.depts : i % shape.depts);
        u.t = "t1";
        u.order = i + 1;
        doc.users.push_back(std::move(u));
    }
    return doc;
}

bool snapshotMerge(const OrgDocument& doc, const std::shared_ptr<CEIMLocCompany>& company)
{
    OrgParseUserData data;
    data.locCompany = company;
    return ParseOrgDeptData::MergeDocument(doc, data);
}

// What a screen reads of a picture, as the tree, its breadcrumbs and the picker read it: every
// department opened and its rows listed, each department's chain of names up to the top, the
// people below the first top-level department gathered and searched by name. Returns the
// number of contact rows; `people` counts each contact once.
std::size_t snapshotWalk(const OrgTreeSnapshot& tree, std::unordered_set<const CEIMContact*>& people, std::size_t& found)
{
    std::vector<const ns::Object*> rows;
    std::size_t contactRows = 0;
    for (const auto* head : tree.heads()) {
        OrgTreeSnapshot::forEachBelow(head, [&](const OrgTreeSnapshot::Dept& d) {
            d.dept->setIsExpended(true);
            rows.push_back(d.dept.get());
            std::string crumbs;
            for (const auto* up = &d; up; up = up->parent) crumbs += up->name;
            EXPECT_FALSE(crumbs.empty());
            for (const auto& c : *d.contacts) {
                rows.push_back(c.get());
                people.insert(c.get());
                ++contactRows;
            }
        });
    }
    std::vector<std::shared_ptr<CEIMContact>> gathered;
    if (!tree.heads().empty()) {
        OrgTreeSnapshot::forEachBelow(tree.heads().front(), [&](const OrgTreeSnapshot::Dept& d) {
            gathered.insert(gathered.end(), d.contacts->begin(), d.contacts->end());
        });
    }
    for (const auto& c : gathered) {
        if (c->Name().rfind("Employee 1", 0) == 0) ++found;
    }
    return contactRows;
}

}  // namespace

// The picture lists the tree depth first with names, levels and parents; a department listed
// below itself is followed once; an unchanged member list is shared with the next picture, a
// changed one is copied; refreshed keeps a picture until a list changes.
TEST(OrgTreeSnapshot, CopiesTheTreeAndReusesUnchangedLists)
{
    auto company = std::make_shared<CEIMLocCompany>();
    ASSERT_TRUE(snapshotMerge(snapshotDocument({16, 64, 0}), company));
    const auto first = OrgTreeSnapshot::take(company);
    ASSERT_EQ(first->heads().size(), 4u);
    EXPECT_EQ(first->deptCount(), 16u);
    const auto* d4 = first->find(company->searchDept("d4").get());
    ASSERT_NE(d4, nullptr);
    EXPECT_EQ(d4->name, "Department 4");
    EXPECT_EQ(d4->level, 2);
    ASSERT_NE(d4->parent, nullptr);
    EXPECT_EQ(d4->parent->objId, "d0");
    EXPECT_EQ(d4->contacts->size(), 4u);
    EXPECT_EQ(first->deptOfContact(d4->contacts->front().get()), d4);

    // Nothing changed: the same picture.
    EXPECT_EQ(OrgTreeSnapshot::refreshed(company, first), first);

    // One list changes: a new picture, sharing the lists that did not.
    const auto d5 = company->searchDept("d5");
    d5->ContactList()->removeObjectByKey("u5");
    const auto second = OrgTreeSnapshot::refreshed(company, first);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->find(d5.get())->contacts->size(), 3u);
    EXPECT_EQ(first->find(d5.get())->contacts->size(), 4u);
    EXPECT_EQ(second->find(d4->dept.get())->contacts, d4->contacts);

    // A department listed below itself: followed once.
    d5->ChildDeptList()->appendaKey(company->searchDept("d1"), "d1");
    const auto looped = OrgTreeSnapshot::take(company, second);
    EXPECT_EQ(looped->deptCount(), 16u);
}

// The organisation download merges two shapes of the company in turn on its thread, again and
// again, while this thread takes pictures and walks them as the screens do. Every picture is
// one of the two whole trees: all of its people, each once.
TEST(OrgTreeSnapshot, APictureTakenDuringDownloadsIsAlwaysAWholeTree)
{
    const SnapshotShape before{40, 600, 0};
    const SnapshotShape after{40, 650, 1};
    const OrgDocument docs[] = {snapshotDocument(before), snapshotDocument(after)};
    auto company = std::make_shared<CEIMLocCompany>();
    ASSERT_TRUE(snapshotMerge(docs[0], company));

    constexpr int kDownloads = 16;
    std::atomic<bool> done{false};
    std::thread download([&] {
        for (int i = 1; i <= kDownloads; ++i) (void)snapshotMerge(docs[i % 2], company);
        done.store(true);
    });

    std::shared_ptr<const OrgTreeSnapshot> tree;
    int pictures = 0;
    std::size_t found = 0;
    for (bool last = false; !last;) {
        last = done.load();
        tree = OrgTreeSnapshot::refreshed(company, std::move(tree));
        std::unordered_set<const CEIMContact*> people;
        const std::size_t rows = snapshotWalk(*tree, people, found);
        ++pictures;
        // A whole tree lists its 40 departments and each person once: 600 or 650 of them.
        const bool whole = tree->deptCount() == 40u && (rows == 600u || rows == 650u);
        EXPECT_TRUE(whole) << "departments " << tree->deptCount() << ", contact rows " << rows;
        EXPECT_EQ(people.size(), rows);
        if (!whole) break;
    }
    download.join();
    EXPECT_GT(pictures, 1);
    EXPECT_GT(found, 0u);
}
