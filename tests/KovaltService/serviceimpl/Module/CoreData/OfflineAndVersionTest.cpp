// Offline messages through the engine and the loopback IM server, and the server's version
// answers, on the store over real files.

#include <gtest/gtest.h>

#include <cmath>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "platform/foundation/DateFormatter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

const std::string kOffline = "http://jabber.org/protocol/offline";

// The management client's application-version record, field for field: the store reads the
// record by its field names.
class VersionRecord : public ns::Object {
public:
#define VersionRecord_FIELDS(F)                                                                \
    F(std::int32_t, returnid, 0, ns::Copy)                                                     \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::optional<std::string>, mustUpgrade, {}, ns::Copy)                                   \
    F(std::optional<std::string>, downloadURL, {}, ns::Copy)                                   \
    F(std::optional<std::string>, storeURL, {}, ns::Copy)                                      \
    F(ns::Dictionary, featureDict, {}, ns::Copy)
    NS_FIELDS(VersionRecord, ns::Object, VersionRecord_FIELDS)
};
NS_FIELDS_IMPL(VersionRecord, VersionRecord_FIELDS)

// An offline message as the server delivers it on a view request.
std::string offlineMessage(const std::string& id, const std::string& body, int face = 0)
{
    return "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' id='m-" + id + "'><body face='" +
           std::to_string(face) + "'>" + body + "</body><offline xmlns='" + kOffline +
           "'><item node='2024-01-02T03:04:05Z' id='" + id + "'/></offline></message>";
}

class OfflineMessageTest : public OnlineStoreTest {};

TEST_F(OfflineMessageTest, AnnouncedMessagesAreFetchedAndOnlyThoseTheStoreHoldsOrDroppedAreDeleted)
{
    // No account is open: a message with text cannot be stored, and must stay on the server.
    // The blank one and the one that is only attachment codes are dropped: deleted.
    std::string heads = "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' node='" +
                        kOffline + "'>";
    for (const char* id : {"o1", "o2", "o3"})
        heads += std::string("<item jid='alice@company1' node='2024' name='bob@company1/pip' id='") + id + "'/>";
    heads += "</query></iq>";
    answer({{"disco#items", heads},
            {"action='view' id='o1'", offlineMessage("o1", " \n ") + "<iq type='result' id='{id}'/>"},
            {"action='view' id='o2'", offlineMessage("o2", "/im:a-1//au:b_2/", 1) + "<iq type='result' id='{id}'/>"},
            {"action='view' id='o3'", offlineMessage("o3", "kept for later") + "<iq type='result' id='{id}'/>"},
            {"action='remove'", "<iq type='result' id='{id}'/>"}});

    ASSERT_GE(center_->excuteCmd(std::make_shared<NetCmd_GetOfflineMsgHead>()), 0);
    ASSERT_TRUE(handled(kNCOfflineHeadNotification));
    ASSERT_TRUE(handled(kNCSUCReceiveOfflineMsgNotification, 3));

    std::vector<std::string> views;
    for (const auto& s : sent("action='view'")) views.push_back(s.text);
    ASSERT_EQ(views.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(views[i].find("id='o" + std::to_string(i + 1) + "'"), std::string::npos);

    // A sentinel removal that every earlier request precedes.
    auto sentinel = std::make_shared<NetCmd_DelOfflineMsg>();
    sentinel->setmsgID("sentinel");
    ASSERT_GE(center_->excuteCmd(sentinel), 0);
    ASSERT_TRUE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("id='sentinel'"); }));
    std::vector<std::string> removed;
    for (const auto& s : sent("action='remove'")) {
        for (const char* id : {"o1", "o2", "o3"}) {
            if (s.contains(std::string("id='") + id + "'")) removed.push_back(id);
        }
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"o1", "o2"}));
}

TEST_F(OfflineMessageTest, AnEmptyAnnouncementFetchesNothing)
{
    answer({{"disco#items", "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' node='" +
                                kOffline + "'/></iq>"}});
    ASSERT_GE(center_->excuteCmd(std::make_shared<NetCmd_GetOfflineMsgHead>()), 0);
    ASSERT_TRUE(handled(kNCOfflineHeadNotification));
    EXPECT_TRUE(sent("action='view'").empty());
}

class VersionNoticeTest : public OnlineStoreTest {
protected:
    std::shared_ptr<VersionRecord> versionAnswer(const std::string& latest, const std::string& minimum, int returnid = 0)
    {
        auto info = std::make_shared<VersionRecord>();
        info->setreturnid(returnid);
        info->setversion(latest);
        info->setmustUpgrade(minimum);
        info->setdownloadURL("http://dl.example/kovalt");
        info->setstoreURL("http://store.example/kovalt");
        info->setfeatureDict(ns::Dictionary{{"en", ns::Value("faster")}});
        return info;
    }
};

