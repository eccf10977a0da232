// Copies that reach more than one level deep, records whose copy drops what they hold, and the
// login record's text that must never show a secret.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"

namespace {

// Brings what copy() returns back to the record's own type, so that a copy of another type shows
// up as a failed cast. The check is an EXPECT because a gtest ASSERT can't stand in a function
// that returns a value. After a failure the caller therefore still receives null.
template <class T>
std::shared_ptr<T> copyOf(const T& record)
{
    auto copy = std::dynamic_pointer_cast<T>(record.copy());
    EXPECT_NE(copy, nullptr);
    return copy;
}

// Builds a group with one new user object for each uid, in the order given. Users and groups are
// separate objects, so a test can tell whether a copy shares them with its source.
std::shared_ptr<EIM_Udef_Group> group(const std::string& id, std::initializer_list<const char*> members)
{
    auto g = std::make_shared<EIM_Udef_Group>();
    g->setID(id);
    EIM_Udef_Group::Users users;
    for (const char* uid : members) {
        auto u = std::make_shared<EIM_Udef_User>();
        u->setUID(uid);
        users.push_back(u);
    }
    // The count is read before the list is moved on the next line. In the other order it would
    // come from a moved-from vector.
    g->setUserCount(static_cast<std::int32_t>(users.size()));
    g->setUserList(std::move(users));
    return g;
}

TEST(EIMRecordDeepCopy, GroupResultCopiesGroupsAndTheirMembers)
{
    EIM_Udef_GroupUserResult source;
    source.setVersion("v9");
    // Two groups of different sizes, 2 and 1, so that groups mixed up by the copy would be
    // noticed.
    source.setGroupList({group("g1", {"u1", "u2"}), group("g2", {"u3"})});

    auto copy = copyOf(source);
    // The sizes are asserted first because the following lines index into both lists.
    ASSERT_EQ(copy->GroupList().size(), 2u);
    ASSERT_EQ(copy->GroupList()[0]->UserList().size(), 2u);
    EXPECT_EQ(copy->GroupList()[0]->UserList()[1]->UID(), "u2");
    EXPECT_EQ(copy->GroupList()[1]->UserCount(), 1);

    // A change to a member of the copy stays in the copy.
    copy->GroupList()[0]->UserList()[0]->setName("changed");
    // The line before changes a shared-level member, while this one replaces a whole list.
    // Together they show that neither the users nor the groups belong to both records.
    copy->GroupList()[1]->setUserList({});
    EXPECT_EQ(source.GroupList()[0]->UserList()[0]->Name(), "");
    EXPECT_EQ(source.GroupList()[1]->UserList().size(), 1u);
}

TEST(EIMRecordDeepCopy, StopServiceCopyHoldsItsOwnResetInfoAndAddresses)
{
    EIM_StopServiceInfo source;
    source.setStopFlag(kStopReset);
    // The reset info and its address are written through without being set first, so a new record
    // must already own both.
    source.resetInfo()->setwait_login(30);
    source.resetInfo()->eimaddr()->settcp_host("im2.example");
    source.resetInfo()->eimaddr()->settcp_port(5222);

    auto copy = copyOf(source);
    EXPECT_EQ(copy->StopFlag(), kStopReset);
    // Different pointers are required before the values are compared. If the copy shared these
    // objects, every value below would match without anything having been copied.
    ASSERT_NE(copy->resetInfo(), source.resetInfo());
    ASSERT_NE(copy->resetInfo()->eimaddr(), source.resetInfo()->eimaddr());
    EXPECT_EQ(copy->resetInfo()->wait_login(), 30);
    EXPECT_EQ(copy->resetInfo()->eimaddr()->tcp_host(), "im2.example");
    EXPECT_EQ(copy->resetInfo()->eimaddr()->tcp_port(), 5222);
    EXPECT_EQ(copy->resetInfo()->eimaddr()->http_port(), -1) << "a port not given stays -1";
}

TEST(EIMRecordFreshCopy, PartnerDirectoryCopyHasThreeNewEmptyLists)
{
    EIM_un_UserList source;
    source.setunCompanyID("c7");
    auto user = std::make_shared<EIM_un_User>();
    user->setUID("u1");
    // Each insertion is asserted, since empty lists in the copy prove something only when the
    // lists of the source are known to hold an entry.
    ASSERT_EQ(source.UserList()->appendaKey(user, "u1"), CEIMList::kAdded);
    ASSERT_EQ(source.titleList()->appendaKey(std::make_shared<EIM_un_Title>(), "t1"), CEIMList::kAdded);
    ASSERT_EQ(source.deptList()->appendaKey(std::make_shared<EIM_un_Dept>(), ""), CEIMList::kAdded);

    auto copy = copyOf(source);
    EXPECT_EQ(copy->unCompanyID(), "");
    for (const auto& list : {copy->UserList(), copy->titleList(), copy->deptList()}) {
        // A dropped list must still be a usable, empty list. The null check comes first because
        // count() is called through the pointer.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 0);
    }
    EXPECT_NE(copy->UserList(), source.UserList());
    EXPECT_EQ(source.UserList()->count(), 1) << "the source keeps its users";
}

TEST(EIMRecordFreshCopy, GroupServiceResetCopyHasAnEmptyMap)
{
    EIM_Group_UpdateService source;
    source.setmid("m1");
    // One entry is enough to tell a new empty map from a copied one, and the last check confirms
    // that copying did not take it out of the source.
    source.setserviceUpdateInfo({{"gs2.example:8080", "g1"}});

    auto copy = copyOf(source);
    EXPECT_TRUE(copy->serviceUpdateInfo().empty());
    EXPECT_EQ(copy->mid(), "") << "the event base has no copy of its own either";
    EXPECT_EQ(source.serviceUpdateInfo().size(), 1u);
}

TEST(CEIMLoginInfoText, DescriptionNeverShowsASecret)
{
    const std::string password = "Pa55-w0rd!";
    const std::string hash = "5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8";
    const std::string lockCode = "e10adc3949ba59abbe56e057f20f883e";

    CEIMLoginInfo info;
    info.setLoginName("zhang.san");
    info.setPswd(password);
    info.setPswd_Hash(hash);
    info.setsecurityCode(lockCode);
    info.setTcp_ServerHost("im.example");
    info.setTcp_ServerPort(5222);

    // Also the engine's copy: it carries the password for a plain-password login, and its
    // text must hide it just the same.
    auto copy = copyOf(info);
    // Shows that the copy really holds the password, so its absence from the text below is due to
    // hiding and not to a dropped field.
    ASSERT_EQ(copy->Pswd(), password);

    for (const CEIMLoginInfo* record : {&info, copy.get()}) {
        const std::string text = record->description();
        SCOPED_TRACE(text);
        // The login name and port must be visible. Otherwise a description with no content at all
        // would pass the secret checks.
        EXPECT_NE(text.find("zhang.san"), std::string::npos);
        EXPECT_NE(text.find("5222"), std::string::npos);
        // Besides the whole values, the first 12 characters of the hash and the first 6 of the
        // password are searched for, so a shortened secret counts as shown too.
        for (const std::string& secret : {password, hash, lockCode, hash.substr(0, 12), password.substr(0, 6)})
            EXPECT_EQ(text.find(secret), std::string::npos) << "shows " << secret;
        EXPECT_NE(text.find("Pswd=(hidden)"), std::string::npos);
    }

    CEIMLoginInfo empty;
    // A password that was never set reads differently from a hidden one, so a log reader can tell
    // the two apart without seeing a value.
    EXPECT_NE(empty.description().find("Pswd=(null)"), std::string::npos) << empty.description();
}

}  // namespace
