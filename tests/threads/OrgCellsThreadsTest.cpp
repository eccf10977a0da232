// The organisation screen's contact rows drawn on this thread while a download on another
// renames the contacts, their titles and departments and moves them around, and signatures
// arrive: the rows read each text whole, old or new. Run under ThreadSanitizer by
// `scripts/test --tsan`, which reports a text read while it is written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/OrgTreeSnapshot.h"
#include "app/Controllers/OrgController/OrgCells.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Renderer.h"
#include "tests/threads/DirectoryShape.h"

TEST(OrgCellsThreads, RowsDrawWhileADownloadRenamesContactsAndTheirTitles)
{
    const OrgDocument shapes[] = {threadstest::directoryDocument(24, 400, 6, 0),
                                  threadstest::directoryDocument(24, 400, 6, 1)};
    const auto company = std::make_shared<CEIMLocCompany>();
    ASSERT_TRUE(threadstest::mergeDirectory(shapes[0], company));

    std::atomic<bool> downloading{true};
    std::thread download([&] {
        for (int round = 1; round <= 10; ++round) {
            EXPECT_TRUE(threadstest::mergeDirectory(shapes[round % 2], company));
            // Signatures arrive under the company's lock, as the store applies them.
            ns::synchronized(*company, [&] {
                for (const auto& element : *company->ContactList()->ElementList_Array())
                    if (auto* contact = dynamic_cast<CEIMContact*>(element.get()))
                        contact->setSignature("signature of round " + std::to_string(round));
            });
        }
        downloading.store(false);
    });

    // The tree's row and the search result's row (which shows the department's name instead).
    ContactCellView tree({0, 0, 320, 70}, kOrgStyleTree);
    ContactCellView found({0, 0, 320, 70}, kOrgStyleTree);
    found.setSearchDisplayControllerIsActive(true);
    std::shared_ptr<const OrgTreeSnapshot> picture;
    int drawn = 0;
    for (bool last = false; !last;) {
        last = !downloading.load();
        picture = OrgTreeSnapshot::refreshed(company, std::move(picture));
        for (const auto* head : picture->heads()) {
            OrgTreeSnapshot::forEachBelow(head, [&](const OrgTreeSnapshot::Dept& d) {
                // A few rows of every department, as a screen shows them.
                for (std::size_t i = 0; i < d.contacts->size() && i < 3; ++i) {
                    for (ContactCellView* row : {&tree, &found}) {
                        row->setContact((*d.contacts)[i]);
                        EXPECT_FALSE(ui::Renderer::renderView(*row).isNull());
                        ++drawn;
                    }
                }
            });
        }
    }
    download.join();
    EXPECT_GT(drawn, 0);
    // Once the download is over the rows show the names the last one gave.
    const auto contact = std::static_pointer_cast<CEIMContact>(company->ContactList()->search("u1"));
    ASSERT_TRUE(contact);
    tree.setContact(contact);
    EXPECT_EQ(tree.nameLabel()->text(), "Employee 1");
    EXPECT_EQ(tree.titleLabel()->text(), "Title 1");
    EXPECT_EQ(tree.signatureLabel()->text(), "signature of round 10");
}
