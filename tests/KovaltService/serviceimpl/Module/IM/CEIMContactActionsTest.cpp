/*
 * Runs the free functions that act on a contact or its card against fakes installed through
 * ScopedSeam, so each effect can be read back. The first test turns the calls the fakes recorded
 * into lines and compares them with a fixed list. The second saves an avatar twice and reads the
 * card from a fake database after each save; the order matters, because the second save updates
 * what the first one made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"

// Each action reaches the store or the transfer centre once, for this contact's JID.
TEST(ContactActions, EachActionAsksForThisContact)
{
    auto core = std::make_shared<kvfake::FakeCoreData>();
    auto transfers = std::make_shared<kvfake::FakeFileTransferCenter>();
    ScopedSeam<CoreData> coreScope(core);
    ScopedSeam<FileTransferCenter> transferScope(transfers);
    core->setAnswer("checkVCardIsExistdownloadIfNot", true);

    CEIMContact ann;
    ann.setJID("ann@kv");
    CEIMvCard card;
    card.setJID("bob@kv");
    std::vector<std::shared_ptr<CEIMSUCMsg>> page;

    // The page is still empty, so it is recorded as [0]. The call without an offset must reach the
    // store as offset 0, through the same query as the call with 20.
    loadSUCMessageHistoryoffset(ann, page, 20);
    loadSUCMessageHistroy(ann, page);
    (void)loadVCard(ann);
    (void)loadVCardFromDatabase(ann);
    EXPECT_TRUE(checkVCardIsExistAndDownloadIfNot(ann, true));
    deleteVCardPhoto(ann);
    updateVCardPhotophotoPath(ann, "png", "/tmp/a.png");
    setMessagesStatusRead(ann);
    update(card);
    cancelContactReceiveFTTasks(ann);
    preemptExecuteFTTask(ann);

    std::vector<std::string> seen;
    for (const auto& call : core->calls()) {
        std::string line = call.name;
        for (const auto& arg : call.args) line += " " + arg;
        seen.push_back(line);
    }
    // Transfer calls are appended after the store calls, so only the order within each fake is
    // compared, not the order between them.
    for (const auto& call : transfers->calls()) seen.push_back(call.name + " " + call.args.at(0));
    const std::vector<std::string> expected = {
        "loadSUCMsgWithJIDoffsetmsgList ann@kv 20 [0]",
        "loadSUCMsgWithJIDoffsetmsgList ann@kv 0 [0]",
        "loadVCard ann@kv",
        "loadVCardFromDatabase ann@kv",
        "checkVCardIsExistdownloadIfNot ann@kv YES",
        "deleteVCardPhoto",
        "updateVCardPhotophotoPath png /tmp/a.png",
        "updateRecentmsgStatusReadWithMsgRecordID ann@kv",
        "updateVCard bob@kv",
        "cancelReceiveFTTaskWithJRID ann@kv",
        "preemptExecute ann@kv",
    };
    EXPECT_EQ(seen, expected);
}

// A partner's contact without a stored card gets one made from the contact; a stored card
// then only takes the new photo's type and path.
TEST(ContactActions, SaveAvatarMakesOrUpdatesTheCard)
{
    auto core = std::make_shared<kvfake::FakeCoreData>();
    auto db = std::make_shared<kvfake::FakeDatabase>();
    ASSERT_TRUE(db->isOpen());
    ScopedSeam<CoreData> coreScope(core);
    ScopedSeam<Database> dbScope(db);
    auto partner = std::make_shared<CEIMunCompany>();
    CEIMContact ann;
    ann.setJID("ann@kv");
    ann.setName("Ann");
    ann.setCompany(partner);

    // Queries again on each use and gives null unless exactly one card is stored, so a second save
    // that added a row would fail the check after it.
    auto stored = [&] {
        std::vector<std::shared_ptr<CEIMvCard>> cards;
        EXPECT_TRUE(db->database().MU_vCard_QueryDatadataList("ann@kv", cards));
        return cards.size() == 1 ? cards[0] : nullptr;
    };
    // The photo name is the last part of the path and the type is its extension: /photos/ann.png
    // gives ann.png and png.
    saveAvatar(ann, std::string("/photos/ann.png"));
    EXPECT_EQ(ann.PhotoName(), std::optional<std::string>("ann.png"));
    auto card = stored();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Name(), "Ann");
    EXPECT_EQ(card->vCardType(), kVCardPartner);
    EXPECT_EQ(card->PhotoType(), "png");
    EXPECT_EQ(card->PhotoFilePath(), "ann.png");  // read back as the file name

    // Set only after the first save, which had to find no card; the next save then takes the
    // updating path.
    core->setAnswer("checkVCardIsExistdownloadIfNot", true);
    saveAvatar(ann, std::string("/photos/ann2.jpg"));
    card = stored();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Name(), "Ann");
    EXPECT_EQ(card->PhotoType(), "jpg");
    EXPECT_EQ(card->PhotoFilePath(), "ann2.jpg");
}
