/*
 * Expands the room's fields and flattens its member list into comma-joined ids and names.
 */
#include "EIMObject/CEIMMUCRoom.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCContact.h"

NS_FIELDS_IMPL(CEIMMUCRoom, CEIMMUCRoom_FIELDS)

void CEIMMUCRoom::getMembersInfomembersName(std::string* ids, std::string* names) const
{
    if (!MembersList()) return;
    bool appended = false;
    for (std::int32_t i = 0; i < MembersList()->count(); ++i) {
        auto member = MembersList()->objectAtIndexAs<CEIMMUCContact>(i);
        // Skipping both strings together keeps the ids and names matched by position.
        if (!member || !member->Contact()) continue;
        if (ids) *ids += member->Contact()->ObjID() + ",";
        if (names) *names += member->Contact()->Name() + ",";
        appended = true;
    }
    // Only our own trailing comma goes: a caller's text is never shortened.
    if (appended) {
        // With "x" passed in and members 7 and 9, "x7,9," becomes "x7,9".
        if (ids) ids->pop_back();
        if (names) names->pop_back();
    }
}
