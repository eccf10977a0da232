#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"
#include "tests/KovaltService/serviceimpl/Module/WapChannel/TokenAnswer.h"
#include "tests/support/LogCapture.h"

using storetest::StoreTest;

namespace {

constexpr const char* kAlice = "alice@c1";
constexpr const char* kBob = "bob@c2";

// Stores an account with a one-department company, its organisation version and one recent
// row, so that opening it loads something visible.
void storeSmallAccount(CMobileDB& db, const std::string& jid)
{
    const std::string cid = jid.substr(jid.find('@') + 1);
    const std::string uid = jid.substr(0, jid.find('@'));
    ASSERT_TRUE(db.MU_Company_InitializeData(StoreTest::smallCompany(cid, {{"d1", ""}}, uid)));
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(kMsgTypeSUC);
    row->setMsgRecordID("peer-of-" + uid + "@" + cid);
    row->setStatus(kMsgStatusRead);
    row->setMsgStamp(ns::Date(100.0));
    ASSERT_GT(db.MU_RecentMsg_InsertData(row.get()), 0);
}

}  // namespace

TEST_F(StoreTest, ReadsRightAfterAResetSeeTheOldCompanyAndOneSecondLaterNothingWithTheDatabaseClosed)
{
    storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
    store_->loadDataFromDatabaseForiPadWithJID(kAlice);
    const auto company = store_->locCorp();
    ASSERT_TRUE(company);
    ASSERT_EQ(company->ObjID(), "c1");
    ASSERT_EQ(store_->messageList()->count(), 1);
    const auto channel = Channel::sharedChannel();
    channel->processPlatformMessagemid("103", "notice-of-alice");
    ASSERT_EQ(channel->msgBox()->unreadMsgCountForChannel("103"), 1u);

    store_->resetUserData();
    // The web-app channels forget the account's unread notices at once.
    EXPECT_EQ(channel->msgBox()->unreadMsgCountForChannel("103"), 0u);
    // The account is forgotten at once ...
    EXPECT_EQ(store_->curContact(), nullptr);
    EXPECT_EQ(store_->jid(), std::nullopt);
    EXPECT_FALSE(store_->userConfig()->userDBVersion().has_value());
    // ... but its tree, its rows and its database stay for work under way.
    EXPECT_EQ(store_->locCorp(), company);
    EXPECT_EQ(store_->messageList()->count(), 1);
    EXPECT_TRUE(db().isOpen(DBFile::User));
    EXPECT_EQ(transfers_->callNames(), std::vector<std::string>{"reset"});

    advance(0.9);
    EXPECT_EQ(store_->locCorp(), company);
    advance(0.2);
    EXPECT_EQ(store_->locCorp(), nullptr);
    EXPECT_EQ(store_->messageList()->count(), 0);
    EXPECT_FALSE(db().isOpen(DBFile::User));
}

// The delayed clean-up of a reset account belongs to the store that was reset: when another
// store and database front have been installed since (with an account of their own open), it
// closes nothing of theirs.
TEST_F(StoreTest, AResetAccountsCleanUpLeavesAStoreInstalledSinceAlone)
{
    storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
    storeAccount(kBob, [&](CMobileDB& db) { storeSmallAccount(db, kBob); });
    store_->loadDataFromDatabaseForiPadWithJID(kAlice);
    store_->resetUserData();

    auto front = std::make_shared<Database>();
    ScopedSeam<Database> frontScope(front);
    auto store = newStore();
    ScopedSeam<CoreData> storeScope(store);
    store->loadDataFromDatabaseForiPadWithJID(kBob);
    ASSERT_TRUE(front->database().isOpen(DBFile::User));
    advance(2.0);
    EXPECT_TRUE(front->database().isOpen(DBFile::User));
    ASSERT_TRUE(store->locCorp());
    EXPECT_EQ(store->locCorp()->ObjID(), "c2");
}

