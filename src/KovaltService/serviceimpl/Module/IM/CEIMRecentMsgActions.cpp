/*
 * Fills recent-conversation entries from messages and passes the actions on an entry to the
 * account data store. The filling is driven by a table with one rule per message kind:
 * initWithMessage finds the rule by the message's own type, the initWith... fillers name their
 * kind outright, and both end in fill, which copies the fields the rule lists. The remaining
 * functions forward to CoreData, and those that take an entry do nothing for a null one.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"

#include <optional>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

namespace {

// What an entry keeps as its conversation object.
enum class EntryObject { None, NewSUC, NewMUC, TheMessage };

// How an entry is filled from a message of one kind. The message's fields are read by name
// (key-value coding), since the kinds keep them under different names; a null name leaves
// the entry's field as it is. The entry's Status is always the message's.
struct RecentRule {
    std::int32_t msgType;      // the message's MsgType
    std::int32_t entryType;    // the entry's MsgType (kMsgTypeNone: the message's own)
    std::int32_t subType;      // the entry's MsgSubType (kMsgSubTypeUnset: the message's own)
    const char* keyField;      // the message field that keys the entry ...
    const char* sharedKey;     // ... or the key of the kind's one shared entry
    const char* fromJIDField;
    const char* fromNameField;
    const char* stampField;
    bool takesText;            // Msg copied
    bool countsUnread;         // an unread message (Status 1) adds 1 to the unread count
    EntryObject object;
};

// Replaces the message's own sub type in system entries; no other rule fixes a sub type.
constexpr std::int32_t kSystemEntrySubType = 3;

// Each row sets exactly one of keyField and sharedKey, and fill relies on it: with both null it
// would look up a null field name. Field names must match the message class letter for letter; the
// group notice spells its fields "fromJID" and "stamp" where the other kinds use "FromJID" and
// "Stamp". A new kind needs a row here before fillAs may be called for it.
constexpr RecentRule kRecentRules[] = {
    {kMsgTypeSUC, kMsgTypeSUC, kMsgSubTypeUnset, "FromJID", nullptr, "FromJID", "FromName", "Stamp", true, true,
     EntryObject::NewSUC},
    {kMsgTypeMUC, kMsgTypeMUC, kMsgSubTypeUnset, "RoomID", nullptr, "FromJID", "FromName", "Stamp", true, true,
     EntryObject::NewMUC},
    {kMsgTypeBrt, kMsgTypeBrt, kMsgSubTypeUnset, nullptr, kExtMsgRecordID, "FromJID", "FromName", "Stamp", true, false,
     EntryObject::None},
    {kMsgTypeSys, kMsgTypeSys, kSystemEntrySubType, nullptr, kSystemRecordID, nullptr, nullptr, "Stamp", true, true,
     EntryObject::None},
    {kMsgTypeKVGroup, kMsgTypeKVGroup, kMsgSubTypeUnset, "groupID", nullptr, "FromJID", "FromName", "Stamp", true, true,
     EntryObject::TheMessage},
    {kMsgTypeKVGroupNotice, kMsgTypeNone, kMsgSubTypeUnset, nullptr, kGroupNotifyRecordID, "fromJID", "fromName",
     "stamp", false, true, EntryObject::None},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a type without a
// row.
const RecentRule* ruleFor(std::int32_t msgType)
{
    for (const RecentRule& rule : kRecentRules)
        if (rule.msgType == msgType) return &rule;
    return nullptr;
}

std::string textField(const CEIMMsgBase& msg, const char* field) { return msg.valueForKey(field).stringValue(); }

void fill(CEIMRecentMsg& entry, const std::shared_ptr<CEIMMsgBase>& msg, const RecentRule& rule)
{
    // A fixed type is set before the null check below, so an entry made without a message still
    // gets its kind. The group notice has no fixed type and takes the message's own further down;
    // without a message its entry keeps the type it had.
    if (rule.entryType != kMsgTypeNone) entry.setMsgType(rule.entryType);
    // A chat or room entry gets a new, empty conversation object each time, replacing any earlier
    // one. A user-defined group entry holds the message itself, shared and not copied, so later
    // changes to that message show through the entry.
    switch (rule.object) {
    case EntryObject::NewSUC: entry.setMsgObj(std::make_shared<CEIMSUC>()); break;
    case EntryObject::NewMUC: entry.setMsgObj(std::make_shared<CEIMMUC>()); break;
    case EntryObject::TheMessage: entry.setMsgObj(msg); break;
    case EntryObject::None: break;
    }
    if (!msg) return;
    if (rule.entryType == kMsgTypeNone) entry.setMsgType(msg->MsgType());
    entry.setMsgSubType(rule.subType != kMsgSubTypeUnset ? rule.subType : msg->MsgSubType());
    entry.setStatus(msg->Status());
    if (rule.fromJIDField) entry.setFromJID(textField(*msg, rule.fromJIDField));
    if (rule.fromNameField) entry.setFromName(textField(*msg, rule.fromNameField));
    // Example: two broadcasts from different senders both get kExtMsgRecordID and so land on the
    // same entry, while two single chats get their FromJID and stay apart.
    entry.setMsgRecordID(rule.sharedKey ? std::string(rule.sharedKey) : textField(*msg, rule.keyField));
    // A value that is not a date clears the entry's stamp; the old one is not kept.
    const ns::Value stamp = msg->valueForKey(rule.stampField);
    entry.setMsgStamp(stamp.isDate() ? std::optional<ns::Date>(stamp.dateValue()) : std::nullopt);
    if (rule.takesText) entry.setMsg(msg->Msg());
    // Adds to the count instead of setting it: a fresh entry goes from 0 to 1, one already at 2
    // goes to 3. Filling the same entry twice from one unread message therefore counts that
    // message twice.
    if (rule.countsUnread && msg->Status() == kMsgStatusUnread) entry.setUnReadMsgCount(entry.UnReadMsgCount() + 1);
}

// Dereferences the rule unchecked, so kind must have a row in kRecentRules; the six kinds passed
// below all do.
void fillAs(CEIMRecentMsg& entry, const std::shared_ptr<CEIMMsgBase>& msg, std::int32_t kind)
{
    fill(entry, msg, *ruleFor(kind));
}

}  // namespace

// Unlike the fillers below, a null message leaves the entry without even a kind, because the rule
// is chosen from the message.
std::shared_ptr<CEIMRecentMsg> initWithMessage(const std::shared_ptr<CEIMMsgBase>& msg)
{
    auto entry = std::make_shared<CEIMRecentMsg>();
    if (msg) {
        if (const RecentRule* rule = ruleFor(msg->MsgType())) fill(*entry, msg, *rule);
    }
    return entry;
}

// The kind comes from the function called, not from msg->MsgType(), which is why these fillers
// also work with a null message.
void initWithSUCMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMSUCMsg>& msg) { fillAs(entry, msg, kMsgTypeSUC); }
void initWithMUCMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMMUCMsg>& msg) { fillAs(entry, msg, kMsgTypeMUC); }
void initWithExtMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMBrtMsg>& msg) { fillAs(entry, msg, kMsgTypeBrt); }
void initWithSysMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMSysMsg>& msg) { fillAs(entry, msg, kMsgTypeSys); }

void initWithGroupMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    fillAs(entry, msg, kMsgTypeKVGroup);
}

// With a null message this changes nothing at all, since the notice rule has neither a fixed type
// nor a conversation object.
void initWithGroupNotificationMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMKVGroupNotificationMsg>& msg)
{
    fillAs(entry, msg, kMsgTypeKVGroupNotice);
}

void close(const std::shared_ptr<CEIMRecentMsg>& entry)
{
    if (entry) CoreData::sharedCoreData()->closeRecentMessage(entry);
}

void remove(const std::shared_ptr<CEIMRecentMsg>& entry)
{
    if (entry) CoreData::sharedCoreData()->deleteMessage(entry);
}

void setMessagesStatusRead(const std::shared_ptr<CEIMRecentMsg>& entry)
{
    if (entry) CoreData::sharedCoreData()->updateRecentmsgStatusRead(entry);
}

// The data store fills the vector passed to it by reference; a null entry gives an empty result.
std::vector<std::shared_ptr<ns::Object>> loadDetailMessages(const std::shared_ptr<CEIMRecentMsg>& entry)
{
    std::vector<std::shared_ptr<ns::Object>> details;
    if (entry) CoreData::sharedCoreData()->loadDetailMessageForRecentMsgdetailsList(entry, details);
    return details;
}

std::shared_ptr<CEIMRecentMsg> queryMUCRoomRecentMsg(const std::string& roomId)
{
    return CoreData::sharedCoreData()->queryMUCRoomRecentMsg(roomId);
}
