#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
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