TEST_F(VersionNoticeTest, TheAnswerGivesTheStatusAndOnlyTheUsersCheckReportsNoNews)
{
    struct Case {
        const char* name;
        std::string latest;
        std::string minimum;
        std::optional<std::string> announced;  // newestVersion before the answer
        bool automatic;
        int status;        // engine status of the answer
        int returnid;
        bool heard;
        int code;          // 0 answered, 1 failed
        int verStatus;
        std::optional<std::string> latestVer;
    };
    const Case cases[] = {
        {"own version, automatic check", "2.1.1", "0", std::nullopt, true, 0, 0, false, 0, 0, std::nullopt},
        {"own version, user's check", "2.1.1", "0", std::nullopt, false, 0, 0, true, 0, 0, "2.1.1"},
        {"older version counts as own", "2.1.0", "0", std::nullopt, false, 0, 0, true, 0, 0, "2.1.1"},
        {"newer, upgrade forced", "2.2", "2.1.2", std::nullopt, true, 0, 0, true, 0, 3, "2.2"},
        {"minimum compared by number", "2.1.12", "2.1.10", std::nullopt, true, 0, 0, true, 0, 3, "2.1.12"},
        {"newer by number, not by text", "10.0", "0", std::nullopt, true, 0, 0, true, 0, 1, "10.0"},
        {"newer, not announced before", "2.2", "0", std::nullopt, true, 0, 0, true, 0, 1, "2.2"},
        {"newer, announced before", "2.2", "0", "2.2", true, 0, 0, true, 0, 2, "2.2"},
        {"newer, minimum met", "2.2", "2.1.1", "2.1.5", true, 0, 0, true, 0, 1, "2.2"},
        {"failed, automatic check stays silent", "", "", std::nullopt, true, 1, 0, false, 0, 0, std::nullopt},
        {"failed, user's check hears it", "", "", std::nullopt, false, 1, 0, true, 1, 0, std::nullopt},
        {"refused by the server", "2.2", "0", std::nullopt, false, 0, 7, true, 1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->sysConfig()->setnewestVersion(c.announced);
        const std::size_t before = delegate_.versions().size();
        post(kNCAppVersionNotification, c.status,
             EIM_StringRecord::make(c.automatic ? CoreData::kAutoVersionCheckTrigger : "user"),
             c.status == 0 ? versionAnswer(c.latest, c.minimum, c.returnid) : nullptr);
        const auto heard = delegate_.versions();
        ASSERT_EQ(heard.size(), before + (c.heard ? 1 : 0));
        if (!c.heard) continue;
        const auto& v = heard.back();
        EXPECT_EQ(v.code, c.code);
        ASSERT_TRUE(v.info);
        EXPECT_EQ(v.info->verStatus(), c.verStatus);
        EXPECT_EQ(v.info->latestVer(), c.latestVer);
        if (c.verStatus != 0) {
            EXPECT_EQ(v.info->downloadURL(), std::optional<std::string>("http://dl.example/kovalt"));
            ASSERT_TRUE(v.info->features().isDictionary());
            EXPECT_EQ(v.info->features().dictionary()["en"], ns::Value("faster"));
        }
        // An answer that came remembers its version as the newest announced.
        if (c.status == 0) {
            EXPECT_EQ(store_->sysConfig()->newestVersion(), std::optional<std::string>(c.latest));
        }
    }
}

TEST_F(VersionNoticeTest, ANewVersionIsNewOnceThenKnown)
{
    for (int expected : {1, 2}) {
        post(kNCAppVersionNotification, 0, EIM_StringRecord::make(CoreData::kAutoVersionCheckTrigger),
             versionAnswer("2.2", "0"));
        ASSERT_FALSE(delegate_.versions().empty());
        EXPECT_EQ(delegate_.versions().back().info->verStatus(), expected);
    }
}

TEST_F(VersionNoticeTest, ClientVersionAnswerSetsTheServerTimeOnlyWhenItSucceeded)
{
    auto answerAt = [](double seconds) {
        auto record = std::make_shared<EIM_MobileClientVer>();
        record->setServerTime(ns::Date(seconds));
        return record;
    };
    post(kNCClientVersionNotification, 0, nullptr, answerAt(5000.0));
    ASSERT_TRUE(store_->serverData().has_value());
    EXPECT_EQ(store_->serverData()->timeIntervalSince1970(), 5000.0);
    post(kNCClientVersionNotification, 1, nullptr, answerAt(9000.0));
    EXPECT_EQ(store_->serverData()->timeIntervalSince1970(), 5000.0);
}

TEST_F(VersionNoticeTest, CompactStampsAreLocalTimeAndOtherTextIsNow)
{
    const ns::DateFormatter readable("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(readable.stringFromDate(store_->dateFromString("20240102030405")), "2024-01-02 03:04:05");
    for (const char* other : {"2024", "", "2024010203040", "x0240102030405"}) {
        SCOPED_TRACE(other);
        EXPECT_LT(std::fabs(store_->dateFromString(other).timeIntervalSinceNow()), 60.0);
    }
}

}  // namespace
}  // namespace storetest