TEST_F(StoreTest, AnAccountSwitchWithinTheSecondAfterAResetKeepsTheNewAccountWhole)
{
    storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
    storeAccount(kBob, [&](CMobileDB& db) { storeSmallAccount(db, kBob); });
    store_->loadDataFromDatabaseForiPadWithJID(kAlice);
    ASSERT_EQ(store_->locCorp()->ObjID(), "c1");

    store_->resetUserData();
    advance(0.5);
    store_->loadDataFromDatabaseForSwitchAccount(loginRecord(kBob, "bob"));
    EXPECT_EQ(delegate_.count("finishLoadUserDataForSwitchAccount bob@c2"), 1u);
    // The reset account's delayed clean-up comes after the switch and must leave it alone.
    advance(2.0);
    const auto company = store_->locCorp();
    ASSERT_TRUE(company);
    EXPECT_EQ(company->ObjID(), "c2");
    EXPECT_EQ(company->LoadStatus(), kOrgLoadLoaded);
    ASSERT_TRUE(store_->curContact());
    EXPECT_EQ(store_->curContact()->ObjID(), "bob");
    EXPECT_EQ(store_->jid(), std::optional<std::string>(kBob));
    ASSERT_EQ(store_->messageList()->count(), 1);
    EXPECT_EQ(store_->messageList()->objectAtIndexAs<CEIMRecentMsg>(0)->MsgRecordID(), "peer-of-bob@c2");
    EXPECT_TRUE(db().isOpen(DBFile::User));
    EXPECT_EQ(scalar("select ConfigValue from MU_Config where ConfigID = 2"), std::optional<std::string>("7"));
    EXPECT_EQ(scalar("select count(*) from MU_Contact where CompanyID = 'c2'"), std::optional<std::string>("2"));
}

namespace {

// The store with its own token answer recorded (what it passes on to the facade).
class TokenStore : public CoreData {
public:
    using CoreData::channeldidReceiveWapTokentoken;
    void channeldidReceiveWapTokentoken(int code, const std::optional<std::string>& token) override
    {
        std::lock_guard lock(mutex_);
        heard.push_back(std::to_string(code) + " " + token.value_or("nil"));
    }
    std::vector<std::string> heard;
    std::mutex mutex_;
};

}  // namespace

// The started store is the delegate of the channel module and of the recent-message centre: a
// token answer of the engine reaches the store's own token answer. A store that goes hands both
// back to the shared store, unless a later store took them over; with no started shared store
// they are left without a delegate.
TEST_F(StoreTest, TheStoreHearsTheChannelModulesTokenAnswersWhileItLives)
{
    const auto channel = Channel::sharedChannel();
    const auto recent = RecentMsgCenter::sharedRecentMsgCenter();
    EXPECT_EQ(channel->delegate(), store_.get());
    EXPECT_EQ(recent->delegate(), store_.get());
    auto store = std::make_shared<TokenStore>();
    store->start();
    EXPECT_EQ(channel->delegate(), store.get());
    EXPECT_EQ(recent->delegate(), store.get());

    channeltest::postWapTokenAnswer(2);
    EXPECT_EQ(store->heard, std::vector<std::string>{"2 nil"});

    auto later = std::make_shared<CoreData>();
    later->start();
    EXPECT_EQ(channel->delegate(), later.get());
    channel->setDelegate(store.get());
    later.reset();
    EXPECT_EQ(channel->delegate(), store.get()) << "a store that is not the delegate leaves it alone";
    store.reset();
    EXPECT_EQ(channel->delegate(), store_.get()) << "the shared store hears the module again";
    EXPECT_EQ(recent->delegate(), store_.get()) << "the shared store hears new messages again";

    // The shared store itself going leaves them to nobody.
    (void)SharedSeam<CoreData>::install(nullptr);
    store_.reset();
    EXPECT_EQ(channel->delegate(), nullptr);
    EXPECT_EQ(recent->delegate(), nullptr);
}

TEST_F(StoreTest, TheCollectionsExistBeforeAnyAccountIsOpen)
{
    EXPECT_EQ(CoreData::sharedCoreData(), store_);
    EXPECT_TRUE(store_->messageList());
    EXPECT_TRUE(store_->udefGroup());
    EXPECT_TRUE(store_->unCorp());
    EXPECT_TRUE(store_->userConfig());
    EXPECT_TRUE(store_->sysConfig());
    EXPECT_EQ(store_->locCorp(), nullptr);
    EXPECT_EQ(store_->curContact(), nullptr);
    int calls = 0;
    store_->fetchMessageList([&](const auto& rows) { calls += rows.empty(); });
    store_->fetchUdefGroup([&](KSUdefGroup&) { ++calls; });
    store_->fetchUnCorp([&](KSUnCorp&) { ++calls; });
    EXPECT_EQ(calls, 3);
}

