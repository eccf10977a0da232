/*
 * Checks the MGTPub database class against real files: upgrades from stored versions, login
 * history, shortcuts, cards and access with the key. The fixture gives each test its own copy of a
 * prebuilt template in a temporary folder, so rows written by one test cannot reach another. Tests
 * write mostly through the class's own methods and read back either through its getters or by raw
 * SQL inside inDatabase, the latter where the stored form differs from what a getter returns.
 * Tests that need another starting state open a separate file.
 */
#include "tests/support/DBTestSupport.h"
#include "tests/MgtService/MgtServiceTestSupport.h"

#include "MgtPubDB/MgtPubRecords.h"

using dbtest::kKey;

namespace {

// A fresh copy of the built template, opened with the key.
class MgtPubDBTest : public ::testing::Test {
protected:
    // copy_file throws if the target exists, so path_ has to be a new name in a new folder. The
    // fatal assertion keeps the test body from running on a database that did not open.
    void SetUp() override
    {
        std::filesystem::copy_file(mgttest::templatePath(), path_);
        db_ = std::make_shared<MgtPubDB>(path_, kKey);
        ASSERT_TRUE(db_->isOpen());
    }

    bool hasTable(const std::string& name)
    {
        bool found = false;
        db_->db()->inDatabase([&](DBConnection& conn) {
            DBResultSet rs = conn.executeQuery("select name from sqlite_master where type = 'table' and name = ?", {name});
            found = rs.next();
        });
        return found;
    }

    // Reads the raw column, because the user object only shows 0 or 1 for it. A missing row gives
    // -1, which cannot be mistaken for the 3 or 1 the test expects.
    std::int64_t storedOption(const std::string& loginName)
    {
        std::int64_t value = -1;
        db_->db()->inDatabase([&](DBConnection& conn) {
            DBResultSet rs = conn.executeQuery("select OptionValue from MGT_LoginInfo where loginName = ?", {loginName});
            if (rs.next()) value = rs.longForColumnIndex(0);
        });
        return value;
    }

    // Every text field is derived from the name, so a row mixed up with another shows at once: "A"
    // gets the password "hash-A" and the JID "A@corp".
    static std::shared_ptr<KMOMgtPubUser> user(const std::string& name, bool autoLogin = false)
    {
        auto u = std::make_shared<KMOMgtPubUser>();
        u->setloginName(name);
        u->setpassword("hash-" + name);
        u->setjid(name + "@corp");
        u->setautoLogin(autoLogin ? 1 : 0);
        return u;
    }

    // Keeps the order in which loginInfo returns the rows. A row without a name becomes "?" and is
    // not skipped, so it still upsets a comparison.
    std::vector<std::string> historyNames()
    {
        std::vector<std::string> names;
        for (const auto& u : db_->loginInfo()) names.push_back(u->loginName().value_or("?"));
        return names;
    }

    // The order of these members matters: path_ is built from dir_, so dir_ has to come first.
    // Destruction runs the other way, so db_ is released before the folder object goes.
    kvtest::TempDir dir_;
    std::filesystem::path path_ = dir_ / "MGTPub.db";
    std::shared_ptr<MgtPubDB> db_;
};

}  // namespace

