// Copying model objects: per field kind (scalar, string nil or set, list, shared object,
// back-reference), class by class, and the copies whose graphs could recurse or alias.

#include <gtest/gtest.h>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCMNMsg_Portal.h"
#include "EIMObject/CEIMCMNMsg_TaskAdmin.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMObject/CEIMvCard.h"

namespace {

// The relation a table row expects between the value set on the source and the value read from its
// copy; the switch in EachFieldKindCopiesByItsRule turns it into checks.
enum class After {
    Equal,        // the copy holds an equal value (objects: the very same object)
    NewObject,    // the copy holds its own copy of the object
    NewElements,  // a list of objects: same length, every element a copy
    DefaultKept,  // the source holds null: the copy keeps the object its constructor made
};

// One field of one class with one value. The members are plain function pointers, so the lambdas
// in the table cannot capture; they may use kWhen because it lives at namespace scope. Building
// the values on call gives each row fresh objects instead of ones shared through the table.
struct CopyCase {
    std::shared_ptr<ns::Object> (*make)();
    const char* key;
    ns::Value (*value)();  // what the source holds under the key
    After after;
};

// Wraps a new default-built T in a Value. Its address fits CopyCase::value, so a row can name
// obj<CEIMList> directly, and every call returns a different object.
template <class T>
ns::Value obj()
{
    return ns::Value(std::make_shared<T>());
}

// The quarter second is exact in a double, so the comparisons need no tolerance, and a copy that
// cut the time to whole seconds would fail them.
const ns::Date kWhen(1'700'000'000.25);

// A field's rule depends on how the class holds it, not just on the value's type: a contact's
// GroupList is an array of objects yet stays Equal, while ResourceList gets new elements. Where a
// key appears with both an object and a null, as CorpAddr does, the two rows differ: the object is
// shared, but the null is not carried over. A new model field needs a row here to have its rule
// checked.
const CopyCase kCopyCases[] = {
    // Directory.
    {CEIMLocContact::create, "OnlineStatus", [] { return ns::Value(31); }, After::Equal},
    {CEIMLocContact::create, "Name", [] { return ns::Value("Li Lei"); }, After::Equal},
    {CEIMLocContact::create, "PhotoName", [] { return ns::Value(); }, After::Equal},   // nil stays nil
    {CEIMLocContact::create, "PhotoName", [] { return ns::Value(""); }, After::Equal}, // empty stays empty
    {CEIMLocContact::create, "Company", obj<CEIMLocCompany>, After::Equal},
    {CEIMLocContact::create, "Dept", obj<CEIMLocDept>, After::Equal},
    {CEIMLocContact::create, "Title", obj<CEIMLocTitle>, After::Equal},
    {CEIMLocContact::create, "GroupList", [] { return ns::Value(ns::Array{obj<CEIMGroup>()}); }, After::Equal},
    {CEIMLocDept::create, "Level", [] { return ns::Value(3); }, After::Equal},
    {CEIMLocDept::create, "ParentDept", obj<CEIMLocDept>, After::Equal},
    {CEIMLocDept::create, "Company", obj<CEIMLocCompany>, After::Equal},
    {CEIMLocDept::create, "ChildDeptList", obj<CEIMList>, After::NewObject},
    {CEIMLocDept::create, "ContactList", [] { return ns::Value(); }, After::DefaultKept},
    {CEIMLocCompany::create, "HeadDeptList", obj<CEIMList>, After::NewObject},
    {CEIMLocCompany::create, "CorpAddr", obj<CEIMCorpAddr>, After::Equal},
    {CEIMLocCompany::create, "CorpAddr", [] { return ns::Value(); }, After::DefaultKept},
    {CEIMLocCompany::create, "CorpResource", obj<CEIMCorpResource>, After::Equal},
    {CEIMCorpResource::create, "ResourceList", [] { return ns::Value(ns::Array{obj<CEIMCorpResourceInfo>()}); },
     After::NewElements},
    // Cards, groups, locations.
    {CEIMvCard::create, "BindEMail", [] { return ns::Value(false); }, After::Equal},
    {CEIMKVGroup::create, "memberList", obj<CEIMList>, After::NewObject},
    {CEIMKVGroup::create, "createTime", [] { return ns::Value(kWhen); }, After::Equal},
    {CEIMKVGroup::create, "msgNotifyStatus", [] { return ns::Value(0); }, After::Equal},
    {CEIMUserLocation::create, "longitude", [] { return ns::Value(116.39712834567891); }, After::Equal},
    {CEIMUserLocation::create, "timestamp", [] { return ns::Value(kWhen); }, After::Equal},
    {CEIMUserLocation_Msg::create, "latitude", [] { return ns::Value(-39.91488908765432); }, After::Equal},
    // Messages: the source's MsgType wins over the class's own code.
    {CEIMSUCMsg::create, "MsgType", [] { return ns::Value(3); }, After::Equal},
    {CEIMSUCMsg::create, "Face", [] { return ns::Value(42); }, After::Equal},
    {CEIMSUCMsg::create, "Stamp", [] { return ns::Value(kWhen); }, After::Equal},
    {CEIMSUCMsg::create, "SenderContact", obj<CEIMLocContact>, After::Equal},
    {CEIMSUCMsg::create, "FTTask", obj<CEIMFTTask>, After::Equal},
    {CEIMSUCMsg::create, "location", obj<CEIMUserLocation_Msg>, After::Equal},
    {CEIMMUCMsg::create, "DispTime", [] { return ns::Value(false); }, After::Equal},
    {CEIMMUCMsg::create, "isHistroy", [] { return ns::Value(true); }, After::Equal},
    {CEIMSUC::create, "ToContact", obj<CEIMLocContact>, After::Equal},
    {CEIMMUC::create, "MUCRoom", obj<CEIMMUCRoom>, After::Equal},
    {CEIMMUCRoom::create, "MembersList", obj<CEIMList>, After::NewObject},
    {CEIMMUCRoom::create, "MsgIDList", [] { return ns::Value(ns::Array{"a", "b"}); }, After::Equal},
    {CEIMMUCRoom::create, "EndTime", [] { return ns::Value(kWhen); }, After::Equal},
    {CEIMMUCContact::create, "Room", obj<CEIMMUCRoom>, After::Equal},
    {CEIMMUCContact::create, "Contact", obj<CEIMLocContact>, After::Equal},
    {CEIMRecentMsg::create, "MsgObj", obj<CEIMBrtMsg>, After::NewObject},
    {CEIMRecentMsg::create, "MsgStamp", [] { return ns::Value(kWhen); }, After::Equal},
    // Notices.
    {CEIMBrtMsg::create, "Tos", obj<CEIMToInfo>, After::Equal},
    {CEIMBrtMsg::create, "Tos", [] { return ns::Value(); }, After::DefaultKept},
    {CEIMBrtMsg::create, "ReBrtMsg", obj<CEIMBrtReMsg>, After::Equal},
    {CEIMBrtMsg::create, "RevertMsgList", [] { return ns::Value(ns::Array{obj<CEIMBrtMsg>(), obj<CEIMBrtMsg>()}); },
     After::NewElements},
    {CEIMBrtMsg::create, "NcStatus", [] { return ns::Value(1); }, After::Equal},
    {CEIMBrtReMsg::create, "RoomID", [] { return ns::Value(""); }, After::Equal},
    {CEIMSysMsg::create, "SysMsgType", [] { return ns::Value(401); }, After::Equal},
    {CEIMKVGroupNotificationMsg::create, "processStatus", [] { return ns::Value(2); }, After::Equal},
    {CEIMCMNMsg_TaskAdmin::create, "Title", [] { return ns::Value(5); }, After::Equal},
    {CEIMCMNMsg_Portal::create, "Url", [] { return ns::Value("http://oa/x"); }, After::Equal},
    // Transfers.
    {CEIMFTTask_Voice::create, "FileInfo", obj<CEIMFile>, After::Equal},
    {CEIMFTTask_Voice::create, "FileInfo", [] { return ns::Value(); }, After::DefaultKept},
    {CEIMFTTask_Voice::create, "Tos", obj<CEIMToInfo>, After::Equal},
    {CEIMFTTask_Voice::create, "TransOffset", [] { return ns::Value(4096); }, After::Equal},
    {CEIMFTTask_Voice::create, "TotalTime", [] { return ns::Value(12); }, After::Equal},
    {CEIMToInfo::create, "ToElementList", [] { return ns::Value(ns::Array{obj<CEIMToElementInfo>()}); },
     After::NewElements},
    {CEIMToInfo::create, "ToObjectList", [] { return ns::Value(ns::Array{obj<CEIMLocContact>(), obj<CEIMLocDept>()}); },
     After::NewElements},
    {CEIMToElementInfo::create, "CompanyType", [] { return ns::Value(2); }, After::Equal},
};

// Sets one field by key, copies the object and reads the same key back. The ASSERT checks leave
// the whole test, so after such a failure the later rows do not run.
TEST(ModelCopy, EachFieldKindCopiesByItsRule)
{
    for (const auto& c : kCopyCases) {
        auto source = c.make();
        // Names the class and key in a failure message. Rows with the same pair, such as the two
        // for PhotoName, print the same trace and are told apart only by the values shown.
        SCOPED_TRACE(std::string(source->className()) + "." + c.key);
        const ns::Value value = c.value();  // keeps weakly held targets alive
        // A key the class does not accept must stop the row here; otherwise the check below would
        // look at an untouched default.
        ASSERT_TRUE(source->setValueForKey(c.key, value));
        auto copy = source->copy();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, source);
        // The copy is made through the base type, so this proves that it has the source's own
        // class and not a parent's.
        EXPECT_STREQ(copy->className(), source->className());
        const ns::Value got = copy->valueForKey(c.key);
        switch (c.after) {
        case After::Equal:
            EXPECT_EQ(got, value) << got.description();
            break;
        case After::NewObject:
            // Must come before the comparisons, since className() is called through the returned
            // pointer.
            ASSERT_TRUE(got.isObject());
            EXPECT_NE(got.object(), value.object());
            EXPECT_STREQ(got.object()->className(), value.object()->className());
            break;
        case After::NewElements:
            // Equal lengths are required before the loop, which indexes both arrays with the same
            // i.
            ASSERT_EQ(got.array().size(), value.array().size());
            for (std::size_t i = 0; i < got.array().size(); ++i) {
                ASSERT_TRUE(got.array()[i].isObject());
                EXPECT_NE(got.array()[i].object(), value.array()[i].object());
                EXPECT_STREQ(got.array()[i].object()->className(), value.array()[i].object()->className());
            }
            break;
        case After::DefaultKept:
            // The source value is null in these rows, so there is nothing to compare with; only
            // the presence of an object can be checked.
            EXPECT_TRUE(got.isObject()) << "the copy keeps the object its constructor made";
            break;
        }
    }
}

// A contact lists its contact groups, and each group's member list holds the contact: copying
// the groups along would copy the contact again, without end. Copies share the groups instead.
TEST(ModelCopy, ContactAndGroupCopiesEndAndShareTheGroups)
{
    auto group = std::make_shared<CEIMGroup>();
    auto contact = std::make_shared<CEIMLocContact>();
    contact->setObjID("u1");
    // The contact refers to its group weakly, as the lock() calls below show, while the local
    // variable keeps the group alive. The two objects therefore point at each other without owning
    // each other.
    contact->setGroupList({group});
    ASSERT_EQ(group->ContactList()->appendaKey(contact, "u1"), 1);

    auto contactCopy = std::static_pointer_cast<CEIMContact>(contact->copy());
    ASSERT_EQ(contactCopy->GroupList().size(), 1u);
    EXPECT_EQ(contactCopy->GroupList()[0].lock(), group);

    auto groupCopy = std::static_pointer_cast<CEIMGroup>(group->copy());
    // The group's copy has its own list with a copied member at index 0. Copying goes from group
    // to member and stops there, because the member's GroupList is shared and not followed.
    auto member = groupCopy->getContactByIndex(0);
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, contact);
    EXPECT_EQ(member->ObjID(), "u1");
    EXPECT_EQ(member->GroupList()[0].lock(), group) << "the copied member points at the source group";
}

