// New model objects: the kind codes and defaults that the engine, the database and the screens
// branch on, and the code tables shared across subsystems.

#include <gtest/gtest.h>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCMNMsg_Affair.h"
#include "EIMObject/CEIMCMNMsg_Auditing.h"
#include "EIMObject/CEIMCMNMsg_Client.h"
#include "EIMObject/CEIMCMNMsg_FileCab.h"
#include "EIMObject/CEIMCMNMsg_Forward.h"
#include "EIMObject/CEIMCMNMsg_Job.h"
#include "EIMObject/CEIMCMNMsg_MainLine.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_MyPlan.h"
#include "EIMObject/CEIMCMNMsg_MyWork.h"
#include "EIMObject/CEIMCMNMsg_Portal.h"
#include "EIMObject/CEIMCMNMsg_TaskAdmin.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMCMNMsg_Weibo.h"
#include "EIMObject/CEIMCMNMsg_WorkLog.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMStranger.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMvCard.h"

namespace {

using Make = std::shared_ptr<ns::Object> (*)();

// One row of the default table: a factory, a field name and the value that valueForKey must give
// for it. Reading through ns::Object by key lets a single loop check classes that share nothing
// but that base, with no cast per class. A new class or default needs only a new row.
struct DefaultCase {
    // A plain function pointer, so a row can name a class's create function directly. It runs once
    // per row, so rows for the same class never see each other's objects.
    Make make;
    const char* key;
    // The literal's type matters as much as its value: nullptr, "", 0, true and ns::Array{} are
    // different expectations. A nullptr row covers both a field that starts null and a key the
    // class does not have, as with CorpResource on CEIMunCompany.
    ns::Value expected;
};

// Codes and defaults as a new object carries them; a wrong constructor code mislabels every
// object of that class in lists, the database and the screens.
const DefaultCase kDefaults[] = {
    // Directory kind codes.
    {CEIMObject::create, "Type", 10},
    {CEIMContact::create, "Type", 10},
    {CEIMLocCompany::create, "Type", 0},
    {CEIMunCompany::create, "Type", 1},
    {CEIMLocDept::create, "Type", 2},
    {CEIMunDept::create, "Type", 3},
    {CEIMLocTitle::create, "Type", 4},
    {CEIMunTitle::create, "Type", 5},
    {CEIMGroup::create, "Type", 6},
    {CEIMLocContact::create, "Type", 7},
    {CEIMunContact::create, "Type", 8},
    {CEIMStranger::create, "Type", 9},
    // A new colleague.
    {CEIMLocContact::create, "Status", 1},
    {CEIMLocContact::create, "LoginMobileType", 8},
    {CEIMLocContact::create, "FOrder", 0},
    {CEIMLocContact::create, "FUdefOrder", 1},
    {CEIMLocContact::create, "OnlineStatus", 0},
    {CEIMLocContact::create, "Keywords", ""},
    {CEIMLocContact::create, "PhotoName", nullptr},  // nil, not empty
    {CEIMLocContact::create, "GroupList", ns::Array{}},
    {CEIMLocContact::create, "ParttimeDeptList", ns::Array{}},
    // A new department.
    {CEIMLocDept::create, "Level", 1},
    {CEIMLocDept::create, "FOrder", 1},
    {CEIMLocDept::create, "Status", 1},
    {CEIMLocDept::create, "LoadType", 1},
    {CEIMLocDept::create, "LoadStatus", 0},
    {CEIMLocDept::create, "ParentDept", nullptr},
    {CEIMunCompany::create, "CorpResource", nullptr},  // a partner company has no such field
    // Cards, groups, locations.
    {CEIMvCard::create, "BindEMail", true},
    {CEIMvCard::create, "vCardType", 0},
    {CEIMKVGroup::create, "msgNotifyStatus", 2},
    {CEIMKVGroup::create, "status", 0},
    {CEIMUserLocation::create, "locationType", 0},  // only the reader's prepared record has -1
    {CEIMUserLocation::create, "locationProvider", nullptr},
    // Message kinds.
    {CEIMMsgBase::create, "MsgType", 0},
    {CEIMUserMsg::create, "MsgType", 0},
    {CEIMSUCMsg::create, "MsgType", 1},
    {CEIMMUCMsg::create, "MsgType", 2},
    {CEIMBrtMsg::create, "MsgType", 3},
    {CEIMSysMsg::create, "MsgType", 5},
    {CEIMKVGroupMsg::create, "MsgType", 6},
    {CEIMKVGroupNotificationMsg::create, "MsgType", 0},  // 7 only once saved
    {CEIMRecentMsg::create, "MsgType", 0},
    {CEIMCMNMsg::create, "MsgType", 0},
    {CEIMExtMsg::create, "MsgType", 0},
    {CEIMSUCMsg::create, "DispTime", true},
    {CEIMMUCMsg::create, "DispTime", true},
    {CEIMKVGroupMsg::create, "DispTime", true},
    {CEIMSUCMsg::create, "MsgSubType", 0},
    {CEIMSUCMsg::create, "Status", 0},
    {CEIMSUCMsg::create, "Face", 0},
    {CEIMSUCMsg::create, "RecordID", 0},
    {CEIMSUCMsg::create, "Stamp", nullptr},
    {CEIMSUCMsg::create, "SenderContact", nullptr},
    {CEIMSUCMsg::create, "FTTask", nullptr},
    {CEIMSysMsg::create, "SysMsgType", 0},
    // Common notices: MsgType 4 and the kind number, and the kinds' own defaults.
    {CEIMCMNMsg_Forward::create, "MsgSubType", 1},
    {CEIMCMNMsg_Portal::create, "MsgSubType", 2},
    {CEIMCMNMsg_TaskAdmin::create, "MsgSubType", 3},
    {CEIMCMNMsg_Affair::create, "MsgSubType", 4},
    {CEIMCMNMsg_WorkLog::create, "MsgSubType", 5},
    {CEIMCMNMsg_MyPlan::create, "MsgSubType", 6},
    {CEIMCMNMsg_MyWork::create, "MsgSubType", 7},
    {CEIMCMNMsg_Job::create, "MsgSubType", 8},
    {CEIMCMNMsg_UnionInfo::create, "MsgSubType", 9},
    {CEIMCMNMsg_FileCab::create, "MsgSubType", 10},
    {CEIMCMNMsg_Auditing::create, "MsgSubType", 11},
    {CEIMCMNMsg_MainLine::create, "MsgSubType", 12},
    {CEIMCMNMsg_Memo::create, "MsgSubType", 13},
    {CEIMCMNMsg_Client::create, "MsgSubType", 14},
    {CEIMCMNMsg_Weibo::create, "MsgSubType", 15},
    {CEIMCMNMsg_FileCab::create, "MsgType", 4},
    {CEIMCMNMsg_Weibo::create, "MsgType", 4},
    {CEIMCMNMsg_FileCab::create, "Action", 1},
    {CEIMCMNMsg_MyWork::create, "Action", 1},
    {CEIMCMNMsg_MyWork::create, "Priority", 1},
    {CEIMCMNMsg_Affair::create, "AffType", 1},
    {CEIMCMNMsg_Job::create, "Action", 0},
    // Rooms and transfers.
    {CEIMMUCRoom::create, "Status", 0},
    {CEIMMUCRoom::create, "EnterPrompt", true},
    {CEIMMUCRoom::create, "MsgIDList", ns::Array{}},
    {CEIMMUCContact::create, "isIn", 0},
    {CEIMFTTask::create, "FileType", 0},
    {CEIMFTTask::create, "Status", 0},
    {CEIMFTTask_Image::create, "FileType", 2},
    {CEIMFTTask_Voice::create, "FileType", 3},
    {CEIMToElementInfo::create, "CompanyType", 1},
};

// Walks the table and compares by key. A class appears once per field checked, so a failure points
// to one field and not to the whole object.
TEST(ModelDefaults, NewObjectsCarryTheirKindCodesAndDefaults)
{
    for (const auto& c : kDefaults) {
        auto object = c.make();
        // Fatal on purpose, since the next lines dereference the object. ASSERT returns from the
        // whole test, so the rows after a null object are not checked.
        ASSERT_NE(object, nullptr);
        // The class name comes from the object because the row holds only a function pointer,
        // which would print as an address. The trace lasts until the end of this iteration.
        SCOPED_TRACE(std::string(object->className()) + "." + c.key);
        // EXPECT lets the loop go on, so one run lists all wrong defaults. The streamed
        // description is evaluated only when the comparison fails.
        EXPECT_EQ(object->valueForKey(c.key), c.expected) << object->valueForKey(c.key).description();
    }
}

// Sub-records and lists that callers fill without checking for null.
TEST(ModelDefaults, OwnedSubRecordsAndListsExistFromTheStart)
{
    // These rows need no expected value: the rule is the same for each, the field must hold an
    // object. They mix lists (ContactList, Tos) with single records (CorpAddr, FileInfo,
    // ReBrtMsg).
    const std::pair<Make, const char*> kMadeByConstructor[] = {
        {CEIMLocDept::create, "ContactList"},    {CEIMLocDept::create, "ChildDeptList"},
        {CEIMLocCompany::create, "HeadDeptList"}, {CEIMLocCompany::create, "AllDeptList"},
        {CEIMLocCompany::create, "TitleList"},    {CEIMLocCompany::create, "CorpAddr"},
        {CEIMLocCompany::create, "CorpResource"}, {CEIMBrtMsg::create, "Tos"},
        {CEIMBrtMsg::create, "ReBrtMsg"},         {CEIMFTTask_Image::create, "FileInfo"},
        {CEIMFTTask_Image::create, "Tos"},        {CEIMKVGroup::create, "memberList"},
        {CEIMMUCRoom::create, "MembersList"},
    };
    for (const auto& [make, key] : kMadeByConstructor) {
        auto object = make();
        SCOPED_TRACE(std::string(object->className()) + "." + key);
        // Only presence is checked, not the class or the contents. A null here would break code
        // that appends straight after construction, as the dept helper of the graph tests does
        // with AllDeptList and HeadDeptList.
        EXPECT_TRUE(object->valueForKey(key).isObject());
    }
    // Two new objects never share a sub-record.
    auto a = std::make_shared<CEIMBrtMsg>(), b = std::make_shared<CEIMBrtMsg>();
    // Compares pointers, not contents: two empty lists must still be two objects, or recipients
    // added to one broadcast would turn up in the other.
    EXPECT_NE(a->Tos(), b->Tos());
    EXPECT_NE(a->ReBrtMsg(), b->ReBrtMsg());
    // RoomID is optional, so has_value tells a room that was never set from one set to an empty
    // string.
    EXPECT_FALSE(a->ReBrtMsg()->RoomID().has_value());
}

// Ties constants, tables and constructors together. The tables are plain arrays read by code
// number, so inserting or moving an entry shifts the meaning of those behind it without any
// compile error.
TEST(ModelCodeTables, TablesMatchTheCodesTheyIndex)
{
    // The delivery word of each common-notice kind sits at the kind's number.
    const std::pair<Make, const char*> kKinds[] = {
        {CEIMCMNMsg_Forward::create, "forward"},  {CEIMCMNMsg_Portal::create, "portal"},
        {CEIMCMNMsg_TaskAdmin::create, "task"},   {CEIMCMNMsg_Affair::create, "affair"},
        {CEIMCMNMsg_WorkLog::create, "worklog"},  {CEIMCMNMsg_MyPlan::create, "myplan"},
        {CEIMCMNMsg_MyWork::create, "mywork"},    {CEIMCMNMsg_Job::create, "job"},
        {CEIMCMNMsg_UnionInfo::create, "union"},  {CEIMCMNMsg_FileCab::create, "filecab"},
        {CEIMCMNMsg_Auditing::create, "auditing"}, {CEIMCMNMsg_MainLine::create, "mainline"},
        {CEIMCMNMsg_Memo::create, "memo"},        {CEIMCMNMsg_Client::create, "client"},
        {CEIMCMNMsg_Weibo::create, "weibo"},
    };
    // The index is taken from a live object and not written in the row, so a wrong constructor
    // code and a misplaced word both fail here. CEIMCMNMsg_Job carries 8, for example, so entry 8
    // must be "job".
    for (const auto& [make, word] : kKinds) {
        SCOPED_TRACE(word);
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        // A new kind needs its word at its own index before it gets a row here.
        EXPECT_STREQ(kCMNKindWords[make()->valueForKey("MsgSubType").intValue()], word);
    }

    // Uses the named constants as indexes, so renumbering a constant without moving its table
    // entry fails.
    EXPECT_STREQ(kLoginMobileResources[kLoginMobileIPad], "pip");
    EXPECT_STREQ(kLoginMobileResources[kLoginMobileAndroidPad], "pga");
    // The same word appears in the form element of a broadcast stanza whose form is 1, which the
    // broadcast tests compare literally.
    EXPECT_STREQ(kBrtFormWords[kBrtFormMuc], "muc");

    // For the known types the group equals the hundreds digit: 104 gives 1 and 401 gives 4. It is
    // not a plain division, though, because 105 gives 0, the answer for a type outside the known
    // ones.
    const std::pair<int, int> kSysGroups[] = {{101, 1}, {104, 1}, {201, 2}, {202, 2}, {301, 3}, {401, 4}, {105, 0}, {0, 0}};
    for (auto [type, group] : kSysGroups) EXPECT_EQ(sysMsgGroupForType(type), group) << type;

    // File types 2 and 3 are the ones CEIMFTTask_Image and CEIMFTTask_Voice start with, so an
    // image maps to face 3 and a voice clip to face 4. Type 0 has a face of its own, 7, while the
    // unlisted types 4 and 9 fall to 0.
    const std::pair<int, int> kFaces[] = {{0, 7}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {9, 0}};
    for (auto [fileType, face] : kFaces) EXPECT_EQ(faceForFileType(fileType), face) << fileType;

    // Online is a set of codes, not a threshold: 23 is online, 24 is not, and 30 is again.
    for (int code : {10, 100, 20, 23, 30, 31}) EXPECT_TRUE(isPresenceOnline(code)) << code;
    // The values sit just outside the accepted ones, 19 and 24 around 20 to 23, 29 and 32 around
    // 30 and 31, 99 below 100, so a widened range or a "greater than zero" test fails.
    for (int code : {0, 19, 24, 29, 32, 99, -1}) EXPECT_FALSE(isPresenceOnline(code)) << code;
}

}  // namespace