// From each stored version: the version reached and whether the permission table was made.
TEST_F(MgtPubDBTest, UpgradeRunsTheStepsFromTheStoredVersionOn)
{
    struct Case {
        // nullopt inserts no configuration row at all, while an empty string inserts a row whose
        // value is empty. The two are separate starting states.
        std::optional<std::string> stored;
        std::string version;
        bool permTable;
    };
    const Case cases[] = {
        {std::nullopt, "2.1.1", true},  // the template: A, B, C, D
        {"", "2.1.1", true},            // an empty row counts as 1.0.0
        {"2.0.0", "2.1.1", true},       // C, D
        {"2.1.0", "2.1.1", false},      // D only: the table step is not repeated
        {"2.1.1", "2.1.1", false},      // untouched
        {"3.0.0", "3.0.0", false},      // unknown: untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<no row>"));
        // A folder for each case, since a permission table made by one case would otherwise still
        // be there for the next.
        kvtest::TempDir dir;
        std::filesystem::copy_file(mgttest::templatePath(), dir / "m.db");
        MgtPubDB db(dir / "m.db", kKey);
        if (c.stored) {
            // The row with ID 1 holds the version: it is where the upgrade starts and what
            // dbVersion reports, as the untouched "3.0.0" case shows.
            auto row = std::make_shared<MgtPubConfigure>();
            row->setconfigureID(1);
            row->setvalue(c.stored);
            ASSERT_TRUE(db.configureInsert(row));
        }
        db.updateDBWithVersion("2.1.1");
        EXPECT_EQ(db.dbVersion(), c.version);
        // This read gives nullopt whether the table is absent or merely empty, so it cannot tell
        // the two apart. The insert below can, as it succeeds only where the table was made.
        EXPECT_EQ(db.permValueWithPermIDwithJID(1, "a@b"), std::nullopt);
        const bool permWrites = db.permInsertWithPermIDwithValuewithJID(1, "1", "a@b");
        EXPECT_EQ(permWrites, c.permTable);
    }
}

TEST_F(MgtPubDBTest, AFileWithoutTheTemplateGetsOnlyThePermissionTable)
{
    // No template is copied to this path, so the database starts without tables. Reading the
    // history then gives an empty list, while writing to it reports failure.
    MgtPubDB bare(dir_ / "bare.db", kKey);
    bare.updateDBWithVersion("2.1.1");
    EXPECT_EQ(bare.dbVersion(), "1.0.0");  // no configuration table to hold it
    EXPECT_TRUE(bare.permInsertWithPermIDwithValuewithJID(1, "1", "a@b"));
    EXPECT_FALSE(bare.loginInfoReplacewithMgtTime(user("a"), ns::Date::now()));
    EXPECT_TRUE(bare.loginInfo().empty());
}

TEST_F(MgtPubDBTest, HistoryListsTheMostRecentlyWrittenFirstAndKeepsAClearedRow)
{
    // One date serves all three writes, so the time cannot decide the order. Writing A, B, A must
    // give A, B: the second write of A moves it to the front without adding a row.
    const ns::Date when = KArith::localCurrentData();
    for (const char* name : {"A", "B", "A"}) ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user(name), when));
    EXPECT_EQ(historyNames(), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(db_->loginInfoDelPasswdWithLoginName("A"));
    EXPECT_EQ(historyNames(), (std::vector<std::string>{"A", "B"}));
    // The cleared password is an empty string and not a missing value.
    EXPECT_EQ(db_->loginInfo()[0]->password(), "");
    EXPECT_FALSE(db_->loginInfoReplacewithMgtTime(user("C"), std::nullopt));  // no date, no row
    EXPECT_FALSE(db_->loginInfoReplacewithMgtTime(nullptr, when));
    ASSERT_TRUE(db_->loginInfoDelWithLoginName("B"));
    EXPECT_EQ(historyNames(), (std::vector<std::string>{"A"}));
}

TEST_F(MgtPubDBTest, LastTimeIsStoredInGmtAndReadBackShifted)
{
    // With a zone equal to GMT a forgotten shift would go unnoticed. At the instant used here New
    // York is five hours behind, so the local date and the stored one differ by 18000 seconds.
    kvtest::ScopedTimeZone zone("America/New_York");
    const ns::Date local = KArith::UTCToLocalData(ns::Date(1700000000));
    ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user("A"), local));
    double stored = 0;
    db_->db()->inDatabase([&](DBConnection& conn) {
        DBResultSet rs = conn.executeQuery("select lastTime from MGT_LoginInfo");
        if (rs.next()) stored = rs.doubleForColumnIndex(0);
    });
    EXPECT_DOUBLE_EQ(stored, 1700000000);
    const auto info = db_->loginInfoWithLoginName("A");
    ASSERT_NE(info, nullptr);
    // The getter returns the shifted date that was passed in, not the number found in the column,
    // so a caller must not convert it a second time.
    EXPECT_EQ(info->mgtTime(), local);
    EXPECT_EQ(info->user()->jid(), "A@corp");
    EXPECT_EQ(db_->loginInfoWithLoginName("nobody"), nullptr);
}