TEST(ModelCopy, DepartmentCopyHoldsCopiedChildrenAndSharedParents)
{
    auto company = std::make_shared<CEIMLocCompany>();
    auto parent = std::make_shared<CEIMLocDept>();
    auto dept = std::make_shared<CEIMLocDept>();
    auto child = std::make_shared<CEIMLocDept>();
    dept->setParentDept(parent);
    dept->setCompany(company);
    dept->setLevel(2);
    dept->setTotalContactCount(17);
    child->setParentDept(dept);
    child->setObjID("c");
    ASSERT_EQ(dept->ChildDeptList()->appendaKey(child, "c"), 1);

    auto copy = std::static_pointer_cast<CEIMDept>(dept->copy());
    EXPECT_EQ(copy->ParentDept().lock(), parent);
    EXPECT_EQ(copy->Company().lock(), company);
    // Type is not set above, so this shows that a copy also carries the value the class gives
    // itself, next to Level and TotalContactCount, which were set by hand.
    EXPECT_EQ(copy->Type(), kObjTypeLocDept);
    EXPECT_EQ(copy->Level(), 2);
    EXPECT_EQ(copy->TotalContactCount(), 17);
    auto childCopy = copy->ChildDeptList()->objectAtIndexAs<CEIMDept>(0);
    ASSERT_NE(childCopy, nullptr);
    EXPECT_NE(childCopy, child);
    // Walking up from a copied child leaves the copied tree and reaches the source department. The
    // link is weak, so it also ends once the source is gone; code that needs a self-contained tree
    // has to set the parents again.
    EXPECT_EQ(childCopy->ParentDept().lock(), dept) << "the copied child still points at the source";

    // The address card is shared: a change through either company shows on both.
    company->CorpAddr()->setAddr_Street("Old Street");
    // The copy shares the card, so a street written through companyCopy is read back from company.
    // Code that wants to edit only the copy must give it a card of its own first.
    auto companyCopy = std::static_pointer_cast<CEIMCompany>(company->copy());
    companyCopy->CorpAddr()->setAddr_Street("New Street");
    EXPECT_EQ(company->CorpAddr()->Addr_Street(), "New Street");
}

