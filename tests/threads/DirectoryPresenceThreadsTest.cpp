// The directory's lists while several threads change them at once, as a reconnection does:
// two tasks marking the whole company offline together, presence arriving meanwhile and the
// screens taking pictures of the tree. Run under ThreadSanitizer by `scripts/test --tsan`, which
// reports any list read or changed outside the company's lock; in the ordinary build a sort
// that lost its order walked off its array.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/OrgTreeSnapshot.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "tests/threads/DirectoryShape.h"

namespace {

std::vector<std::shared_ptr<CEIMContact>> contactsOf(const CEIMCompany& company)
{
    std::vector<std::shared_ptr<CEIMContact>> contacts;
    ns::synchronized(company, [&] {
        for (const auto& element : *company.ContactList()->ElementList_Array())
            if (auto contact = std::dynamic_pointer_cast<CEIMContact>(element)) contacts.push_back(std::move(contact));
    });
    return contacts;
}

}  // namespace

TEST(DirectoryThreads, TwoOfflineMarkingsBesidePresenceAndPicturesLeaveEveryListInOrder)
{
    const auto company = std::make_shared<CEIMLocCompany>();
    ASSERT_TRUE(threadstest::mergeDirectory(threadstest::directoryDocument(64, 3000, 12, 0), company));
    const auto contacts = contactsOf(*company);
    ASSERT_EQ(contacts.size(), 3000u);
    for (std::size_t i = 0; i < contacts.size(); i += 2) updateOnlineStatusresource(*contacts[i], kPresenceOnline, "pip");

    std::atomic<int> markingsLeft{2};
    std::atomic<bool> presenceRan{false};
    const auto marking = [&] {
        for (int round = 0; round < 12; ++round) updateOfflineStatus(*company);
        markingsLeft.fetch_sub(1);
    };
    // Bursts of presence as the server sends it after a login: many contacts coming online,
    // some going away or offline again.
    std::thread presence([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> anyone(0, contacts.size() - 1);
        constexpr std::int32_t kStatuses[] = {kPresenceOnline, kPresenceOnline, kPresenceAway, kPresenceOffline};
        for (int change = 0; markingsLeft.load() > 0 || change < 4000; ++change) {
            updateOnlineStatusresource(*contacts[anyone(random)], kStatuses[change % 4], change % 3 ? "pip" : "eim");
            if (change > 100) presenceRan.store(true);
        }
    });
    std::thread pictures([&] {
        std::shared_ptr<const OrgTreeSnapshot> tree;
        while (markingsLeft.load() > 0) {
            tree = OrgTreeSnapshot::refreshed(company, std::move(tree));
            std::size_t rows = 0;
            for (const auto* head : tree->heads())
                OrgTreeSnapshot::forEachBelow(head, [&](const OrgTreeSnapshot::Dept& d) { rows += d.contacts->size(); });
            EXPECT_EQ(rows, 3000u);
        }
    });
    std::thread first(marking);
    std::thread second(marking);
    first.join();
    second.join();
    presence.join();
    pictures.join();
    EXPECT_TRUE(presenceRan.load());

    // Each department's members stand in the contact order (online first, then by company
    // order), and its online count is the number of its online members.
    ns::synchronized(*company, [&] {
        for (const auto& element : *company->AllDeptList()->ElementList_Array()) {
            const auto dept = std::dynamic_pointer_cast<CEIMDept>(element);
            ASSERT_TRUE(dept);
            std::vector<std::shared_ptr<CEIMContact>> members;
            for (const auto& m : *dept->ContactList()->ElementList_Array())
                members.push_back(std::static_pointer_cast<CEIMContact>(m));
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end(),
                                       [](const auto& a, const auto& b) { return sortByFOrder(*a, *b); }))
                << dept->Name();
            const auto online = std::count_if(members.begin(), members.end(),
                                              [](const auto& c) { return c->OnlineStatus() != kPresenceOffline; });
            EXPECT_EQ(dept->OnlineContactCount(), online) << dept->Name();
        }
    });
}