TEST_F(MgtPubDBTest, AutoLoginIsStoredAsThreeAndReadFromItsSecondBit)
{
    ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user("A", true), ns::Date::now()));
    ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user("B", false), ns::Date::now()));
    EXPECT_EQ(storedOption("A"), 3);
    EXPECT_EQ(storedOption("B"), 1);
    // The second bit has the value 2: it is set in 3 and in 2 but not in 1. The inserts above
    // store 3 and 1, so 2 is written by raw SQL, and it tells a test of the bit from a comparison
    // with 3.
    for (const auto& [stored, autoLogin] : {std::pair{3, 1}, std::pair{2, 1}, std::pair{1, 0}}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(db_->executeUpdate("test", "update MGT_LoginInfo set OptionValue = ? where loginName = 'A'", {stored}));
        EXPECT_EQ(db_->loginInfoWithLoginName("A")->user()->autoLogin(), autoLogin);
    }
}

TEST_F(MgtPubDBTest, MigrationRewritesMatchingRowsInTheirOrderAndAddsNone)
{
    // All three rows start at the date 1000, so a later time at the end proves that the migration
    // stamped the row.
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user(name), ns::Date(1000)));
    // Builds one entry in the shape the migration reads: the name at the top, the password and the
    // auto-login flag nested under "infos".
    const auto entry = [](const char* name, const char* pswd, bool autoLogin) {
        ns::Dictionary infos;
        infos.set("pswd", pswd);
        infos.set("autoLogin", autoLogin);
        ns::Dictionary d;
        d.set("name", name);
        d.set("infos", std::move(infos));
        return ns::Value(std::move(d));
    };
    // The history stands at C, B, A before this call. Following the order of the list, B then A,
    // would leave A on top; rewriting the older A first leaves B on top. Z matches no row and must
    // not create one.
    db_->dataMigration_1_0_0__2_0_0_WithInfo({entry("B", "old-b", true), entry("A", "old-a", false), entry("Z", "z", true)});
    // A and B were rewritten oldest first, so they keep their order, now above C.
    EXPECT_EQ(historyNames(), (std::vector<std::string>{"B", "A", "C"}));
    const auto rows = db_->loginInfo();
    EXPECT_EQ(rows[0]->password(), "old-b");
    EXPECT_EQ(rows[0]->autoLogin(), 1);
    EXPECT_EQ(rows[1]->password(), "old-a");
    EXPECT_EQ(rows[1]->autoLogin(), 0);
    EXPECT_EQ(rows[2]->password(), "hash-C");
    EXPECT_GT(db_->loginInfoWithLoginName("A")->mgtTime()->timeIntervalSince1970(), 1000);
}

TEST_F(MgtPubDBTest, ShortcutsNeedAJidWithExactlyOneAtAndACompany)
{
    const auto shortcut = [](int id, const char* jid, int order) {
        auto s = std::make_shared<MgtPubShortcutChannel>();
        s->setchannelID(id);
        s->setJID(jid);
        s->setfOrder(order);
        return s;
    };
    EXPECT_TRUE(db_->shortcutChannelInsert(shortcut(7, "u@c", 2)));
    EXPECT_TRUE(db_->shortcutChannelInsert(shortcut(8, "u@c", 3)));
    // The three refusals in turn: no at sign, two at signs, and nothing after the at sign.
    EXPECT_FALSE(db_->shortcutChannelInsert(shortcut(9, "nobody", 1)));
    EXPECT_FALSE(db_->shortcutChannelInsert(shortcut(9, "u@c@x", 1)));
    EXPECT_FALSE(db_->shortcutChannelInsert(shortcut(9, "u@", 1)));
    EXPECT_EQ(db_->shortcutChannelForderWithChannelIDwithJID(7, "u@c"), 2);
    // An unknown channel gives 0 and a missing JID gives -1, so 0 alone does not prove that a row
    // exists.
    EXPECT_EQ(db_->shortcutChannelForderWithChannelIDwithJID(9, "u@c"), 0);
    EXPECT_EQ(db_->shortcutChannelForderWithChannelIDwithJID(7, std::nullopt), -1);
    // The new order comes first and the channel ID second; swapping them still compiles.
    ASSERT_TRUE(db_->shortcutChannelUpdateOrderwithChannelIDwithJID(5, 7, "u@c"));
    std::vector<std::shared_ptr<MgtPubShortcutChannel>> rows;
    db_->shortcutChannelQueryDatawithJID(&rows, "u@c");
    ASSERT_EQ(rows.size(), 2u);
    // A channel ID of -1 stands for every channel of the JID: 7 and 8 are both gone afterwards.
    ASSERT_TRUE(db_->shortcutChannelDeleteWithChannelIDwithJID(-1, "u@c"));
    std::vector<std::shared_ptr<MgtPubShortcutChannel>> untouched{nullptr};
    db_->shortcutChannelQueryDatawithJID(&untouched, "u@c");
    EXPECT_EQ(untouched.size(), 1u);  // no rows: the list is left as it was
}