// A tree built by hand with a department that is its own ancestor: the copy is refused (nullptr)
// instead of recursing until the stack ends, from the department and from a list holding it;
// the source is left as it was and a tree without the cycle still copies.
TEST(ModelCopy, CopyOfATreeWithACycleIsRefused)
{
    auto top = std::make_shared<CEIMLocDept>();
    auto middle = std::make_shared<CEIMLocDept>();
    auto bottom = std::make_shared<CEIMLocDept>();
    ASSERT_EQ(top->ChildDeptList()->appendaKey(middle, "m"), 1);
    ASSERT_EQ(middle->ChildDeptList()->appendaKey(bottom, "b"), 1);
    // Three levels without a cycle copy fine, so the refusals below come from the cycle and not
    // from the depth.
    ASSERT_NE(top->copy(), nullptr);
    ASSERT_EQ(bottom->ChildDeptList()->appendaKey(top, "t"), 1);  // the cycle

    // The cycle runs top, middle, bottom and back to top. Entering it at top, at middle or through
    // top's child list must each give nullptr for the whole copy, not a tree cut off at the
    // repeated department.
    EXPECT_EQ(top->copy(), nullptr);
    EXPECT_EQ(middle->copy(), nullptr);
    EXPECT_EQ(top->ChildDeptList()->copy(), nullptr);
    // The refused copies must not have repaired the source: bottom still lists top.
    EXPECT_EQ(bottom->ChildDeptList()->count(), 1);

    bottom->ChildDeptList()->removeObjectByKey("t");  // breaks the cycle (and the leak it is)
    // Copies the same top object that was refused before, so state left over from the failed
    // attempts would show up here.
    auto again = std::static_pointer_cast<CEIMDept>(top->copy());
    ASSERT_NE(again, nullptr) << "a refused copy leaves nothing behind that blocks the next";
    EXPECT_EQ(again->ChildDeptList()->count(), 1);
}

