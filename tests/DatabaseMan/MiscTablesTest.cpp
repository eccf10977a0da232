// Shortcuts, location fixes and the room administrator's JID.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMUserLocation.h"
#include "tests/support/TestSupport.h"

namespace {

// Adds nothing to the shared fixture. Its tests work through db_, read single values back by SQL
// with scalar(), and look at delegate_ for reported errors. The room administrator test stands
// outside the fixture because it calls a static function and needs no database.
class MiscTablesTest : public dbtest::UserDBFixture {};

TEST_F(MiscTablesTest, ShortcutsDeleteOneOrAll)
{
    for (int channel : {1, 2, 3}) {
        T_MU_ShortcutChannel s{channel, std::string("c1"), std::string("me@c"), channel * 10};
        ASSERT_TRUE(db_.MU_ShortcutChannel_ReplaceData(&s));
    }
    // Same channel and company as the first row, but another JID. Both deletes below are limited
    // to "me@c", so this row has to survive them and is the one counted at the end.
    T_MU_ShortcutChannel other{1, std::string("c1"), std::string("you@c"), 0};
    ASSERT_TRUE(db_.MU_ShortcutChannel_ReplaceData(&other));
    // The new order comes first, then the channel. Channel 3 keeps its order of 30, yet channel 2
    // with 99 is still read first, so the list is not in ascending fOrder.
    ASSERT_TRUE(db_.MU_ShortcutChannel_UpdateFOrderwithChannelIDwithJID(99, 2, std::string("me@c")));
    ASSERT_TRUE(db_.MU_ShortcutChannel_DeleteWithChannelIDwithJID(1, std::string("me@c")));
    std::vector<T_MU_ShortcutChannel> mine;
    ASSERT_TRUE(db_.MU_ShortcutChannel_QueryDatawithJID(&mine, std::string("me@c")));
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].channelID, 2);
    EXPECT_EQ(mine[0].fOrder, 99);
    // Channel -1 stands for every channel of the given JID, not for every row of the table.
    ASSERT_TRUE(db_.MU_ShortcutChannel_DeleteWithChannelIDwithJID(-1, std::string("me@c")));
    mine.clear();
    ASSERT_TRUE(db_.MU_ShortcutChannel_QueryDatawithJID(&mine, std::string("me@c")));
    EXPECT_TRUE(mine.empty());
    EXPECT_EQ(scalar("select count(*) from MU_ShortcutChannel"), "1");
    // A missing JID makes the read fail, which keeps it apart from a JID that has no shortcuts:
    // that read succeeds with an empty list.
    EXPECT_FALSE(db_.MU_ShortcutChannel_QueryDatawithJID(&mine, std::nullopt));
}

TEST_F(MiscTablesTest, LocationFixFollowsItsMessage)
{
    CEIMUserLocation fix;
    fix.setlocationType(1);
    fix.setlongitude(116.4);
    fix.setlatitude(39.9);
    fix.settimestamp(ns::Date(1000));
    fix.setcity("Beijing");
    fix.setlocationProvider(std::string("gps"));
    ASSERT_TRUE(db_.MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        &fix, std::string("u"), std::string("c"), 1, std::string("42")));
    // Without a user ID the insert is refused by its return value alone; the delegate has still
    // seen no error at the end of the test.
    EXPECT_FALSE(db_.MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        &fix, std::nullopt, std::string("c"), 1, std::string("42")));
    struct Case {
        std::int32_t type;
        const char* id;
        bool found;
    };
    // Type and record ID have to match together: {2, "42"} shares only the ID with the stored row
    // and {1, "43"} only the type.
    const Case before[] = {{1, "42", true}, {2, "42", false}, {1, "43", false}};
    for (const Case& c : before) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(db_.MU_UserLocation_QueryDatawithBusinessRecordID(c.type, std::string(c.id)) != nullptr, c.found);
    }
    // The new ID is passed before the old one. The row is moved, not copied, so "42" finds nothing
    // afterwards and "43" returns the same coordinates, time and city.
    EXPECT_TRUE(db_.MU_UserLocation_UpdateBusinessRecordIDwithOldBusinessRecordIDwithBusinessType(std::string("43"),
                                                                                                  std::string("42"), 1));
    EXPECT_EQ(db_.MU_UserLocation_QueryDatawithBusinessRecordID(1, std::string("42")), nullptr);
    auto moved = db_.MU_UserLocation_QueryDatawithBusinessRecordID(1, std::string("43"));
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(moved->longitude(), 116.4);
    EXPECT_EQ(moved->timestamp(), ns::Date(1000));
    EXPECT_EQ(moved->city(), "Beijing");
    EXPECT_EQ(moved->locationProvider(), "gps");
    EXPECT_TRUE(db_.MU_UserLocation_ClearData());
    EXPECT_EQ(scalar("select count(*) from MU_UserLocation"), "0");
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST(RoomAdminJIDTest, FromRoomID)
{
    struct Case {
        std::optional<std::string> room;
        std::optional<std::string> admin;
    };
    const Case cases[] = {
        {"meeting_1001@conference.2002", "1001@2002"},
        {"a_b_1001@svc.2002", "1001@2002"},
        {"nounderscore@svc.2002", std::nullopt},
        {"room_1001@nodot", std::nullopt},
        {"room_1001.2002", std::nullopt},
        {"x@svc.2002_late", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room.value_or("(none)"));
        EXPECT_EQ(CMobileDB::extractAdminJIDFromRoomID(c.room), c.admin);
    }
}

}  // namespace