TEST_F(MgtPubDBTest, ACardWritesItsPartsEvenWhenItsRowExists)
{
    auto card = std::make_shared<KMOMgtPubvCard>();
    card->setjid("u@c");
    card->setver("v1");
    auto dept = std::make_shared<KOMMgtPubvCard_Dept>();
    // IDs and names are parallel lists matched by position: d1 is "Top" and d2 is "Sub".
    dept->setdids(std::vector<ns::Value>{"d1", "d2"});
    dept->setnames(std::vector<ns::Value>{"Top", "Sub"});
    card->setdept(dept);
    db_->vCardInsert(card);
    EXPECT_EQ(db_->vCardVersionWithJID("u@c"), "v1");
    // The version and a department name both change before the second insert, so the fate of the
    // card row and that of its departments can be told apart.
    card->setver("v2");
    dept->setnames(std::vector<ns::Value>{"Top", "Renamed"});
    db_->vCardInsert(card);  // the card row stays (plain insert), the departments are replaced
    EXPECT_EQ(db_->vCardVersionWithJID("u@c"), "v1");
    std::vector<std::pair<std::string, std::string>> depts;
    db_->db()->inDatabase([&](DBConnection& conn) {
        // ifnull turns a missing parent into the text NULL, so the optional can be dereferenced
        // and the case stays distinct from the stored -1.
        DBResultSet rs = conn.executeQuery("select name, ifnull(parentDeptID, 'NULL') from MGT_Dept order by deptID");
        while (rs.next()) depts.emplace_back(*rs.stringForColumnIndex(0), *rs.stringForColumnIndex(1));
    });
    EXPECT_EQ(depts, (std::vector<std::pair<std::string, std::string>>{{"Top", "NULL"}, {"Renamed", "-1"}}));
    EXPECT_TRUE(db_->vCardDelWithJID("u@c"));
    EXPECT_EQ(db_->vCardVersionWithJID("u@c"), std::nullopt);
}

TEST_F(MgtPubDBTest, TheSqlcipherShellReadsTheRowsWithTheKeyOnly)
{
    ASSERT_TRUE(db_->loginInfoReplacewithMgtTime(user("A"), ns::Date::now()));
    auto row = std::make_shared<MgtPubConfigure>();
    row->setconfigureID(5);
    row->setvalue("http://files/");
    ASSERT_TRUE(db_->configureInsert(row));
    // Lets go of the fixture's database before the shell opens the file, so the rows are read from
    // disk by a separate process.
    db_.reset();
    const auto [rc, out] = dbtest::shell(path_, "PRAGMA key = '" + kKey +
                                                    "'; select loginName, pswd from MGT_LoginInfo; "
                                                    "select cfgValue from MGT_Configure where cfgID = 5;");
    EXPECT_EQ(rc, 0);
    // The shell separates columns with a bar by default, hence "A|hash-A" for the name and
    // password.
    EXPECT_NE(out.find("A|hash-A"), std::string::npos) << out;
    EXPECT_NE(out.find("http://files/"), std::string::npos) << out;
    const auto [plainRc, plainOut] = dbtest::shell(path_, "select * from MGT_LoginInfo;");
    EXPECT_EQ(plainOut.find("hash-A"), std::string::npos);
}