TEST(ModelCopy, BroadcastCopyOwnsItsRepliesAndSharesQuoteAndRecipients)
{
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    auto reply = std::make_shared<CEIMBrtMsg>();
    reply->setNcType(kNcTypeReply);
    // ReBrtMsg is used without being set first, so a new broadcast already has a quote object; the
    // same holds for Tos below.
    reply->ReBrtMsg()->setSubject("quoted");
    broadcast->setRevertMsgList({reply});

    auto copy = std::static_pointer_cast<CEIMBrtMsg>(broadcast->copy());
    // Appends to the copy's reply list and stores it back. The source must still have one reply,
    // which shows that the lists are separate and not just their elements.
    auto replies = copy->RevertMsgList();
    replies.push_back(std::make_shared<CEIMBrtMsg>());
    copy->setRevertMsgList(replies);
    EXPECT_EQ(broadcast->RevertMsgList().size(), 1u);

    // Index 0 is still the copied reply, because the extra one was added at the end. The reply is
    // a new object, but its quote and recipients are the source reply's own.
    auto replyCopy = copy->RevertMsgList()[0];
    EXPECT_NE(replyCopy, reply);
    EXPECT_EQ(replyCopy->ReBrtMsg(), reply->ReBrtMsg()) << "a copied reply shares its quote";
    EXPECT_EQ(replyCopy->Tos(), reply->Tos());

    // The same sharing holds for the outer broadcast: a subject or recipient text written through
    // the copy appears on the source. Replacing the object with its setter, and not editing it, is
    // the way to change one side alone.
    copy->ReBrtMsg()->setSubject("changed through the copy");
    EXPECT_EQ(broadcast->ReBrtMsg()->Subject(), "changed through the copy");
    copy->Tos()->setToStrangers("a,b");
    EXPECT_EQ(broadcast->Tos()->ToStrangers(), "a,b");
}

