// System file: configuration rows and the login history with its control-server answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MS_Records.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "tests/support/TestSupport.h"

namespace {

class SysTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(dbtest::templateDir() / "KovaltSys.db", dir_ / "sys.db");
        db_.setDelegate(&delegate_);
        ASSERT_TRUE(db_.MS_OpenDBwithKey(dir_ / "sys.db", dbtest::kKey));
    }

    std::optional<std::string> scalar(std::string_view sql, std::initializer_list<DBValue> args = {})
    {
        std::optional<std::string> out;
        (void)db_.inDatabase(DBFile::System, [&](DBWork& w) {
            DBResultSet rs = w.query(sql, args);
            if (rs.next()) out = rs.stringForColumnIndex(0).value_or("NULL");
        });
        return out;
    }

    static std::shared_ptr<CEIMLoginInfo> login(std::string name, bool savePswd, std::int16_t lastResult)
    {
        auto l = std::make_shared<CEIMLoginInfo>();
        l->setLoginName(name);
        l->setJID(name + "@corp");
        l->setPswd("typed secret");
        l->setPswd_Hash("abc123");
        l->setSavePswd(savePswd);
        l->setLastLoginResult(lastResult);
        l->setHttp_ServerHost("h.example");
        l->setHttp_ServerPort(80);
        l->setTcp_ServerHost("10.0.0.1");
        l->setTcp_ServerPort(5222);
        l->setHttps_ServerHost("s.example");
        l->setHttps_ServerPort(443);
        l->setMgtWapAddress("wap");
        l->setMgtWebAddress("web");
        return l;
    }

    kvtest::TempDir dir_;
    dbtest::RecordingDelegate delegate_;
    CMobileDB db_;
};

TEST_F(SysTablesTest, ConfigRows)
{
    ASSERT_TRUE(db_.MS_Config_UpdateData(T_MS_Config{7, std::string("3.6.1")}));
    EXPECT_EQ(db_.MS_Config_QueryDataByID(7), "3.6.1");
    EXPECT_EQ(db_.MS_Config_QueryDataByID(99), std::nullopt);
    std::vector<T_MS_Config> all;
    ASSERT_TRUE(db_.MS_Config_QueryData(&all));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const T_MS_Config& c) { return c.configid == 1; }));
    EXPECT_FALSE(db_.MS_Config_QueryData(nullptr));
}

TEST_F(SysTablesTest, LoginHistoryStoresOptionsAndControlAnswers)
{
    struct Case {
        const char* name;
        bool save;
        std::int16_t lastResult;
        bool autoLogin;
        const char* storedPswd;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"saved", true, 1, true, "abc123", 7},
        {"unsaved", false, 1, false, "", 2},
        {"failed", true, 2, false, "abc123", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = login(c.name, c.save, c.lastResult);
        ASSERT_TRUE(db_.MS_LoginInfo_InsertData(l.get()));
        ASSERT_TRUE(db_.MS_LoginInfo_UpdateOptionValueatConnectES(l.get(), c.autoLogin));
        EXPECT_EQ(scalar("select Pswd from MS_LoginInfo where LoginName = ?", {c.name}), c.storedPswd);
        EXPECT_EQ(db_.MS_LoginInfo_QueryOptionValueForJID(std::string(c.name) + "@corp"), c.bits);
        ASSERT_TRUE(db_.MS_LoginInfo_UpdateData(l.get()));
        EXPECT_EQ(scalar("select Pswd from MS_LoginInfo where LoginName = ?", {c.name}), c.storedPswd)
            << "the typed password is never stored";
    }
    ASSERT_TRUE(db_.MS_LoginInfo_UpdateForJIDoptionValue(std::string("failed@corp"), 0));
    // A TCP answer without ":" leaves host and port unset.
    ASSERT_TRUE(db_.inTransaction(DBFile::System, [](DBWork& w) {
        (void)w.update("update MS_ControlResponseInfo set InfoValue = 'nocolon' where LoginName = 'failed' and InfoID = 2");
    }));

    std::vector<std::shared_ptr<CEIMLoginInfo>> list;
    ASSERT_TRUE(db_.MS_LoginInfo_QueryData(&list));
    ASSERT_EQ(list.size(), 3u);
    for (const auto& l : list) {
        SCOPED_TRACE(l->LoginName());
        EXPECT_EQ(l->Http_ServerHost(), "h.example");
        EXPECT_EQ(l->Http_ServerPort(), 80);
        EXPECT_EQ(l->Https_ServerHost(), "s.example");
        EXPECT_EQ(l->Https_ServerPort(), 443);
        EXPECT_EQ(l->MgtWebAddress(), "web");
        EXPECT_TRUE(l->LastTime().has_value());
        if (l->LoginName() == "failed") {
            EXPECT_FALSE(l->SavePswd()) << "option 0";
            EXPECT_EQ(l->LastLoginResult(), 2);
            EXPECT_EQ(l->Tcp_ServerHost(), "");
            EXPECT_EQ(l->Tcp_ServerPort(), 0);
        } else {
            EXPECT_EQ(l->Tcp_ServerHost(), "10.0.0.1");
            EXPECT_EQ(l->Tcp_ServerPort(), 5222);
        }
    }

    ASSERT_TRUE(db_.MS_LoginInfo_UpdateNamewithJID(std::string("Name"), std::string("saved@corp")));
    ASSERT_TRUE(db_.MS_LoginInfo_UpdateAccountforJID(std::string("acct"), std::string("saved@corp")));
    ASSERT_TRUE(db_.MS_LoginInfo_UpdatePhotoFilePathwithJID(std::string("/p.png"), std::string("saved@corp")));
    ASSERT_TRUE(db_.MS_LoginInfo_UpdateSecurityCodeforLoginName(std::string("1234"), std::string("saved")));
    EXPECT_EQ(scalar("select Name || Account || UserPhotoFilePath || SecurityCode from MS_LoginInfo "
                     "where LoginName = 'saved'"),
              "Nameacct/p.png1234");
    EXPECT_FALSE(db_.MS_LoginInfo_UpdateNamewithJID(std::nullopt, std::string("saved@corp")));

    ASSERT_TRUE(db_.MS_LoginInfo_DeleteData(std::string("saved")));
    EXPECT_EQ(scalar("select count(*) from MS_ControlResponseInfo where LoginName = 'saved'"), "0");
    EXPECT_EQ(scalar("select count(*) from MS_ControlResponseInfo"), "10");
    EXPECT_FALSE(db_.MS_LoginInfo_DeleteData(std::nullopt));
    EXPECT_TRUE(delegate_.errors().empty());
}

}  // namespace
