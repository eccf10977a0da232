// The model as a graph: lookups in the directory tree, ownership (no cycles keep objects
// alive), the fields that screens observe, and reading by key for sorting.

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"

namespace {

// Builds a department and wires it in both directions: the unit points to its company and parent,
// and their lists hold the unit. The company and the parent must exist first, so callers build a
// tree from the top down. A null parent makes a head department.
std::shared_ptr<CEIMLocDept> dept(const std::string& id, const std::shared_ptr<CEIMDept>& parent,
                                  const std::shared_ptr<CEIMCompany>& company)
{
    auto d = std::make_shared<CEIMLocDept>();
    d->setObjID(id);
    d->setCompany(company);
    // Every unit enters this list whatever its depth, keyed by its own id, so the company holds a
    // flat record of the whole tree beside the nested one.
    company->AllDeptList()->appendaKey(d, id);
    if (parent) {
        d->setParentDept(parent);
        d->setParentDeptID(parent->ObjID());
        // A head department keeps the constructor's level 1 and each child adds one, so the chain
        // d1, d2, d3, d4 gets levels 1, 2, 3, 4.
        d->setLevel(parent->Level() + 1);
        parent->ChildDeptList()->appendaKey(d, id);
    } else {
        // Only units without a parent go here, which is why a search of this list for "d4" finds
        // nothing.
        company->HeadDeptList()->appendaKey(d, id);
    }
    return d;
}

// Builds a chain four units deep, so that a lookup which stops at the children or grandchildren of
// the head departments would miss d4.
TEST(DirectoryLookup, DepartmentsAtAnyDepthAndMembersByIdOrIndex)
{
    auto company = std::make_shared<CEIMLocCompany>();
    auto top = dept("d1", nullptr, company);
    auto mid = dept("d2", top, company);
    auto deep = dept("d3", mid, company);
    auto deeper = dept("d4", deep, company);

    EXPECT_EQ(company->searchDept("d4"), deeper);
    EXPECT_EQ(deeper->Level(), 4);
    // A list search covers the list's own entries and does not descend. Finding a unit at any
    // depth is the job of searchDept.
    EXPECT_EQ(company->HeadDeptList()->search("d4"), nullptr);
    EXPECT_EQ(company->searchDept("nope"), nullptr);

    auto c = std::make_shared<CEIMLocContact>();
    c->setObjID("u1");
    deeper->ContactList()->appendaKey(c, "u1");
    EXPECT_EQ(deeper->searchContact("u1"), c);
    // Indexes start at 0. With one member, 1 is just past the end and -1 just before the start;
    // both must answer null, so a caller can pass a row number without checking it first.
    EXPECT_EQ(deeper->getContactByIndex(0), c);
    EXPECT_EQ(deeper->getContactByIndex(1), nullptr);
    EXPECT_EQ(deeper->getContactByIndex(-1), nullptr);

    deeper->setContactList(nullptr);  // a unit whose list was dropped answers null, not a crash
    EXPECT_EQ(deeper->searchContact("u1"), nullptr);
    EXPECT_EQ(deeper->getContactByIndex(0), nullptr);
}

// Back-references, group memberships and room members never keep their targets alive: once the
// holders drop a company and a room, every object of them is gone.
TEST(ModelOwnership, DroppingTheTopsFreesTheWholeGraph)
{
    // Weak pointers watch the objects without owning them. They are declared outside the block so
    // that they can still be asked after the owners inside it are gone.
    std::weak_ptr<CEIMCompany> weakCompany;
    std::weak_ptr<CEIMDept> weakDept;
    std::weak_ptr<CEIMContact> weakContact;
    std::weak_ptr<CEIMGroup> weakGroup;
    std::weak_ptr<CEIMMUCRoom> weakRoom;
    std::weak_ptr<CEIMMUCContact> weakMember;
    {
        // From here to the closing brace the locals are the only owners from outside the graph.
        // When they go, an object can survive only if something inside the graph holds it in a
        // ring.
        auto company = std::make_shared<CEIMLocCompany>();
        auto top = dept("d1", nullptr, company);
        auto child = dept("d2", top, company);
        auto title = std::make_shared<CEIMLocTitle>();
        title->setCompany(company);
        company->TitleList()->appendaKey(title, "t1");
        auto group = std::make_shared<CEIMGroup>();

        auto contact = std::make_shared<CEIMLocContact>();
        contact->setCompany(company);
        contact->setDept(child);
        contact->setTitle(title);
        // The group's ContactList will hold the contact while the contact's GroupList names the
        // group. If both sides owned the other, neither would ever be freed.
        contact->setGroupList({group});
        // The contact's main department is child and its part-time one is top, so it also enters
        // top's ContactList below. In all it sits in four lists: child, title, group and top.
        contact->setParttimeDeptList({top});
        child->ContactList()->appendaKey(contact, "u1");
        title->ContactList()->appendaKey(contact, "u1");
        group->ContactList()->appendaKey(contact, "u1");
        top->ContactList()->appendaKey(contact, "u1");

        auto room = std::make_shared<CEIMMUCRoom>();
        auto member = std::make_shared<CEIMMUCContact>();
        // The same kind of ring: the room lists the member and the member points back to its room.
        // The member's link to the contact also reaches into the company graph, so a leak there
        // would keep directory objects alive too.
        member->setRoom(room);
        member->setContact(contact);
        room->MembersList()->appendaKey(member, "u1@c");
        auto recent = std::make_shared<CEIMRecentMsg>();
        auto pair = std::make_shared<CEIMMUC>();
        pair->setMUCRoom(room);
        // The recent entry reaches the room through the CEIMMUC pair, a second path to it besides
        // the local variable.
        recent->setMsgObj(pair);

        weakCompany = company;
        weakDept = child;
        weakContact = contact;
        weakGroup = group;
        weakRoom = room;
        weakMember = member;
    }
    // An expired pointer means the last owner is gone. Several failures together usually come from
    // one ring, since a leaked object also keeps alive whatever it owns.
    EXPECT_TRUE(weakCompany.expired());
    EXPECT_TRUE(weakDept.expired());
    EXPECT_TRUE(weakContact.expired());
    EXPECT_TRUE(weakGroup.expired());
    EXPECT_TRUE(weakRoom.expired());
    EXPECT_TRUE(weakMember.expired());
}

// The method appends to strings the caller owns, so the test tries empty strings, text already
// present, and a null for the list that is not wanted.
TEST(RoomMembers, IdsAndNamesJoinedWithoutTrailingComma)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    std::string ids, names;
    room->getMembersInfomembersName(&ids, &names);
    EXPECT_EQ(ids, "");
    EXPECT_EQ(names, "");