TEST(ModelCopy, RecentEntryCopiesItsConversationObject)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    auto last = std::make_shared<CEIMMUCMsg>();
    auto pair = std::make_shared<CEIMMUC>();
    pair->setMUCRoom(room);
    pair->setMUCMsg(last);
    auto entry = std::make_shared<CEIMRecentMsg>();
    entry->setMsgType(kMsgTypeMUC);
    entry->setMsgObj(pair);

    auto copy = std::static_pointer_cast<CEIMRecentMsg>(entry->copy());
    auto pairCopy = std::dynamic_pointer_cast<CEIMMUC>(copy->MsgObj());
    ASSERT_NE(pairCopy, nullptr);
    // The copy goes one level down: the pair is new, but the room and the last message inside it
    // are the source's objects, because CEIMMUC shares both fields.
    EXPECT_NE(pairCopy, pair);
    EXPECT_EQ(pairCopy->MUCRoom(), room);
    EXPECT_EQ(pairCopy->MUCMsg(), last);

    // A message kind is copied itself: changing the copy leaves the source entry's message.
    auto sys = std::make_shared<CEIMSysMsg>();
    sys->setSubject("memo");
    // Only the object is replaced; the entry's type still says kMsgTypeMUC. The static cast below
    // therefore relies on the copied object keeping its own class, whatever the type field says.
    entry->setMsgObj(sys);
    copy = std::static_pointer_cast<CEIMRecentMsg>(entry->copy());
    std::static_pointer_cast<CEIMSysMsg>(copy->MsgObj())->setSubject("changed");
    EXPECT_EQ(sys->Subject(), "memo");
}

