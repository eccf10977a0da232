#include "EIMOperat/IqResultQueryRoomList.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Value.h"

namespace {

using Op = CXmlNodeOperat;

// One room of the list. The item's `status` tells whether the room still runs: one that reads
// true (a leading Y, y, T, t or non-zero digit, as the server's "1") is running (isFinish 0);
// an absent or false status ("0") marks a room that has ended (isFinish 1).
std::shared_ptr<EIM_MUC_RoomStatus> readRoomItem(const tagXmlNode* item)
{
    auto status = std::make_shared<EIM_MUC_RoomStatus>();
    if (const tagXmlNode* room = Op::XmlGetChildNodeTag(item, "room")) {
        if (auto id = engine::attr(room, "id")) status->setindentifier(*id);
        if (auto jid = engine::attr(room, "jid")) status->setroomID(*jid);
        const auto running = engine::attr(room, "status");
        status->setisFinish(!running || !ns::Value(*running).boolValue());
    }
    if (const tagXmlNode* creator = Op::XmlGetChildNodeTag(item, "creator")) {
        if (auto name = engine::attr(creator, "name")) status->setcreatorName(*name);
        status->setcreatorJID(engine::textOf(creator));
    }
    if (auto record = engine::attr(Op::XmlGetChildNodeTag(item, "record"), "id")) status->setrecordid(*record);
    return status;
}

}  // namespace

void IqResultQueryRoomList::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* list = Op::XmlGetChildNodeTag(Op::XmlGetChildNodeTag(iq, "query"), "room_list");
    if (!engine::attr(iq, "from") || list == nullptr) {
        fail(iqId, iq, userData);
        return;
    }
    EIM_MUC_QueryRoomListResult::Rooms rooms;
    for (const tagXmlNode* item : list->child) {
        if (item == nullptr || item->name != "item") continue;
        rooms.push_back(readRoomItem(item));
    }
    auto result = std::make_shared<EIM_MUC_QueryRoomListResult>();
    result->setroomList(std::move(rooms));
    complete(iqId, std::move(result));
}