    // Adds a member to the room's list in either case; withContact only decides whether it has a
    // contact to take the id and name from.
    auto add = [&](const char* id, const char* name, bool withContact) {
        auto m = std::make_shared<CEIMMUCContact>();
        if (withContact) {
            auto c = std::make_shared<CEIMLocContact>();
            c->setObjID(id);
            c->setName(name);
            m->setContact(c);
        }
        room->MembersList()->appendaKey(m, id);
    };
    add("u1", "Li", true);
    add("u9", "ghost", false);  // no contact: adds nothing
    add("u2", "Han", true);
    room->getMembersInfomembersName(&ids, &names);
    // The skipped member stands between the two others, so this also shows that it leaves no gap:
    // "u1,u2" and not "u1,,u2".
    EXPECT_EQ(ids, "u1,u2");
    EXPECT_EQ(names, "Li,Han");

    std::string onlyNames = "x";
    room->getMembersInfomembersName(nullptr, &onlyNames);
    // The text is appended directly behind what the string held, with no comma between. A caller
    // that reuses a string has to clear it first.
    EXPECT_EQ(onlyNames, "xLi,Han");

    auto empty = std::make_shared<CEIMMUCRoom>();
    std::string kept = "keep";
    empty->getMembersInfomembersName(&kept, nullptr);
    // Guards the removal of the last comma: cutting one character without having appended any
    // would turn "keep" into "kee".
    EXPECT_EQ(kept, "keep") << "with nothing appended, the caller's text is left whole";
}