TEST(ModelCopy, RoomCopyHasCopiedMembersThatPointAtTheSourceRoom)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    auto member = std::make_shared<CEIMMUCContact>();
    // The member points back at its room through a weak reference, so a room that owns its members
    // does not keep itself alive through them.
    member->setRoom(room);
    member->setContact(std::make_shared<CEIMLocContact>());
    ASSERT_EQ(room->MembersList()->appendaKey(member, "a@c"), 1);

    auto copy = std::static_pointer_cast<CEIMMUCRoom>(room->copy());
    auto memberCopy = copy->MembersList()->objectAtIndexAs<CEIMMUCContact>(0);
    ASSERT_NE(memberCopy, nullptr);
    EXPECT_NE(memberCopy, member);
    // The copied member still belongs to the source room, so going from a member to its Room()
    // does not lead to the copy that lists it.
    EXPECT_EQ(memberCopy->Room().lock(), room);
    EXPECT_EQ(memberCopy->Contact(), member->Contact());
    // Reading by key gives the source's member, while index 0 gave a new one. A change made
    // through search() on a copied room therefore reaches the source.
    EXPECT_EQ(copy->MembersList()->search("a@c"), member);
}

TEST(ModelCopy, TaskCopySharesTheFileAndRecipientSetCopiesElements)
{
    auto task = std::make_shared<CEIMFTTask_Voice>();
    auto copy = std::static_pointer_cast<CEIMFTTask>(task->copy());
    // Writes the path through the copy and reads it from the source task, which proves that both
    // hold one file object. A copied task is not an independent transfer record.
    copy->FileInfo()->setFilePathName("/tmp/a.amr");
    EXPECT_EQ(task->FileInfo()->FilePathName(), "/tmp/a.amr");

    auto tos = std::make_shared<CEIMToInfo>();
    auto element = std::make_shared<CEIMToElementInfo>();
    element->setToUsers("u1,u2");
    tos->setToElementList({element});
    auto tosCopy = std::static_pointer_cast<CEIMToInfo>(tos->copy());
    // Here the change must stay in the copy: the recipient set copies its elements, so the source
    // still reads "u1,u2" after the copy's element becomes "u3".
    tosCopy->ToElementList()[0]->setToUsers("u3");
    EXPECT_EQ(element->ToUsers(), "u1,u2");
}

TEST(ModelCopy, HeaderTakeOverKeepsTheKindAndSharesRecipients)
{
    auto header = std::make_shared<CEIMCMNMsg>();
    // Set explicitly so that the check on the portal's MsgType below shows a value taken from the
    // header.
    header->setMsgType(0);
    header->setMid("m1");
    header->setFromJID("boss@c");
    header->setIsGroup(true);
    header->setGroupType(3);
    header->setGroupID("g1");
    header->setStamp(kWhen);

    auto portal = std::make_shared<CEIMCMNMsg_Portal>();
    portal->setFromName("kept");
    // Given a value before the take-over, while the header's NcStatus is left unset, to show that
    // CopyData does not touch this field.
    portal->setNcStatus(1);
    portal->CopyData(*header);
    // The message type comes from the header, but the subtype stays that of the receiving class,
    // so the portal message is still recognised as one after the take-over.
    EXPECT_EQ(portal->MsgType(), 0);
    EXPECT_EQ(portal->MsgSubType(), kCMNPortal);
    EXPECT_EQ(portal->Mid(), "m1");
    EXPECT_EQ(portal->FromJID(), "boss@c");
    EXPECT_EQ(portal->FromName(), "kept") << "a header without a name leaves the receiver's";
    EXPECT_EQ(portal->NcStatus(), 1);
    EXPECT_TRUE(portal->IsGroup());
    EXPECT_EQ(portal->GroupType(), 3);
    EXPECT_EQ(portal->GroupID(), "g1");
    EXPECT_EQ(portal->Stamp(), kWhen);
    // The recipients are the same object, not a copy: editing them later on the header also
    // changes the portal message.
    EXPECT_EQ(portal->Tos(), header->Tos());

    // A header without a group id leaves the receiver's; a header without a Mid clears it.
    auto plain = std::make_shared<CEIMCMNMsg>();
    // A second take-over on the same receiver shows which fields are overwritten even when the
    // header holds only defaults. IsGroup falls back to false while GroupID keeps "g1", so a group
    // id alone does not tell that a message belongs to a group.
    portal->CopyData(*plain);
    EXPECT_EQ(portal->GroupID(), "g1");
    EXPECT_TRUE(portal->Mid().empty());
    EXPECT_FALSE(portal->IsGroup());
}

}  // namespace
