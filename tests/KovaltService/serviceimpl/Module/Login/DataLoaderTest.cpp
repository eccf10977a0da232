// The login-history loaders: the system-database loader over real encrypted files and the XML
// loader over its own file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Login/DataLoader.h"
#include "KovaltService/serviceimpl/Module/Login/XMLLoader.h"
#include "PubArith/KArith.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakes/FakeNeighbours.h"

namespace {

// The JID and name are derived from the account, so "amy" gives "amy@corp" and "Name of amy". The
// password is present as its hash alone; a test that needs the clear form sets it itself. The time
// counts seconds since 1970.
std::shared_ptr<CEIMLoginInfo> record(const std::string& loginName, const std::string& account, double time)
{
    auto l = std::make_shared<CEIMLoginInfo>();
    l->setLoginName(loginName);
    l->setAccount(account);
    l->setJID(account + "@corp");
    l->setName("Name of " + account);
    l->setPswd_Hash(KArith::ComputeSHA("secret"));
    l->setSavePswd(true);
    l->setLastLoginResult(1);
    l->setHttp_ServerHost("h.example");
    l->setHttp_ServerPort(8080);
    l->setTcp_ServerHost("10.0.0.1");
    l->setTcp_ServerPort(5222);
    l->setLastTime(ns::Date(time));
    return l;
}

// An element of another type becomes a null pointer in the result instead of being skipped, so the
// sizes the tests check still count it. The returned pointers share ownership, so the list may be
// a temporary.
std::vector<std::shared_ptr<CEIMLoginInfo>> records(const std::shared_ptr<CEIMList>& list)
{
    std::vector<std::shared_ptr<CEIMLoginInfo>> out;
    for (const auto& e : *list->ElementList_Array()) out.push_back(std::dynamic_pointer_cast<CEIMLoginInfo>(e));
    return out;
}

// A data root of its own and the shared database front on real files.
class LoaderTest : public ::testing::Test {
protected:
    // The file manager and the defaults are shared by the whole process, so the old root is saved
    // before it is replaced. That comes ahead of the assertion because TearDown runs even when
    // SetUp fails, and it needs a valid previous_.
    void SetUp() override
    {
        previous_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(dir_.path());
        ns::UserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(db_->isOpen());
    }
    // Runs while the members still exist, so the data root has stopped pointing into dir_ by the
    // time dir_ is destroyed.
    void TearDown() override
    {
        ns::FileManager::defaultManager().setDataRoot(previous_);
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // Members are destroyed in reverse order: scope_ first, then the db_ it was built from, and
    // dir_ last. Keep db_ declared before scope_, whose initializer uses it.
    kvtest::TempDir dir_;
    std::filesystem::path previous_;
    std::shared_ptr<kvfake::FakeDatabase> db_ = std::make_shared<kvfake::FakeDatabase>();
    ScopedSeam<Database> scope_{db_};
};

TEST_F(LoaderTest, FactoryMakesTheNamedLoaderOrNothing)
{
    EXPECT_NE(dynamic_cast<XMLLoader*>(DataLoaderFactory::createDataLoader("XMLLoader").get()), nullptr);
    EXPECT_NE(DataLoaderFactory::createDataLoader("SqliteLoader"), nullptr);
    // An unknown name gives null, not a default loader.
    EXPECT_EQ(DataLoaderFactory::createDataLoader("NoSuchLoader"), nullptr);
}

TEST_F(LoaderTest, SqliteHistoryNewestFirstWithAutoLoginAndRemoval)
{
    auto loader = DataLoaderFactory::createDataLoader("SqliteLoader");
    auto older = record("amy", "amy", 1000);
    auto newer = record("bob", "bob", 5000);
    setautoLoginEIMServer(*newer, true);
    loader->appendLoginInfo(*newer);
    loader->appendLoginInfo(*older);
    // Storing a record stamps its row with the current time: give the rows distinct times.
    for (const auto& [name, time] : {std::pair{"bob", "2020-01-02 00:00:00 +0000"}, {"amy", "2020-01-01 00:00:00 +0000"}})
        ASSERT_TRUE(db_->database().inDatabase(DBFile::System, [&](DBWork& w) {
            (void)w.update("update MS_LoginInfo set LastTime = ? where LoginName = ?", {time, name});
        }));

    // Bob's row is dated 2 January and amy's 1 January, so bob must lead. The times passed to
    // record(), 5000 and 1000, have been overwritten in the rows and decide nothing here.
    auto list = records(loader->loadLoginList());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->LoginName(), "bob");
    EXPECT_TRUE(autoLoginEIMServer(*list[0]));
    EXPECT_EQ(list[1]->LoginName(), "amy");
    EXPECT_FALSE(autoLoginEIMServer(*list[1]));
    EXPECT_EQ(list[0]->Pswd_Hash(), KArith::ComputeSHA("secret"));