TEST_F(StoreTest, OfflineTransitionsMarkRoomsAndContactsAndReportAsThePartSays)
{
    storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
    store_->loadDataFromDatabaseForiPadWithJID(kAlice);
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID("room1");
    auto me = std::make_shared<CEIMMUCContact>();
    me->setContact(store_->curContact());
    me->setisIn(kRoomPresenceIn);
    room->MembersList()->appendaKey(me, kAlice);
    recent_->fetchMucList([&](CEIMList& rooms) { rooms.appendaKey(room, "room1"); });
    store_->curContact()->setOnlineStatus(1);
    store_->curContact()->setPushStatus(1);
    delegate_.clear();

    store_->setOfflineStatus();
    EXPECT_EQ(me->isIn(), kRoomPresenceOut);
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"messageStatusChanged nil"});
    EXPECT_EQ(transfers_->callNames().back(), "processNetDisconnect");

    me->setisIn(kRoomPresenceIn);
    delegate_.clear();
    store_->setOfflineStatusForiPad();
    EXPECT_EQ(me->isIn(), kRoomPresenceOut);
    EXPECT_EQ(store_->curContact()->OnlineStatus(), 0);
    EXPECT_EQ(store_->curContact()->PushStatus(), 0);
    EXPECT_EQ(delegate_.lines(), (std::vector<std::string>{"didUpdateContactsOnlineStatus", "didUpdateContactsOnlineStatus",
                                                           "messageStatusChanged nil"}));
    EXPECT_EQ(transfers_->callNames().back(), "cancelAllFTTask");
}

// ---- settings ----

struct SettingCase {
    int type;
    std::uint8_t value;
    DBFile file;
    int row;
    const char* stored;
    int readBack;  // at once, and after the files are loaded again
};

// A switch written as 2 is stored as "2" and stays off; types 5 to 7 live in the database only.
constexpr SettingCase kSettingCases[] = {
    {0, 2, DBFile::System, 2, "2", 2},   {1, 1, DBFile::System, 4, "1", 1},  {1, 2, DBFile::System, 4, "2", 0},
    {3, 2, DBFile::User, 5, "2", 0},     {4, 3, DBFile::User, 10, "3", 3},   {5, 9, DBFile::System, 12, "9", 9},
    {6, 1, DBFile::System, 13, "1", 1},  {7, 1, DBFile::User, 11, "1", 1},
};

TEST_F(StoreTest, SettingsAreKeptInMemoryStoredAsDecimalTextAndReadBackAfterAReload)
{
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value));
        storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
        db().MS_CloseDB();
        std::filesystem::remove(systemDBPath());
        replaceStore();
        store_->initSystemData(1);
        store_->loadDataFromDatabaseForiPadWithJID(kAlice);

        store_->setServiceConfigvalue(c.type, c.value);
        const std::string table = c.file == DBFile::System ? "MS_Config" : "MU_Config";
        EXPECT_EQ(scalar("select ConfigValue from " + table + " where ConfigID = " + std::to_string(c.row), c.file),
                  std::optional<std::string>(c.stored));
        EXPECT_EQ(store_->serviceConfig(c.type), c.readBack);

        // Loaded again by a store of its own from the same files.
        store_->resetUserData();
        advance(1.5);
        replaceStore();
        store_->initSystemData(1);
        store_->loadDataFromDatabaseForiPadWithJID(kAlice);
        EXPECT_EQ(store_->serviceConfig(c.type), c.readBack);
        store_->resetUserData();
        advance(1.5);
    }
}

TEST_F(StoreTest, GroupCreationIsReadFromTheDatabaseAtEveryCall)
{
    storeAccount(kAlice, [&](CMobileDB& db) { storeSmallAccount(db, kAlice); });
    store_->loadDataFromDatabaseForiPadWithJID(kAlice);
    store_->setServiceConfigvalue(7, 0);
    // The server allows it: row 11 is written behind the store's back.
    T_MU_Config row;
    row.configID = 11;
    row.configValue = "1";
    ASSERT_TRUE(db().MU_Config_InsertData(row));
    EXPECT_EQ(store_->serviceConfig(7), 1);
    EXPECT_FALSE(store_->userConfig()->createGroupEnabled());
}