// One observed field: the key path, a factory for the root object, and one change that must reach
// an observer of that path. A dotted path such as SenderContact.PhotoName passes through a related
// object.
struct ObservedCase {
    const char* keyPath;
    std::shared_ptr<ns::Object> (*make)();              // the observed root
    void (*change)(const std::shared_ptr<ns::Object>&);  // a change the screens must hear
};

// An unchecked downcast that shares ownership with its argument. It is valid only when the row's
// make function really builds a T or a class derived from it.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<ns::Object>& o)
{
    return std::static_pointer_cast<T>(o);
}

// Gives the dotted paths an object at their first step, so each has a starting value and a
// sub-object whose field can change.
std::shared_ptr<ns::Object> messageWithSenderAndTask()
{
    auto m = std::make_shared<CEIMMUCMsg>();
    m->setSenderContact(std::make_shared<CEIMLocContact>());
    m->setFTTask(std::make_shared<CEIMFTTask>());
    return m;
}

// The key paths the message cells, the room screen, the organisation tree, the contact card and
// the broadcast header observe.
const ObservedCase kObserved[] = {
    {"Status", CEIMSUCMsg::create, [](auto o) { as<CEIMMsgBase>(o)->setStatus(kMsgStatusFailed); }},
    {"Status", CEIMRecentMsg::create, [](auto o) { as<CEIMMsgBase>(o)->setStatus(kMsgStatusRead); }},
    {"SenderContact.PhotoName", messageWithSenderAndTask,
     [](auto o) { as<CEIMUserMsg>(o)->SenderContact()->setPhotoName("u1.jpg"); }},
    {"SenderContact.PhotoName", messageWithSenderAndTask,
     [](auto o) {
         // Replaces the contact itself instead of its photo. The new photo name is set before the
         // contact is attached, so the observer can only learn of it by following the first step
         // of the path.
         auto other = std::make_shared<CEIMLocContact>();
         other->setPhotoName("u2.jpg");
         as<CEIMUserMsg>(o)->setSenderContact(other);
     }},
    {"FTTask.TransOffset", messageWithSenderAndTask, [](auto o) { as<CEIMUserMsg>(o)->FTTask()->setTransOffset(512); }},
    {"FTTask.TransOffset", messageWithSenderAndTask,
     [](auto o) {
         // The same replacement for the task. The offset 9 must differ from the offset of the task
         // it replaces, or the final comparison with the old value would fail.
         auto other = std::make_shared<CEIMFTTask>();
         other->setTransOffset(9);
         as<CEIMUserMsg>(o)->setFTTask(other);
     }},
    {"Status", CEIMMUCRoom::create, [](auto o) { as<CEIMMUCRoom>(o)->setStatus(kRoomStatusIn); }},
    {"MembersName", CEIMMUCRoom::create, [](auto o) { as<CEIMMUCRoom>(o)->setMembersName("Li,Han"); }},
    {"LoadStatus", CEIMLocCompany::create, [](auto o) { as<CEIMOrg>(o)->setLoadStatus(kOrgLoadLoading); }},
    {"OnlineStatus", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setOnlineStatus(kPresenceOnline); }},
    {"PushStatus", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setPushStatus(1); }},
    {"LoginType", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setLoginType(kLoginTypeMobile); }},
    {"Name", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setName("Li Lei"); }},
    {"Status", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setStatus(kContactStatusStopped); }},
    {"UdefOnlineStatus", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setUdefOnlineStatus("lunch"); }},
    {"PhotoName", CEIMLocContact::create, [](auto o) { as<CEIMContact>(o)->setPhotoName(std::nullopt); }},
    {"NcStatus", CEIMBrtMsg::create, [](auto o) { as<CEIMExtMsg>(o)->setNcStatus(kNcReplied); }},
};

