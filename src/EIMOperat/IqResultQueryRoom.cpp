/*
 * Takes the room's address from the answer and its subject from the fields under `query` and `x`,
 * then completes the request with both.
 */
#include "EIMOperat/IqResultQueryRoom.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultQueryRoom::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const auto from = engine::attr(iq, "from");
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    const tagXmlNode* x = CXmlNodeOperat::XmlGetChildNodeTag(query, "x");
    // Both are needed below: `from` becomes the RoomID and `x` holds the fields to walk.
    if (!from || x == nullptr) {
        fail(iqId, iq, userData);
        return;
    }
    auto result = std::make_shared<EIM_MUC_QueryRoomResult>();
    result->setRoomID(*from);
    // A room without a subject is answered too (empty Subject), rather than left to time out.
    for (const tagXmlNode* field : x->child) {
        if (field == nullptr || field->name != "field") continue;
        // Comparing optionals lets a field without `var` count as unequal, so it is skipped
        // without a separate test.
        if (engine::attr(field, "var") != std::optional<std::string>("muc#roominfo_subject")) continue;
        result->setSubject(engine::childText(field, "value"));
        // The first matching field wins; later ones are not read.
        break;
    }
    complete(iqId, std::move(result));
}
