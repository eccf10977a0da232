/*
 * Runs the configuration step on property lists and checks both the object it returns and the
 * process-wide settings it changes. Most tests write a list into a temporary bundle directory,
 * apply it, then read the results back; one applies the resources in the source tree. The database
 * key, carrier, reachability source, CA path and WAP proxy are shared by the whole process, so the
 * fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DatabaseMan/DBKey.h"
#include "EIMOperat/CGlbParam.h"
#include "KovaltService/ServiceConfiguration.h"
#include "KovaltService/ServiceStruct.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/Carrier.h"
#include "platform/net/Reachability.h"
#include "tests/support/TestSupport.h"

namespace {

// Puts back every setting the configuration step touches.
class ServiceConfigurationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // An empty dictionary names no settings, so the reset goes through the apply code itself.
        // dir_ still exists here, because members are destroyed after TearDown.
        KSApplyConfigureDictionary(ns::Dictionary(), ns::Bundle(dir_.path()));
        // This and the next two calls follow the apply, so they have the last word on the key, the
        // carrier and the source.
        DBKey::setDatabaseKey(std::nullopt);
        net::Carrier::setCurrent({});
        net::Reachability::setSource(nullptr);
    }

    // The body is pasted unescaped inside the Configure dictionary, so it must be well-formed key
    // and value pairs. An empty body leaves Configure present but empty. Each call replaces the
    // previous file, which lets a test write several lists in turn.
    void writeInfo(const std::string& configureBody)
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before a caller applies it.
        std::ofstream(dir_.path() / "Kovalt.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Configure</key><dict>"
            << configureBody << "</dict></dict></plist>";
    }

    kvtest::TempDir dir_;
};

}  // namespace

TEST_F(ServiceConfigurationTest, TheShippedConfigurationSelectsTcpAndTrustsTheSandboxCa)
{
    const ns::Bundle bundle(kvtest::sourceDir() / "resources");
    const auto config = KSApplyConfiguration(bundle);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->protocol(), std::optional<std::string>("Default"));
    // The call above passes no second argument and gives 1; the test that passes 0 reads 0 back.
    EXPECT_EQ(config->clientRes(), 1);
    // -1 is what a new KSNetworkConfig starts with, so applying a configuration must leave it
    // alone.
    EXPECT_EQ(config->pushStatus(), -1);
    EXPECT_FALSE(config->groupService());
    // The sandbox makes its CA in the data root on its first start.
    EXPECT_EQ(CGlbParam::instance().TrustedCAFile(),
              (ns::FileManager::defaultManager().dataRoot() / "sandbox/ca.pem").string());
    EXPECT_EQ(DBKey::databaseKey(), DBKey::kDefaultKey);
    // A fresh installation talks to the loopback sandbox over https, and to no WAP gateway.
    EXPECT_EQ(config->controlList(), std::vector<std::string>{kKSSandboxControlServer});
    EXPECT_EQ(config->mgtReleaseSite(), kKSSandboxManagementSite);
    EXPECT_EQ(config->mgtTestSite(), kKSSandboxManagementSite);
    EXPECT_EQ(CLoginCheckProcess::defaultWapProxy(), "");
}

TEST_F(ServiceConfigurationTest, ControlServersComeFromNamedEntriesInTheirOrder)
{
    // item2 is written ahead of item1, so code that sorted the keys would answer a before b and
    // fail.
    writeInfo("<key>Controls</key><dict><key>item2</key><string>https://b.example</string>"
              "<key>item1</key><string>https://a.example</string><key>item3</key><integer>7</integer>"
              "<key>item4</key><dict/><key>item5</key><string></string></dict>"
              "<key>MGTReleaseSite</key><string>https://mgt.example/mgt/</string>"
              "<key>WapProxy</key><string>http://10.0.0.172:80</string>");
    const auto config = KSApplyConfiguration(ns::Bundle(dir_.path()));
    // Three of the five entries survive: the two addresses, and the integer 7 turned into the text
    // "7". The empty dictionary and the empty string are dropped.
    EXPECT_EQ(config->controlList(), (std::vector<std::string>{"https://b.example", "https://a.example", "7"}));
    EXPECT_EQ(config->mgtReleaseSite(), "https://mgt.example/mgt/");
    // The list overrides only the release site. The test site keeps its own default and does not
    // follow the other.
    EXPECT_EQ(config->mgtTestSite(), kKSSandboxManagementSite);
    EXPECT_EQ(CLoginCheckProcess::defaultWapProxy(), "http://10.0.0.172:80");
}

TEST_F(ServiceConfigurationTest, AppliesEverySettingAndIgnoresValuesOfTheWrongType)
{
    writeInfo("<key>Controls</key><array><string>https://127.0.0.1:8443</string><integer>7</integer>"
              "<string>https://control.example</string></array>"
              "<key>QueryService</key><string>https://127.0.0.1:8443/status</string>"
              "<key>Release</key><false/><key>Protocol</key><string>https</string>"
              "<key>TrustedCAFile</key><string>certs/ca.pem</string>"
              "<key>DatabaseKey</key><string>another key</string><key>GroupService</key><true/>"
              "<key>Carrier</key><dict><key>MobileCountryCode</key><string>460</string></dict>");
    // TrustedCAFile is a relative path in the list and is expected back joined to the bundle's
    // directory, so the file is put there before the configuration is applied.
    std::filesystem::create_directories(dir_.path() / "certs");
    std::ofstream(dir_.path() / "certs/ca.pem") << "-----BEGIN CERTIFICATE-----\n";
    const auto config = KSApplyConfiguration(ns::Bundle(dir_.path()), 0);
    ASSERT_TRUE(config);
    // In an array the integer 7 is skipped, while among named entries it becomes "7". The two
    // forms of Controls convert differently.
    EXPECT_EQ(config->controlList(), (std::vector<std::string>{"https://127.0.0.1:8443", "https://control.example"}));
    EXPECT_EQ(config->queryServiceURL(), std::optional<std::string>("https://127.0.0.1:8443/status"));
    EXPECT_FALSE(config->isReleaseVer());
    EXPECT_EQ(config->protocol(), std::optional<std::string>("https"));
    EXPECT_EQ(config->clientRes(), 0);
    EXPECT_TRUE(config->groupService());
    EXPECT_EQ(CGlbParam::instance().TrustedCAFile(), (dir_.path() / "certs/ca.pem").string());
    EXPECT_EQ(DBKey::databaseKey(), "another key");
    EXPECT_EQ(net::Carrier::current().mobileCountryCode, "460");
}

TEST_F(ServiceConfigurationTest, AMissingOrMalformedConfigurationGivesTheDefaults)
{
    // The first body has no keys. The second gives three keys a value of the wrong type, and the
    // text "YES" must not count as a true flag.
    for (const char* body : {"", "<key>Controls</key><string>not a list</string><key>Protocol</key><integer>1</integer>"
                             "<key>GroupService</key><string>YES</string>"}) {
        SCOPED_TRACE(body);
        writeInfo(body);
        const auto config = KSApplyConfiguration(ns::Bundle(dir_.path()));
        EXPECT_TRUE(config->controlList().empty());
        EXPECT_FALSE(config->protocol().has_value());
        EXPECT_FALSE(config->queryServiceURL().has_value());
        EXPECT_FALSE(config->groupService());
    }
    // This directory was never created, so there is no list to read. The call must still return an
    // object, since the next line dereferences it.
    const auto none = KSApplyConfiguration(ns::Bundle(dir_.path() / "absent"));
    EXPECT_TRUE(none->controlList().empty());
}

TEST_F(ServiceConfigurationTest, TheNetworkStatusSettingForcesWhatTheServiceSees)
{
    const std::pair<const char*, int> cases[] = {{"wifi", 2}, {"mobile", 1}, {"none", 0}};
    auto source = std::make_shared<net::TestReachabilitySource>();
    net::Reachability::setSource(source);
    for (const auto& [setting, status] : cases) {
        SCOPED_TRACE(setting);
        // The source reports 0 when 1 or 2 is expected, and 2 when 0 is expected. A reading can
        // match only if the setting wins over the source.
        source->setStatus(status == 0 ? 2 : 0);  // the interfaces say otherwise
        writeInfo(std::string("<key>NetworkStatus</key><string>") + setting + "</string>");
        KSApplyConfiguration(ns::Bundle(dir_.path()));
        EXPECT_EQ(net::Reachability().currentReachabilityStatus(), status);
    }
    // The loop ended with "none" forcing 0 while the source reported 2. Reading 2 below shows that
    // the unknown value also lifts the earlier forcing.
    writeInfo("<key>NetworkStatus</key><string>sometimes</string>");
    KSApplyConfiguration(ns::Bundle(dir_.path()));
    EXPECT_EQ(net::Reachability().currentReachabilityStatus(), 2) << "an unknown value leaves the interfaces' word";
}