// Each row gets a fresh root, an observer and exactly one change, and the value heard must match
// what the key path reads afterwards.
TEST(ModelObservation, ScreensHearEveryChangeOfTheFieldsTheyWatch)
{
    for (const auto& c : kObserved) {
        auto root = c.make();
        SCOPED_TRACE(std::string(root->className()) + " " + c.keyPath);
        // The PhotoName row clears the field, but a new contact's photo name is already null, so
        // it needs a real value first to make the clearing a change. The string_view makes this
        // compare text and not pointers.
        if (std::string_view(c.keyPath) == "PhotoName") as<CEIMContact>(root)->setPhotoName("old.jpg");
        const ns::Value before = root->valueForKeyPath(c.keyPath);
        int calls = 0;
        ns::Value heard;
        auto token = root->addObserver(c.keyPath, ns::ObserveNew, [&](const ns::Change& ch) {
            ++calls;
            heard = ch.newValue;
        });
        c.change(root);
        // Exactly one call: a second notice for one change would fail just like a missing one.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(heard, root->valueForKeyPath(c.keyPath));
        // Keeps the table honest: a row whose change writes the value already there would show
        // nothing.
        EXPECT_NE(heard, before);
        // The callback holds references to calls and heard, which end with this iteration, so it
        // must be gone before they are.
        root->removeObserver(token);
    }
}

// Notices are delivered inside the setter, on the thread that calls it. An observer that touches
// thread-bound state, such as a screen, must therefore switch threads itself.
TEST(ModelObservation, ContactChangedOnAnotherThreadIsHeardOnThatThread)
{
    auto contact = std::make_shared<CEIMLocContact>();
    std::atomic<int> calls{0};
    std::thread::id heardOn;
    std::int64_t heardValue = -1;
    // ObserveOld is asked for as well, because the callback reads oldValue to check that the
    // change started from offline.
    auto token = contact->addObserver("OnlineStatus", ns::ObserveNew | ns::ObserveOld, [&](const ns::Change& ch) {
        heardOn = std::this_thread::get_id();
        heardValue = ch.newValue.intValue();
        EXPECT_EQ(ch.oldValue.intValue(), kPresenceOffline);
        ++calls;
    });
    std::thread::id changer;
    std::thread t([&] {
        // Recorded inside the thread because t.get_id() no longer names it after the join.
        changer = std::this_thread::get_id();
        contact->setOnlineStatus(kPresenceBusy);
    });
    // The join orders the thread's writes before the reads below, so heardOn and heardValue can be
    // plain variables.
    t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(heardOn, changer);
    EXPECT_EQ(heardValue, kPresenceBusy);

    // Fields no screen watches stay plain writes.
    auto plain = contact->addObserver("FOrder", ns::ObserveNew, [&](const ns::Change&) { ++calls; });
    contact->setFOrder(5);
    // The count is still 1 from the presence change, so setFOrder sent no notice. Observing FOrder
    // registers without complaint but hears nothing from this setter.
    EXPECT_EQ(calls.load(), 1);
    contact->removeObserver(plain);
    contact->removeObserver(token);
}

// The comparator sees only the CEIMMsgBase pointer and gets the time by key, so it needs no cast
// to the message class.
TEST(ModelKeyValue, MessagesSortByStampReadByKey)
{
    std::vector<std::shared_ptr<CEIMMsgBase>> messages;
    for (double t : {30.0, 10.0, 20.0}) {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setStamp(ns::Date(t));
        messages.push_back(m);
    }
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return a->valueForKey("Stamp").dateValue() < b->valueForKey("Stamp").dateValue();
    });
    // The input order 30, 10, 20 becomes 10, 20, 30, so checking the first and last entries is
    // enough to prove it.
    EXPECT_EQ(std::static_pointer_cast<CEIMUserMsg>(messages[0])->Stamp(), ns::Date(10));
    EXPECT_EQ(std::static_pointer_cast<CEIMUserMsg>(messages[2])->Stamp(), ns::Date(30));

    // A new message has no stamp. The sort above gives every message one first, so its comparator
    // never meets a null date.
    EXPECT_TRUE(std::make_shared<CEIMSUCMsg>()->valueForKey("Stamp").isNull());
    EXPECT_TRUE(std::make_shared<CEIMRecentMsg>()->valueForKey("MsgStamp").isNull());
    auto contact = std::make_shared<CEIMLocContact>();
    contact->setFOrder(3);
    EXPECT_EQ(contact->valueForKey("FOrder").intValue(), 3);
    // Writing by key returns true for a known field, and the typed getter then sees the same
    // value.
    EXPECT_TRUE(contact->setValueForKey("Name", "Han"));
    EXPECT_EQ(contact->Name(), "Han");
}

}  // namespace
