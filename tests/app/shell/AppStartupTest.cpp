// Start-up: what the newest management login record chooses, and the export of the first
// edition's login history.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

void forgetAccounts()
{
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    KovaltService& service = KovaltService::sharedKovaltService();
    for (const auto& r : service.accountRecords(0).value_or(KSLoginInfoList{})) {
        service.deleteLoginHistroydeleteAllRecords(r, false);
    }
}

void rememberManagementRecord(const std::string& name, int autoLogin)
{
    auto record = std::make_shared<KMOMgtPubUser>();
    record->setloginName(name);
    record->setpassword(std::string("0123456789abcdef0123456789abcdef01234567"));
    record->setautoLogin(autoLogin);
    sharedMGTService().db()->loginInfoReplacewithMgtTime(record, ns::Date::now());
}

// The newest management record chooses between the automatic login and the login screen; the
// IM login history says whether its account is known on the device.
TEST(AppStartup, NewestManagementRecordChoosesTheFirstScreen)
{
    struct Case {
        const char* name;
        std::optional<int> autoLogin;  // the newest record's flag; none: no record
        bool knownToIm;
        bool firstBefore;
        bool home;
        bool firstAfter;
    };
    const Case cases[] = {
        {"no record keeps YES", std::nullopt, false, true, false, true},
        {"no record keeps NO", std::nullopt, false, false, false, false},
        {"record without automatic login", 0, true, true, false, true},
        {"automatic, account unknown", 1, false, false, false, true},
        {"automatic, account known", 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetAccounts();
        if (c.knownToIm) {
            auto info = std::make_shared<CEIMLoginInfo>();
            info->setLoginName("dora");
            info->setJID("dora@c1");
            KovaltService::sharedKovaltService().saveAccountInfoFromRegisterWapView(info);
        }
        if (c.autoLogin) {
            rememberManagementRecord("older", 1);
            rememberManagementRecord("dora", *c.autoLogin);
        }
        {
            apptest::LaunchedApp app([&] { GlobalCore::sharedInstance().setFirstLogin(c.firstBefore); });
            EXPECT_EQ(app->isHomeRoot(), c.home);
            EXPECT_EQ(app->isLoginRoot(), !c.home);
            EXPECT_EQ(GlobalCore::sharedInstance().firstLogin(), c.firstAfter);
            if (c.home) {
                EXPECT_EQ(app->user()->loginName(), std::string("dora"));
            }
            KovaltService::sharedKovaltService().disconnectToServer();
            KovaltService::sharedKovaltService().releaseUserData();
        }
    }
    forgetAccounts();
}

// The first edition's history updates the records of the same names: its password hash, and
// automatic login exactly when its last login succeeded; other names add nothing.
TEST(AppStartup, FirstEditionHistoryExport)
{
    forgetAccounts();
    rememberManagementRecord("old1", 0);
    rememberManagementRecord("old2", 1);
    KSLoginInfoList history;
    for (const auto& [name, hash, result] :
         {std::tuple{"old1", "h1", 1}, std::tuple{"old2", "h2", 2}, std::tuple{"old3", "h3", 1}}) {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName(name);
        info->setPswd_Hash(hash);
        info->setLastLoginResult(std::int16_t(result));
        history.push_back(info);
    }
    {
        apptest::LaunchedApp app;
        app->kovaltServicedeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy(
            KovaltService::sharedKovaltService(), history);
        dispatch::drainMain();
    }
    std::map<std::string, std::pair<std::string, int>> rows;
    for (const auto& r : sharedMGTService().logininfos()) {
        rows[r->loginName().value_or("")] = {r->password().value_or(""), r->autoLogin()};
    }
    const std::map<std::string, std::pair<std::string, int>> expected = {{"old1", {"h1", 1}}, {"old2", {"h2", 0}}};
    EXPECT_EQ(rows, expected);
    forgetAccounts();
}

// Start-up hands the rich-text engine the emoticon table and the app-wide language in one set
// of hooks: neither replaces the other with its default.
TEST(AppStartup, RichTextEngineReadsTheAppsEmoticonTableAndLanguage)
{
    forgetAccounts();
    apptest::LaunchedApp app([] {});
    EXPECT_EQ(richTextEmoticons(), ZKEmoticonManager::sharedInstance().richTextTable());
    EXPECT_EQ(richTextEmoticons()->entries().size(), ZKEmoticonManager::sharedInstance().emoticons().size());
    EXPECT_FALSE(richTextEmoticons()->entries().empty());
    GlobalCore::sharedInstance().setLanType(2);
    EXPECT_EQ(richTextLanType(), 2);
    GlobalCore::sharedInstance().setLanType(1);
    EXPECT_EQ(richTextLanType(), 1);
    KovaltService::sharedKovaltService().disconnectToServer();
}

}  // namespace