    newer->setName("Robert");
    newer->setUserPhotoFilePath("p.png");
    loader->updateNameInLoginInfo(*newer);
    loader->updatePhotoInLoginInfo(*newer);
    // The flag is cleared after the name and photo calls, so updateLoginRes is the call that has
    // to carry it to the row. Bob stays at index 0 even if an update stamps his row again, because
    // a later time keeps him first.
    setautoLoginEIMServer(*newer, false);
    loader->updateLoginRes(*newer);
    list = records(loader->loadLoginList());
    EXPECT_EQ(list[0]->Name(), "Robert");
    EXPECT_EQ(list[0]->UserPhotoFilePath(), "p.png");
    EXPECT_FALSE(autoLoginEIMServer(*list[0]));

    // Name and photo at once: both reach the row; the other record keeps its own.
    newer->setName("Bobby");
    newer->setUserPhotoFilePath("q.png");
    loader->updateNameAndPhotoInLoginInfo(*newer);
    list = records(loader->loadLoginList());
    EXPECT_EQ(list[0]->Name(), "Bobby");
    EXPECT_EQ(list[0]->UserPhotoFilePath(), "q.png");
    EXPECT_EQ(list[1]->Name(), older->Name());

    loader->removeLoginInfo(*older);
    list = records(loader->loadLoginList());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->LoginName(), "bob");
}

TEST_F(LoaderTest, SqliteSettingsAndTheUnchosenLanguage)
{
    struct Case {
        const char* firstLanguage;
        const char* expected;
    };
    // The stored language "0" means not chosen, and reading it gives an answer taken from the
    // first preferred language: "2" for zh-Hant, "1" for zh-Hans and for en. The full config and
    // the single query must agree on it.
    for (const Case& c : {Case{"zh-Hant", "2"}, Case{"zh-Hans", "1"}, Case{"en", "1"}}) {
        SCOPED_TRACE(c.firstLanguage);
        ASSERT_TRUE(ns::UserDefaults::standardUserDefaults()->setObjectForKey(
            ns::Value(ns::Array{ns::Value(c.firstLanguage), ns::Value("en")}), "AppleLanguages"));
        auto loader = DataLoaderFactory::createDataLoader("SqliteLoader");
        // The three cases share one database, so writing "0" again on each pass starts the case
        // from the unchosen state, whatever the previous pass left in the row.
        loader->updateMSConfigvalue(2, "0");
        loader->updateMSConfigvalue(4, "1");
        loader->updateMSConfigvalue(5, "0");
        loader->updateMSConfigvalue(10, "1");
        auto config = loader->loadSystemConfig();
        EXPECT_EQ(config->sysLanguage(), std::optional<std::string>(c.expected));
        EXPECT_EQ(loader->querySystemConfig(2), std::optional<std::string>(c.expected));
        EXPECT_TRUE(config->soundEnabled());
        EXPECT_FALSE(config->vibrateEnabled());
        EXPECT_TRUE(config->dyncEnabled());
    }
}

// Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(LoaderTest, XmlLoaderCreatesItsFileAndKeepsLoginNamesOnce)
{
    const auto path = dir_.path() / "li.xml";
    {
        XMLLoader loader(path);
        // The constructor alone has already written an empty root element; nothing has been
        // appended yet.
        EXPECT_NE(fileText(path).find("<LoginInfo ver=\"1.0\"/>"), std::string::npos);
        auto a = record("amy", "acct", 1000);
        a->setPswd("typed secret");
        loader.appendLoginInfo(*a);
        // Same account under another login name: this joins the existing user entry instead of
        // adding one. The repeated append below must not add the alias again, so three appends
        // leave two login names.
        auto second = record("amy.alias", "acct", 2000);
        loader.appendLoginInfo(*second);
        loader.appendLoginInfo(*second);
    }
    const std::string text = fileText(path);
    EXPECT_EQ(text.find("typed secret"), std::string::npos);
    std::size_t count = 0;
    // The closing bracket in the searched tag keeps an enclosing <LoginNames> element out of the
    // count.
    for (auto at = text.find("<LoginName>"); at != std::string::npos; at = text.find("<LoginName>", at + 1)) ++count;
    EXPECT_EQ(count, 2u);

    XMLLoader reread(path);
    auto list = records(reread.loadLoginList());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Account(), "acct");
    // The merged entry shows the login name and time of the last append, "amy.alias" and 2000, not
    // those of the first.
    EXPECT_EQ(list[0]->LoginName(), "amy.alias");
    EXPECT_EQ(list[0]->Http_ServerHost(), "h.example");
    EXPECT_EQ(list[0]->Http_ServerPort(), 8080);
    EXPECT_EQ(list[0]->Tcp_ServerPort(), 5222);
    ASSERT_TRUE(list[0]->LastTime());
    EXPECT_DOUBLE_EQ(list[0]->LastTime()->timeIntervalSince1970(), 2000);
    EXPECT_TRUE(list[0]->SavePswd());
}

