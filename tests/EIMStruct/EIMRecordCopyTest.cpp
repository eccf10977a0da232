// The copy rule and the defaults of every engine record class, as a table over the classes.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/CEIMConfigure.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/CEIMPerm.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"

namespace {

using ObjectPtr = std::shared_ptr<ns::Object>;
using Factory = std::function<ObjectPtr()>;

// Gives a factory instead of an object, because the tests need several independent records of a
// class: a source, an untouched one to compare with, and list elements. T must be constructible
// without arguments.
template <class T>
Factory make()
{
    return [] { return std::make_shared<T>(); };
}

// Fields: the class copies its fields. Fresh: the class has no field copy of its own, so a
// copy is a new record with the defaults whatever the source holds.
enum class CopyKind { Fields, Fresh };

// An object for an object field that is empty by default, or the element class of a list.
struct Fill {
    // Compared as text with the field name that the record reports, so it must match that name
    // exactly, including case.
    const char* key;
    Factory make;
};

// One record class and what the tests must know about it. Only the name and the factory are
// required; the other members have defaults that suit a class copying plain fields.
struct Row {
    // Must equal what className() returns, and is also the key by which the table of defaults
    // finds its class.
    const char* name;
    Factory make;
    CopyKind kind = CopyKind::Fields;
    std::vector<const char*> shared = {};  // object fields whose copy is the same object
    // Needed where the default value doesn't show which class belongs there: a null object field
    // or an empty list. An object field that exists from the start is filled in place and needs no
    // entry.
    std::vector<Fill> fills = {};
    std::vector<const char*> opaque = {};  // fields with no loose-data form, checked elsewhere
};

// Takes the factory from the template argument, so a table line names the class and its text side
// by side, and the copy test checks that the two agree.
template <class T>
Row row(const char* name, CopyKind kind = CopyKind::Fields, std::vector<const char*> shared = {},
        std::vector<Fill> fills = {}, std::vector<const char*> opaque = {})
{
    return Row{name, make<T>(), kind, std::move(shared), std::move(fills), std::move(opaque)};
}

constexpr CopyKind kFields = CopyKind::Fields;
constexpr CopyKind kFresh = CopyKind::Fresh;

// Every record class of the engine, with what its copy must do.
const std::vector<Row>& recordRows()
{
    // Built on the first call and kept until the program ends, so references to rows and pointers
    // to their fills stay valid. A field can be both shared and filled: the three update records
    // of EIM_SyncInfo start null, so they are filled first and the copy must then point to the
    // same objects.
    static const std::vector<Row> rows = {
        row<EIMOBJECT>("EIMOBJECT"),
        row<CEIMLoginInfo>("CEIMLoginInfo"),
        row<CEIMConfigure>("CEIMConfigure"),
        row<CEIMPerm>("CEIMPerm"),
        // login and server information
        row<EIM_EIMServer_Address>("EIM_EIMServer_Address"),
        row<EIM_HttpLoginResult>("EIM_HttpLoginResult"),
        row<EIM_TCPLoginResult>("EIM_TCPLoginResult"),
        row<EIM_ExistSession>("EIM_ExistSession"),
        row<EIM_ClinteVersionInfo>("EIM_ClinteVersionInfo"),
        row<EIM_MobileClientVer>("EIM_MobileClientVer"),
        row<EIM_RequestToken>("EIM_RequestToken"),
        // organisation and sync
        row<EIM_Org_GetAllOrgInInfo>("EIM_Org_GetAllOrgInInfo", kFresh, {}, {{"locCompany", make<CEIMLocCompany>()}}),
        row<EIM_Org_GetAllOrgOutInfo>("EIM_Org_GetAllOrgOutInfo", kFresh, {},
                                      {{"locCompany", make<CEIMLocCompany>()},
                                       {"addDeptList", make<CEIMLocDept>()},
                                       {"addTitleList", make<CEIMLocTitle>()},
                                       {"addContactList", make<CEIMLocContact>()}}),
        row<EIM_Org_Version>("EIM_Org_Version"),
        row<EIM_Org_RequestUser>("EIM_Org_RequestUser"),
        row<EIM_Org_User>("EIM_Org_User"),
        row<EIM_Org_RequestUserResult>("EIM_Org_RequestUserResult", kFields, {}, {{"UserList", make<EIM_Org_User>()}}),
        row<EIM_Sync_UserUpdate>("EIM_Sync_UserUpdate"),
        row<EIM_Sync_DeptUpdate>("EIM_Sync_DeptUpdate"),
        row<EIM_Sync_TitleUpdate>("EIM_Sync_TitleUpdate"),
        row<EIM_SyncInfo>("EIM_SyncInfo", kFields, {"Org_UserUpdate", "Org_DeptUpdate", "Org_TitleUpdate"},
                          {{"Org_UserUpdate", make<EIM_Sync_UserUpdate>()},
                           {"Org_DeptUpdate", make<EIM_Sync_DeptUpdate>()},
                           {"Org_TitleUpdate", make<EIM_Sync_TitleUpdate>()}}),
        // presence, push status, signatures
        row<EIM_ContactStatus>("EIM_ContactStatus"),
        row<EIM_ContactPresenceResult>("EIM_ContactPresenceResult", kFields, {}, {{"StatusList", make<EIM_ContactStatus>()}}),
        row<EIM_ContactPushStatus>("EIM_ContactPushStatus", kFresh),
        row<EIM_ContactPushStatusResult>("EIM_ContactPushStatusResult", kFresh, {},
                                         {{"pushStatusList", make<EIM_ContactPushStatus>()}}),
        row<EIM_ContactSignature>("EIM_ContactSignature", kFresh),
        row<EIM_ContactSignatureResult>("EIM_ContactSignatureResult", kFresh, {},
                                        {{"contactSignatureList", make<EIM_ContactSignature>()}}),
        // partner companies
        row<EIM_un_Version>("EIM_un_Version"),
        row<EIM_un_Company>("EIM_un_Company"),
        row<EIM_un_CompanyList>("EIM_un_CompanyList", kFields, {}, {{"List", make<EIM_un_Company>()}}),
        row<EIM_un_Title>("EIM_un_Title", kFresh),
        row<EIM_un_Dept>("EIM_un_Dept", kFresh),
        row<EIM_un_User>("EIM_un_User"),
        row<EIM_un_UserList>("EIM_un_UserList", kFresh),
        // broadcasts
        row<EIM_BRT_MsgSendAll>("EIM_BRT_MsgSendAll", kFields, {"ToInfo"}, {{"ToInfo", make<CEIMToInfo>()}}),
        row<EIM_BRT_MsgSendPart>("EIM_BRT_MsgSendPart", kFields, {"ToInfo"}, {{"ToInfo", make<CEIMToInfo>()}}),
        row<EIM_BRT_MsgRevert>("EIM_BRT_MsgRevert"),
        row<EIM_BRT_MsgServerBack>("EIM_BRT_MsgServerBack"),
        // rooms and received chat messages
        row<EIM_MUC_IJoinRoom>("EIM_MUC_IJoinRoom"),
        row<EIM_MUC_AddUserToRoom_UserInfo>("EIM_MUC_AddUserToRoom_UserInfo"),
        row<EIM_MUC_AddUserToRoom>("EIM_MUC_AddUserToRoom", kFields, {},
                                   {{"UserInfoList", make<EIM_MUC_AddUserToRoom_UserInfo>()}}),
        row<EIM_MUC_QueryRoomResult>("EIM_MUC_QueryRoomResult"),
        row<EIM_MUC_RoomStatus>("EIM_MUC_RoomStatus"),
        row<EIM_MUC_QueryRoomListResult>("EIM_MUC_QueryRoomListResult", kFields, {}, {{"roomList", make<EIM_MUC_RoomStatus>()}}),
        row<EIM_MUC_GetChatHistory>("EIM_MUC_GetChatHistory"),
        row<EIM_MUC_RoomMember>("EIM_MUC_RoomMember"),
        row<EIM_MUC_RoomMemberList>("EIM_MUC_RoomMemberList", kFields, {}, {{"memberList", make<EIM_MUC_RoomMember>()}}),
        row<EIM_SUC_Message>("EIM_SUC_Message", kFields, {"sucmsg", "location"},
                             {{"sucmsg", make<CEIMSUCMsg>()}, {"location", make<CEIMUserLocation>()}}),
        row<EIM_MUC_Message>("EIM_MUC_Message", kFields, {"mucmsg", "location"},
                             {{"mucmsg", make<CEIMMUCMsg>()}, {"location", make<CEIMUserLocation>()}}),
        // message store and offline messages
        row<EIM_Msg_TypeCountInfo>("EIM_Msg_TypeCountInfo"),
        row<EIM_Offline_Head>("EIM_Offline_Head"),
        row<EIM_Offline_HeadList>("EIM_Offline_HeadList", kFields, {}, {{"HeadInfoList", make<EIM_Offline_Head>()}}),
        // room events
        row<EIM_MUC_MeAddedToRoomInfo>("EIM_MUC_MeAddedToRoomInfo"),
        row<EIM_MUC_OtherUserStatus>("EIM_MUC_OtherUserStatus"),
        row<EIM_MUC_RoomDestroyed>("EIM_MUC_RoomDestroyed"),
        // service and system messages
        row<EIM_CMNMsg_SysSendInfo>("EIM_CMNMsg_SysSendInfo"),
        row<EIM_ResetInfo>("EIM_ResetInfo"),
        row<EIM_StopServiceInfo>("EIM_StopServiceInfo"),
        row<EIM_SysMsg_Info>("EIM_SysMsg_Info"),
        row<EIM_SysMsg>("EIM_SysMsg", kFields, {}, {{"MsgInfoList", make<EIM_SysMsg_Info>()}}),
        row<EIM_SysMsg_ServiceUpgrade>("EIM_SysMsg_ServiceUpgrade"),
        row<EIM_SysMsg_ServiceHalt>("EIM_SysMsg_ServiceHalt"),
        // user-defined groups
        row<EIM_Udef_ListVersion>("EIM_Udef_ListVersion"),
        row<EIM_Udef_User>("EIM_Udef_User"),
        row<EIM_Udef_Group>("EIM_Udef_Group", kFields, {}, {{"UserList", make<EIM_Udef_User>()}}),
        row<EIM_Udef_GroupListResult>("EIM_Udef_GroupListResult", kFields, {}, {{"GroupList", make<EIM_Udef_Group>()}}),
        row<EIM_Udef_GroupUserResult>("EIM_Udef_GroupUserResult", kFields, {}, {{"GroupList", make<EIM_Udef_Group>()}}),
        row<Udef_UserArg>("Udef_UserArg", kFresh),
        // file transfer
        row<EIM_FT_FileInfo>("EIM_FT_FileInfo"),
        row<EIM_FT_SendFile>("EIM_FT_SendFile", kFields, {"ToInfo"}),
        row<EIM_FT_HttpSend_Result>("EIM_FT_HttpSend_Result"),
        row<EIM_FT_TcpSend_Result>("EIM_FT_TcpSend_Result"),
        row<EIM_FT_HttpUpLoad_Result>("EIM_FT_HttpUpLoad_Result", kFields, {"httpSendResult", "tcpSendResult"}),
        row<EIM_FT_SendFileActive_Result>("EIM_FT_SendFileActive_Result"),
        row<EIM_ReSendFileArg>("EIM_ReSendFileArg"),
        row<EIM_FT_HttpRecv_Result>("EIM_FT_HttpRecv_Result", kFresh),
        row<EIM_FT_TcpRecv_Result>("EIM_FT_TcpRecv_Result", kFresh),
        row<EIM_FT_RequestRecv_Result>("EIM_FT_RequestRecv_Result", kFresh),
        row<EIM_FileInfo>("EIM_FileInfo", kFresh),
        row<EIM_FT_NewRecvFileInfo>("EIM_FT_NewRecvFileInfo", kFresh),
        row<EIM_FT_RecvStatusInfo>("EIM_FT_RecvStatusInfo", kFresh),
        row<WapChanImg_DownInfo>("WapChanImg_DownInfo"),
        // groups and group events
        row<EIM_Group_Info>("EIM_Group_Info", kFresh),
        row<EIM_Group_List_Info>("EIM_Group_List_Info", kFresh, {}, {{"groupList", make<EIM_Group_Info>()}}),
        row<EIM_Group_PushStatus>("EIM_Group_PushStatus", kFresh),
        row<EIM_TAVOR_EVENT>("EIM_TAVOR_EVENT", kFresh),
        row<EIM_Group_UpdateInfo>("EIM_Group_UpdateInfo", kFresh),
        row<EIM_Group_UpdateService>("EIM_Group_UpdateService", kFresh, {}, {}, {"serviceUpdateInfo"}),
        row<EIM_Group_ResourseInfo>("EIM_Group_ResourseInfo", kFresh),
        row<EIM_Group_NewMessageInfo>("EIM_Group_NewMessageInfo", kFresh),
        row<EIM_Group_InviteInfo>("EIM_Group_InviteInfo", kFresh),
        row<EIM_Group_RejectInviteInfo>("EIM_Group_RejectInviteInfo", kFresh),
        row<EIM_Group_UpdateUserInfo>("EIM_Group_UpdateUserInfo", kFresh, {},
                                      {{"memberUpdateInfoList", make<EIM_Group_UpdateUserInfo_MemberInfo>()}}),
        row<EIM_Group_UpdateUserInfo_MemberInfo>("EIM_Group_UpdateUserInfo_MemberInfo", kFresh),
        row<EIM_Group_AssignInfo>("EIM_Group_AssignInfo", kFresh),
        row<EIM_Group_DestroyInfo>("EIM_Group_DestroyInfo", kFresh),
        row<EIM_Group_OfflineMsg>("EIM_Group_OfflineMsg", kFresh),
        row<EIM_Group_ListFileAction>("EIM_Group_ListFileAction", kFresh),
        row<EIM_Group_NewMsgFile>("EIM_Group_NewMsgFile", kFresh),
    };
    return rows;
}

// Collects the fields into a vector so that callers can use an ordinary loop. Inside the callback
// a continue or a fatal assertion would leave only the lambda and not the caller's loop or
// function.
std::vector<ns::FieldInfo> fieldsOf(const ns::Object& object)
{
    std::vector<ns::FieldInfo> out;
    object.enumerateFields([&](const ns::FieldInfo& f) { out.push_back(f); });
    return out;
}

// Compares the text and not the pointers, since equal literals from different places need not
// share one address.
bool contains(const std::vector<const char*>& keys, const char* key)
{
    for (const char* k : keys)
        if (std::strcmp(k, key) == 0) return true;
    return false;
}

// Returns a pointer into the row's own vector, valid as long as the row is, or null when the row
// has no fill for this field.
const Fill* fillFor(const Row& row, const char* key)
{
    for (const Fill& f : row.fills)
        if (std::strcmp(f.key, key) == 0) return &f;
    return nullptr;
}

// Gives every field a value different from its default: strings, numbers and dates directly,
// sub-records by filling their fields in turn, empty object fields and lists from the row's
// fills. Nested objects are filled two levels deep.
void populate(ns::Object& object, const Row* row, int depth = 0)
{
    // Counts all fields, not just the numeric ones, so number fields of one record get different
    // values. A copy that swaps two integer fields is then noticed.
    int n = 0;
    for (const ns::FieldInfo& f : fieldsOf(object)) {
        ++n;
        // The type of the present value chooses the branch, so this works on a new record, whose
        // empty lists, null objects and null dates are still recognisable.
        const ns::Value v = f.get(object);
        // Nested records come in without a row and so get no fills: their empty lists stay empty,
        // and their null fields are only offered a date.
        const Fill* fill = row ? fillFor(*row, f.name) : nullptr;
        switch (v.type()) {
        // The value carries the field's own name, so a text copied into the wrong field shows up
        // as a difference.
        case ns::Value::Type::String: f.set(object, ns::Value(std::string("v-") + f.name)); break;
        case ns::Value::Type::Bool: f.set(object, ns::Value(!v.boolValue())); break;
        // The counter was already raised, so an integer in the first field becomes 8 and one in
        // the third becomes 10. Neither 0 nor the default -1 can come out of this sum.
        case ns::Value::Type::Integer: f.set(object, ns::Value(7 + n)); break;
        case ns::Value::Type::Double: f.set(object, ns::Value(2.5 + n)); break;
        case ns::Value::Type::Object:
            // The sub-record is changed through the pointer that the field handed out and is not
            // set again. The row's record is depth 0, so records at depth 1 and 2 are filled and
            // objects below those are left as they are.
            if (depth < 2) populate(*v.object(), nullptr, depth + 1);
            break;
        case ns::Value::Type::Array:
            if (fill) {
                ns::Array elements;
                // Two elements, each a separate object, so that a copy which drops or repeats one
                // has the wrong size and the sharing check has more than one pair to compare.
                for (int i = 0; i < 2; ++i) {
                    ObjectPtr e = fill->make();
                    populate(*e, nullptr, depth + 1);
                    elements.push_back(ns::Value(e));
                }
                // A list that refuses the elements is reported here by field name, which points to
                // a wrong element class in the row.
                EXPECT_TRUE(f.set(object, ns::Value(std::move(elements)))) << f.name;
            }
            break;
        case ns::Value::Type::Null:
            // Null can mean an empty object field or a date without a value, and the value alone
            // doesn't tell which. A fill in the row settles it as an object.
            if (fill) {
                ObjectPtr e = fill->make();
                populate(*e, nullptr, depth + 1);
                EXPECT_TRUE(f.set(object, ns::Value(e))) << f.name;
            } else {
                // The result isn't checked, because a refusal is expected from an object field
                // that lacks a fill. The copy test then finds the field still null and asks for
                // the fill. A date in the fourth field becomes 1004.
                f.set(object, ns::Value(ns::Date(1000.0 + n)));  // dates; refused by objects
            }
            break;
        default: break;
        }
    }
}

// The two objects hold equal values in every field; objects and list elements are compared
// by content, level by level.
void expectSameContent(const ns::Object& expected, const ns::Object& actual, const std::string& path, int depth = 0)
{
    // Compares the runtime classes, not the declared base class. It must stop here on a mismatch,
    // because the loop reads both objects through the field list of the expected one. The fatal
    // assertion leaves only this call, so an outer comparison goes on with its next field.
    ASSERT_TRUE(typeid(expected) == typeid(actual)) << path;
    for (const ns::FieldInfo& f : fieldsOf(expected)) {
        // Grows with each level, so a failure deep inside reads like
        // "EIM_StopServiceInfo.resetInfo.eimaddr.tcp_port".
        const std::string at = path + "." + f.name;
        const ns::Value e = f.get(expected);
        const ns::Value a = f.get(actual);
        // Descends from depth 0 to 3, one level further than populate() writes. Objects and lists
        // met at depth 3 are not compared, which also ends the recursion.
        if (e.isObject() && depth < 3) {
            // Checked before the call below dereferences the object of the copy.
            ASSERT_TRUE(a.isObject()) << at;
            expectSameContent(*e.object(), *a.object(), at, depth + 1);
        } else if (e.isArray() && depth < 3) {
            ASSERT_TRUE(a.isArray()) << at;
            // Fatal because the loop indexes both lists by the size of the expected one.
            ASSERT_EQ(e.array().size(), a.array().size()) << at;
            for (std::size_t i = 0; i < e.array().size(); ++i) {
                // Two objects are compared by content, since a copied element is a different
                // object. If only one side is an object, the plain comparison reports the
                // difference.
                if (e.array()[i].isObject() && a.array()[i].isObject())
                    expectSameContent(*e.array()[i].object(), *a.array()[i].object(), at + "[]", depth + 1);
                else
                    EXPECT_EQ(e.array()[i], a.array()[i]) << at;
            }
        } else if (!e.isObject() && !e.isArray()) {
            // Null fields come here too, so an empty date or object on the expected side must be
            // null in the copy as well.
            EXPECT_EQ(e, a) << at << ": " << e.description() << " vs " << a.description();
        }
    }
}

// No object of the copy (a field or a list element) is an object of the source, except the
// fields the row shares.
void expectNoSharedObjects(const Row& row, const ns::Object& source, const ns::Object& copy)
{
    // Looks at the record's own fields and at the elements of its lists, but not inside the
    // sub-records.
    for (const ns::FieldInfo& f : fieldsOf(source)) {
        const ns::Value s = f.get(source);
        const ns::Value c = f.get(copy);
        if (s.isObject()) {
            // The shared list counts only for classes that copy their fields. A Fresh copy takes
            // nothing from the source, so there even a listed field would have to hold another
            // object.
            if (row.kind == kFields && contains(row.shared, f.name))
                EXPECT_EQ(s.object(), c.object()) << f.name << " is shared with the copy";
            else
                EXPECT_NE(s.object(), c.object()) << f.name << " must not be shared with the copy";
        }
        // Lists have no exemption: the shared names apply to object fields, while list elements
        // must be separate objects in both kinds of copy.
        if (s.isArray() && c.isArray()) {
            // Compares each element with all elements of the other list, four pairs for two filled
            // elements, so a shared element is found even at another position.
            for (const ns::Value& se : s.array())
                for (const ns::Value& ce : c.array())
                    if (se.isObject()) {
                        EXPECT_NE(se.object(), ce.object()) << f.name << ": list element shared";
                    }
        }
    }
}

// Runs each class twice, first with its defaults and then filled. The first pass covers the
// objects a record creates for itself, the second the values and objects put in later.
TEST(EIMRecordCopy, EveryRecordCopiesAsItsClassStates)
{
    for (const Row& row : recordRows()) {
        SCOPED_TRACE(row.name);
        const ObjectPtr source = row.make();
        // Ties the table text to the class, so a row copied with the wrong type is noticed before
        // its results are read.
        EXPECT_STREQ(source->className(), row.name);

        // A default record copies to an equal default record of the same class.
        ObjectPtr copy = source->copy();
        // Must hold before the copy is dereferenced below; a class whose copy() gives nothing
        // stops the test here.
        ASSERT_NE(copy, nullptr);
        // Both are pointers, so this asks for a separate object and not for different content.
        ASSERT_NE(copy, source);
        EXPECT_TRUE(typeid(*copy) == typeid(*source));
        // Holds for both kinds of copy, since carrying over defaults and starting again with
        // defaults give the same content.
        expectSameContent(*source, *copy, row.name);
        expectNoSharedObjects(row, *source, *copy);

        // A filled record: every field (but the opaque ones) now differs from its default.
        populate(*source, &row);
        // Made after the source was filled and left untouched. It serves as the default to differ
        // from and, for Fresh classes, as the content the copy must have.
        const ObjectPtr fresh = row.make();
        for (const ns::FieldInfo& f : fieldsOf(*source)) {
            if (contains(row.opaque, f.name)) continue;
            const ns::Value v = f.get(*source);
            // Guards the test itself: a field left null, empty or at its default would compare
            // equal even if copy() forgot it. A field newly added to a class therefore fails here
            // until populate() or the row can fill it.
            EXPECT_FALSE(v.isNull() || (v.isArray() && v.array().empty()) || v == f.get(*fresh))
                << f.name << " was not filled; the row needs a fill for it";
        }

        copy = source->copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(typeid(*copy) == typeid(*source));
        // The two kinds expect opposite results from the same filled source. A text field now
        // holding "v-" and its name must keep that text in a Fields copy and be empty again in a
        // Fresh one.
        if (row.kind == kFields)
            expectSameContent(*source, *copy, row.name);
        else
            expectSameContent(*fresh, *copy, row.name);  // the copy carries nothing over
        expectNoSharedObjects(row, *source, *copy);
    }
}

// A default value that later code branches on, or an object the record creates with itself.
struct Default {
    // Must match the name of a row, as the defaults test looks the class up by this text.
    const char* record;
    // A field name, or several joined by dots to reach into a sub-record, as in
    // "resetInfo.eimaddr.https_port".
    const char* keyPath;
    ns::Value value;  // a null value: an object must be there
};

// Every field of every record not named here starts empty: 0, false, empty text, no date,
// an empty list, no object.
const Default kNonZeroDefaults[] = {
    {"EIM_EIMServer_Address", "tcp_port", -1},
    {"EIM_EIMServer_Address", "http_port", -1},
    {"EIM_EIMServer_Address", "https_port", -1},
    {"EIM_SyncInfo", "OrgUpdateFlag", 255},
    {"EIM_MUC_IJoinRoom", "unReadCountLimit", 0xFFFFFFFFll},  // no history limit is sent
    {"EIM_un_UserList", "UserList", {}},
    {"EIM_un_UserList", "titleList", {}},
    {"EIM_un_UserList", "deptList", {}},
    {"EIM_ResetInfo", "eimaddr", {}},
    {"EIM_ResetInfo", "eimaddr.tcp_port", -1},
    {"EIM_StopServiceInfo", "resetInfo", {}},
    {"EIM_StopServiceInfo", "resetInfo.eimaddr.https_port", -1},
    {"EIM_FT_SendFile", "fileInfo", {}},
    {"EIM_FT_SendFile", "ToInfo", {}},
    {"EIM_FT_HttpUpLoad_Result", "httpSendResult", {}},
    {"EIM_FT_HttpUpLoad_Result", "tcpSendResult", {}},
    {"EIM_FT_RequestRecv_Result", "httpRecvResult", {}},
    {"EIM_FT_RequestRecv_Result", "tcpRecvResult", {}},
    {"EIM_FT_NewRecvFileInfo", "fileInfo", {}},
    {"EIM_FT_NewRecvFileInfo", "ToInfo", {}},
    {"EIM_FT_RecvStatusInfo", "fileInfo", {}},
    {"EIM_Group_List_Info", "resourseInfo", {}},
};

// Decides what counts as starting empty. An object is not empty even if all its fields are, so a
// record that creates a sub-record must be named in the table above.
bool isEmptyValue(const ns::Value& v)
{
    switch (v.type()) {
    case ns::Value::Type::Null: return true;
    case ns::Value::Type::Bool: return !v.boolValue();
    // Integers and doubles share one test, since a whole number other than 0 doesn't become 0 when
    // read as a double.
    case ns::Value::Type::Integer:
    case ns::Value::Type::Double: return v.doubleValue() == 0;
    case ns::Value::Type::String: return v.string().empty();
    case ns::Value::Type::Array: return v.array().empty();
    default: return false;
    }
}

// Works in two passes: the first finds defaults that the table doesn't name, the second checks
// that the named ones really hold. Together they notice a default that was added and one that was
// lost or changed.
TEST(EIMRecordDefaults, NewRecordsStartEmptyExceptWhereAValueIsGiven)
{
    for (const Row& row : recordRows()) {
        SCOPED_TRACE(row.name);
        const ObjectPtr record = row.make();
        for (const ns::FieldInfo& f : fieldsOf(*record)) {
            const ns::Value v = f.get(*record);
            // Only entries without a dot can equal a field name here. A dotted entry such as
            // "eimaddr.tcp_port" excuses no field in this pass, which is why "eimaddr" has an
            // entry of its own.
            bool named = false;
            for (const Default& d : kNonZeroDefaults)
                named = named || (std::strcmp(d.record, row.name) == 0 && std::strcmp(d.keyPath, f.name) == 0);
            // Named fields are left to the second pass, where their exact value is known.
            if (!named) {
                EXPECT_TRUE(isEmptyValue(v)) << f.name << " starts as " << v.description();
            }
        }
    }
    for (const Default& d : kNonZeroDefaults) {
        SCOPED_TRACE(std::string(d.record) + "." + d.keyPath);
        ObjectPtr record;
        // Searches the whole table by name and makes a new record for the match, so changes to one
        // entry's record can't reach the next.
        for (const Row& row : recordRows())
            if (std::strcmp(row.name, d.record) == 0) record = row.make();
        // Still null if no row has this name, which shows a misspelt entry in the table of
        // defaults before the record is used.
        ASSERT_NE(record, nullptr);
        // Follows the dots through the sub-records. For EIM_ResetInfo, "eimaddr.tcp_port" enters
        // the address the record created with itself and must give -1.
        const ns::Value v = record->valueForKeyPath(d.keyPath);
        // An entry written with {} holds a null value and asks only that an object is there. What
        // is inside it is checked only where a dotted entry names it.
        if (d.value.isNull())
            EXPECT_TRUE(v.isObject());
        else
            EXPECT_EQ(v, d.value) << v.description();
    }
}

}  // namespace