// A setting of the user database written while no account's database is open (the first start
// writes the room notices switch before the login has opened it) is kept, and stored when the
// account's database opens; no statement runs against the closed file meanwhile.
TEST_F(StoreTest, AUserSettingWrittenBeforeTheAccountsDatabaseOpensIsStoredWhenItOpens)
{
    enum class Before { NewAccount, StoredWithout, StoredWith };
    struct Case {
        const char* name;
        Before before;
        int type;
        std::uint8_t value;
        bool resetBeforeOpening;
        int row;
        std::optional<std::string> stored;  // the row once the database is open
        int readBack;                       // before the opening, and after it
        int readBackOpen;
    };
    const Case cases[] = {
        {"a new account takes it", Before::NewAccount, 3, 0, false, 5, "0", 0, 0},
        {"a new account takes a setting read from its row", Before::NewAccount, 7, 1, false, 11, "1", 1, 1},
        {"a stored account without the setting takes it", Before::StoredWithout, 4, 3, false, 10, "3", 3, 3},
        {"a stored account keeps its own value", Before::StoredWith, 3, 0, false, 5, "1", 0, 1},
        {"a reset forgets it", Before::NewAccount, 3, 0, true, 5, std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(KSHomeDirectoryForJID(kAlice, false));
        if (c.before != Before::NewAccount) {
            storeAccount(kAlice, [&](CMobileDB& db) {
                storeSmallAccount(db, kAlice);
                if (c.before == Before::StoredWith) setMUConfig(db, c.row, "1");
            });
        }
        replaceStore();
        store_->initSystemData(1);
        kvtest::LogCapture log;

        store_->setServiceConfigvalue(c.type, c.value);
        EXPECT_EQ(store_->serviceConfig(c.type), c.readBack);
        if (c.resetBeforeOpening) {
            store_->resetUserData();
            advance(1.5);
        }
        if (c.before == Before::NewAccount) {
            // The login's opening: the database is made from the template and opened beside the
            // login download.
            store_->initUserData(loginRecord(kAlice, "alice"));
            EXPECT_TRUE(kvtest::pumpUntil([&] { return scalar("select ConfigValue from MU_Config where ConfigID = 1").has_value(); }, 10));
        } else {
            store_->loadDataFromDatabaseForiPadWithJID(kAlice);
        }
        const std::string select = "select ConfigValue from MU_Config where ConfigID = " + std::to_string(c.row);
        if (c.stored) {
            EXPECT_TRUE(kvtest::pumpUntil([&] { return scalar(select) == c.stored; }, 10)) << scalar(select).value_or("none");
        } else {
            kvtest::pumpUntil([] { return false; }, 0.2);
            EXPECT_EQ(scalar(select), std::nullopt);
        }
        EXPECT_EQ(store_->serviceConfig(c.type), c.readBackOpen);
        for (const auto& line : log.lines) EXPECT_EQ(line.find("statement failed"), std::string::npos) << line;

        store_->resetUserData();
        advance(1.5);
    }
}

TEST_F(StoreTest, ASystemRowWrittenByIdIsMirroredIntoTheSettings)
{
    store_->initSystemData(1);
    store_->updateMSConfigvalue(4, "1");
    store_->updateMSConfigvalue(7, "3.0.1");
    store_->updateMSConfigvalue(3, "kept");
    EXPECT_TRUE(store_->sysConfig()->soundEnabled());
    EXPECT_EQ(store_->sysConfig()->newestVersion(), std::optional<std::string>("3.0.1"));
    EXPECT_EQ(scalar("select ConfigValue from MS_Config where ConfigID = 3", DBFile::System),
              std::optional<std::string>("kept"));
}

// ---- start-up ----

struct StartupCase {
    const char* name;
    std::optional<std::string> storedVersion;  // nullopt: no file
    bool templateReadable;
    std::optional<std::string> versionAfter;   // nullopt: nothing open
    std::size_t loginsAfter;                   // the login module's history
    const char* delegateLines;                 // joined by "|"
};

const StartupCase kStartupCases[] = {
    {"first start", std::nullopt, true, "2.1.1", 0, ""},
    {"version 2.1.0 is stepped", "2.1.0", true, "2.1.1", 2, ""},
    {"version 2.1.1 is current", "2.1.1", true, "2.1.1", 2, ""},
    {"version 1.0.0 is replaced", "1.0.0", true, "2.1.1", 0, "exportLoginHistory 2"},
    {"unreadable template", std::nullopt, false, std::nullopt, 0, "coreDataError -999"},
};

TEST_F(StoreTest, StartUpOpensStepsOrReplacesTheSystemDatabaseAndHandsTheHistoryOver)
{
    for (const StartupCase& c : kStartupCases) {
        SCOPED_TRACE(c.name);
        front_->database().MS_CloseDB();
        std::filesystem::remove(systemDBPath());
        if (c.storedVersion) {
            storeSystem([&](CMobileDB& db) {
                setMSConfig(db, 1, *c.storedVersion);
                setMSConfig(db, 2, "0");
                for (const char* name : {"ann", "ben"}) {
                    auto info = loginRecord(std::string(name) + "@c1", name);
                    ASSERT_TRUE(db.MS_LoginInfo_InsertData(info.get()));
                }
            });
        }
        Database::setTemplateDirectory(c.templateReadable ? dbtest::templateDir() : root_.path() / "missing");
        delegate_.clear();
        replaceStore();

        store_->initSystemData(1);

        Database::setTemplateDirectory(dbtest::templateDir());
        EXPECT_EQ(db().isOpen(DBFile::System), c.versionAfter.has_value());
        if (c.versionAfter) {
            EXPECT_EQ(scalar("select ConfigValue from MS_Config where ConfigID = 1", DBFile::System), c.versionAfter);
            EXPECT_EQ(store_->sysConfig()->sysDBVersion(), c.versionAfter);
            // A language not chosen yet is derived and stored.
            EXPECT_EQ(scalar("select ConfigValue from MS_Config where ConfigID = 2", DBFile::System),
                      store_->sysConfig()->sysLanguage());
            EXPECT_NE(store_->sysConfig()->sysLanguage(), std::optional<std::string>("0"));
            EXPECT_EQ(login_->loginList()->count(), static_cast<std::int32_t>(c.loginsAfter));
        }
        std::string lines;
        for (const auto& l : delegate_.lines()) lines += (lines.empty() ? "" : "|") + l;
        // The tablet client (client resource 1) gets no start-up callback.
        EXPECT_EQ(lines, c.delegateLines);
        if (c.storedVersion == std::optional<std::string>("1.0.0")) {
            ASSERT_EQ(delegate_.exported().size(), 2u);
            EXPECT_EQ(scalar("select count(*) from MS_LoginInfo", DBFile::System), std::optional<std::string>("0"));
        }
    }
}

TEST_F(StoreTest, TheLanguageComesFromThePreferredLanguagesElseFromTheProcessLocale)
{
    struct Case { std::string_view preferred; const char* code; };
    const Case cases[] = {
        {"zh-Hant", "2"}, {"zh-Hans", "1"}, {"en", "1"}, {"zh_TW", "2"}, {"zh_HK", "2"},
        {"zh_Hant_MO", "2"}, {"zh_CN", "1"}, {"en_US_POSIX", "1"}, {"", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preferred));
        EXPECT_EQ(Database::languageCodeFor(c.preferred), c.code);
    }
    // "AppleLanguages" wins over the locale; a language chosen earlier is kept.
    ns::UserDefaults::standardUserDefaults()->setObjectForKey(ns::Value(ns::Array{ns::Value("zh-Hant")}), "AppleLanguages");
    storeSystem([&](CMobileDB& db) { setMSConfig(db, 2, "0"); });
    store_->initSystemData(1);
    EXPECT_EQ(store_->sysConfig()->sysLanguage(), std::optional<std::string>("2"));
    front_->database().MS_CloseDB();
    storeSystem([&](CMobileDB& db) { setMSConfig(db, 2, "1"); });
    store_->initSystemData(1);
    EXPECT_EQ(store_->sysConfig()->sysLanguage(), std::optional<std::string>("1"));
}