TEST_F(LoaderTest, XmlLoaderReadsAnOlderClearPasswordAndDropsItAtTheNextWrite)
{
    const auto path = dir_.path() / "li.xml";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the loader opens the file.
    std::ofstream(path) << "<?xml version=\"1.0\"?><LoginInfo ver=\"1.0\"><user account=\"a\" jid=\"a@c\">"
                           "<res>1</res><name>A</name><pswd>old</pswd><LoginNames><LoginName>a</LoginName>"
                           "</LoginNames></user></LoginInfo>";
    XMLLoader loader(path);
    auto list = records(loader.loadLoginList());
    ASSERT_EQ(list.size(), 1u);
    // The clear password "old" is turned into its hash while loading, so callers see the same form
    // as for newer files.
    EXPECT_EQ(list[0]->Pswd_Hash(), KArith::ComputeSHA("old"));
    EXPECT_FALSE(list[0]->SavePswd());
    list[0]->setLastLoginResult(2);
    loader.updateLoginRes(*list[0]);
    // Saving a new login result is enough to remove the clear password from the file. The next
    // check uses a new loader, so the result 2 is read from disk and not from memory.
    EXPECT_EQ(fileText(path).find("old"), std::string::npos);
    EXPECT_EQ(records(XMLLoader(path).loadLoginList())[0]->LastLoginResult(), 2);
}

TEST_F(LoaderTest, XmlLoaderFindsExactlyItsOwnEntryForHostileAccountNames)
{
    const auto path = dir_.path() / "li.xml";
    // These names hold quotes, brackets and markup characters that could change the meaning of a
    // path query or of the XML if pasted in unescaped. The second, for instance, could turn a
    // condition into one that matches every user.
    const std::vector<std::string> accounts = {"plain", "' or '1'='1", "]", "\"q\"", "//", "a&b<c>"};
    XMLLoader loader(path);
    // All six records share the login name "n" and the time 1000, so the account is what tells the
    // entries apart.
    for (const auto& a : accounts) loader.appendLoginInfo(*record("n", a, 1000));
    for (const auto& a : accounts) {
        SCOPED_TRACE(a);
        auto r = record("n", a, 1000);
        r->setName("renamed " + a);
        loader.updateNameInLoginInfo(*r);
    }
    auto list = records(XMLLoader(path).loadLoginList());
    ASSERT_EQ(list.size(), accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        EXPECT_EQ(list[i]->Account(), accounts[i]);
        EXPECT_EQ(list[i]->Name(), "renamed " + accounts[i]);
    }
    // Removing the account at index 1 moves "]" up into its place and leaves "plain" at index 0.
    // The update for "nobody" matches no entry and must not create one, so five remain.
    loader.removeLoginInfo(*record("n", "' or '1'='1", 0));
    loader.updateNameInLoginInfo(*record("n", "nobody", 0));
    list = records(XMLLoader(path).loadLoginList());
    ASSERT_EQ(list.size(), accounts.size() - 1);
    EXPECT_EQ(list[0]->Account(), "plain");
    EXPECT_EQ(list[1]->Account(), "]");
}

TEST_F(LoaderTest, XmlLoaderOverAFileThatDoesNotParseStoresNothing)
{
    const auto path = dir_.path() / "li.xml";
    std::ofstream(path) << "<LoginInfo><user";
    XMLLoader loader(path);
    // Appending to a file that does not parse leaves its text exactly as it was, and loading gives
    // an empty list, not a null one.
    loader.appendLoginInfo(*record("n", "a", 0));
    EXPECT_EQ(loader.loadLoginList()->ElementList_Array()->size(), 0u);
    EXPECT_EQ(fileText(path), "<LoginInfo><user");
    EXPECT_EQ(loader.querySystemConfig(1), std::nullopt);
}

}  // namespace
