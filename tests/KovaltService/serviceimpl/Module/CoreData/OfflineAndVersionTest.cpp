// Offline messages through the engine and the loopback IM server, and the server's version
// answers, on the store over real files.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "platform/foundation/DateFormatter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

// Drives the store through two kinds of input and checks what it keeps, answers and tells its
// delegate. Offline-message tests script the loopback server: a head request yields an
// announcement, the store asks for each id, and a delivered message leaves the wait stack and may
// be removed from the server. Version tests bypass the server and post finished engine events,
// delivered on the test's thread. Database rows, the stanzas the server received and the recorded
// delegate calls serve as evidence, so the offline tests wait for notifications or stanzas before
// they read them.
const std::string kOffline = "http://jabber.org/protocol/offline";

// The management client's application-version record, field for field: the store reads the
// record by its field names.
class VersionRecord : public ns::Object {
public:
// One list feeds both NS_FIELDS inside the class and NS_FIELDS_IMPL after it, so a field is added
// or renamed here alone. Setters keep the field's exact spelling, as in setreturnid.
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

// An offline message as the server delivers it: single-chat text with its offline stamp and id,
// and an optional extension (a location).
std::string offlineMessage(const std::string& id, const std::string& body, int face = 0, const std::string& extra = "",
                           const std::string& from = "bob@company1")
{
    // The id appears twice in different forms: "m-o1" on the message itself and "o1" on the
    // offline item. The store's MsgID column and the removal requests use the second, which is why
    // the queries look for 'o1'. Body and extra are pasted in unescaped, so callers pass text that
    // is already valid XML.
    return "<message from='" + from + "/pip' to='alice@company1/pip' type='chat' id='m-" + id + "'><body face='" +
           std::to_string(face) + "'>" + body + "</body>" + extra + "<offline xmlns='" + kOffline +
           "'><item node='2024-01-02T03:04:05Z' id='" + id + "'/></offline></message>";
}

// The announcement of the offline messages `ids`.
std::string announcement(const std::vector<std::string>& ids)
{
    // The literal {id} stays in the text until the server script replaces it with the id of the
    // request being answered; without that the client could not match the result to its request.
    std::string heads = "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' node='" +
                        kOffline + "'>";
    // With no ids the loop adds nothing and the result is a well-formed query without items, which
    // the empty-announcement test relies on.
    for (const auto& id : ids)
        heads += "<item jid='alice@company1' node='2024' name='bob@company1/pip' id='" + id + "'/>";
    return heads + "</query></iq>";
}

// The city carries an escaped ampersand so that the stored value, "Bei & jing", shows the entity
// was decoded on the way in.
const std::string kOfflineLocation =
    "<x xmlns='tavor:location'><location><type>3</type><info><longitude>116.25</longitude><latitude>39.5</latitude>"
    "<location_provider>gps</location_provider><city>Bei &amp; jing</city><text>Gate 3</text></info><map><pic/>"
    "<url/></map></location></x>";

// Helpers for the message round trip. A test installs its server script before calling announce(),
// and calls removedIds() after the deliveries it wants to account for.
class OfflineMessageTest : public OnlineStoreTest {
protected:
    // Asks for the announcement and waits until the store fetched every message it names.
    void announce(std::size_t count)
    {
        ASSERT_TRUE(handledAfter(kNCOfflineHeadNotification,
                                 [&] { ASSERT_GE(center_->excuteCmd(std::make_shared<NetCmd_GetOfflineMsgHead>()), 0); }));
        // The count is the running total of view requests in the test, not the size of this
        // announcement: the repeated-login test announces one message at a time and passes 1, 2
        // and 3.
        ASSERT_EQ(stanzasWith("action='view'", 0, count).size(), count);
    }
    // The ids the client asked the server to remove, in order, once a sentinel removal sent
    // after everything before it has arrived.
    std::vector<std::string> removedIds()
    {
        auto sentinel = std::make_shared<NetCmd_DelOfflineMsg>();
        sentinel->setmsgID("sentinel");
        EXPECT_GE(center_->excuteCmd(sentinel), 0);
        EXPECT_TRUE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("id='sentinel'"); }));
        std::vector<std::string> removed;
        for (const auto& s : sent("action='remove'")) {
            const std::string at = "<item action='remove' id='";
            // Moves past the opening quote, so "<item action='remove' id='o1'" gives "o1". This
            // needs action written before id and one item per stanza. Duplicates are kept, since a
            // test may count how often the same id was removed.
            const std::size_t from = s.text.find(at) + at.size();
            const std::string id = s.text.substr(from, s.text.find('\'', from) - from);
            if (id != "sentinel") removed.push_back(id);
        }
        return removed;
    }
};

TEST_F(OfflineMessageTest, EachAnnouncedIdWaitsUntilItsDeliveryAndOnlyAStoredMessageIsRemoved)
{
    openAccount();
    // The server notes, as each removal arrives, whether the store held the message by then.
    // The script outlives this body when an assertion ends it early: it holds what it writes.
    struct Held {
        std::mutex mutex;
        std::vector<std::string> atRemoval;
    };
    const auto held = std::make_shared<Held>();
    server_->setScript([this, held](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        if (s.contains("disco#items")) {
            reply.text = chattest::withId(announcement({"o1", "o2", "o3"}), s.attribute("id"));
        } else if (s.contains("action='view'")) {
            // The view request gets an empty result without the message. The messages come only
            // from the pushes below, so the test can look at the wait stack between one delivery
            // and the next.
            reply.text = chattest::withId("<iq type='result' id='{id}'/>", s.attribute("id"));
        } else if (s.contains("action='remove'")) {
            // The quotes are part of the match, so only the exact id counts. The sentinel removal
            // matches none of the three and leaves no entry, but is still answered.
            for (const char* id : {"o1", "o2", "o3"}) {
                if (!s.contains(std::string("id='") + id + "'")) continue;
                const auto rows = scalar(std::string("select count(*) from MU_SUCMsg where MsgID = '") + id + "'");
                // Locked only after the query, so the mutex is not held while the database is
                // read.
                std::lock_guard lock(held->mutex);
                held->atRemoval.push_back(std::string(id) + " " + rows.value_or("?"));
            }
            reply.text = chattest::withId("<iq type='result' id='{id}'/>", s.attribute("id"));
        } else {
            // Everything else, outside the three offline requests, is left to the server's default
            // handling.
            reply.action = kvtest::ImServer::Reply::Action::Default;
        }
        return reply;
    });

    announce(3);
    // Nothing has been delivered yet, so all three ids wait, in the order announced.
    EXPECT_EQ(store_->msgList(), (std::vector<std::string>{"o1", "o2", "o3"}));

    struct Delivery {
        std::string stanza;
        std::vector<std::string> waiting;  // the wait stack afterwards
    };
    // Delivered out of the announced order on purpose: o2 goes first and must be taken from the
    // middle, leaving o1 and o3. A store that simply popped an end of the list would fail here.
    const Delivery deliveries[] = {
        {offlineMessage("o2", " \n "), {"o1", "o3"}},              // blank: dropped, still popped
        {offlineMessage("o1", "kept for later"), {"o3"}},
        {offlineMessage("o3", "", 0, kOfflineLocation), {}},              // a location and no text
    };
    for (const Delivery& d : deliveries) {
        SCOPED_TRACE(d.stanza);
        // Returns once the store has handled the push, so the wait stack read next already
        // reflects this delivery.
        ASSERT_TRUE(handledAfter(kNCSUCReceiveOfflineMsgNotification, [&] { ASSERT_TRUE(server_->push(d.stanza)); }));
        EXPECT_EQ(store_->msgList(), d.waiting);
    }
    // Three deliveries, yet the step is reported finished a single time.
    EXPECT_EQ(delegate_.count("step 5 YES"), 1u);

    // Removals follow the order of delivery, not the order of the announcement.
    EXPECT_EQ(removedIds(), (std::vector<std::string>{"o2", "o1", "o3"}));
    {
        std::lock_guard lock(held->mutex);
        // Each entry is the id and its row count when the removal arrived. "o1 1" and "o3 1" show
        // the row was written before the server was told to forget the message; the reverse order
        // could lose it. "o2 0" is the blank message, removed without being stored.
        EXPECT_EQ(held->atRemoval, (std::vector<std::string>{"o2 0", "o1 1", "o3 1"}));
    }
    EXPECT_EQ(scalar("select Status || ' ' || Msg from MU_SUCMsg where MsgID = 'o1'"),
              std::optional<std::string>("1 kept for later"));
    // The location is kept apart from the message text and found through the message's RecordID,
    // so that key is read first.
    const auto located = scalar("select RecordID from MU_SUCMsg where MsgID = 'o3'");
    ASSERT_TRUE(located.has_value());
    EXPECT_EQ(scalar("select Msg from MU_SUCMsg where MsgID = 'o3'"), std::optional<std::string>(""));
    const auto location = store_->queryLocationInDatabaserecordid(1, std::stoll(*located));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->locationType(), 3);
    EXPECT_EQ(location->city(), "Bei & jing");
}

TEST_F(OfflineMessageTest, AMessageTheStoreCannotKeepStaysOnTheServerButLeavesTheWaitStack)
{
    // No account is open: a message with text cannot be stored, and must stay on the server.
    // The blank one and the one that is only attachment codes are dropped: removed.
    answer({{"disco#items", announcement({"o1", "o2", "o3"})},
            {"action='view' id='o1'", offlineMessage("o1", " \n ") + "<iq type='result' id='{id}'/>"},
            {"action='view' id='o2'", offlineMessage("o2", "/im:a-1//au:b_2/", 1) + "<iq type='result' id='{id}'/>"},
            {"action='view' id='o3'", offlineMessage("o3", "kept for later") + "<iq type='result' id='{id}'/>"},
            {"action='remove'", "<iq type='result' id='{id}'/>"}});
    announce(3);
    // Counts from the start of the test instead of using handledAfter: the messages come with the
    // view answers and may already have been handled while announce() was waiting.
    ASSERT_TRUE(handled(kNCSUCReceiveOfflineMsgNotification, 3));
    EXPECT_TRUE(store_->msgList().empty());
    // The sentinel makes the absence of o3 meaningful: a removal sent for it earlier would have
    // arrived by now.
    EXPECT_EQ(removedIds(), (std::vector<std::string>{"o1", "o2"}));
}

TEST_F(OfflineMessageTest, AMessageDeliveredAgainBecauseItsDeletionWasLostIsStoredOnce)
{
    // The server keeps a message until its deletion arrives; one that was lost (the connection
    // dropped first) announces the message again with the next login. A message of another
    // sender under the same id is a message of its own.
    openAccount();
    // Same offline id, different sender. It is pushed directly later, without being announced, so
    // it never enters the wait stack.
    const std::string other = offlineMessage("o1", "not the same", 0, "", "pat@company1");
    answer({{"disco#items", announcement({"o1"})},
            {"action='view' id='o1'", offlineMessage("o1", "only once") + "<iq type='result' id='{id}'/>"},
            {"action='remove'", "<iq type='result' id='{id}'/>"}});
    // Each round stands for a login by asking for the announcement again on the same connection;
    // the script goes on offering o1 although its removal was answered.
    for (std::size_t login = 1; login <= 3; ++login) {
        SCOPED_TRACE(login);
        announce(login);
        ASSERT_TRUE(handled(kNCSUCReceiveOfflineMsgNotification, login));
        EXPECT_TRUE(store_->msgList().empty());
    }
    ASSERT_TRUE(handledAfter(kNCSUCReceiveOfflineMsgNotification, [&] { ASSERT_TRUE(server_->push(other)); }));

    // The inner ordering makes the joined text follow the order of storing. Bob's three deliveries
    // give one row, and pat's message gives a second, so the id alone does not decide what is a
    // duplicate. The "/pip" resource is absent from UserJID.
    EXPECT_EQ(scalar("select group_concat(UserJID || ' ' || Msg, ', ') from (select * from MU_SUCMsg where MsgID = "
                     "'o1' order by RecordID)"),
              std::optional<std::string>("bob@company1 only once, pat@company1 not the same"));
    // Repeats must not raise the unread count either: three deliveries from bob leave it at 1.
    EXPECT_EQ(scalar("select UnReadMsgCount from MU_RecentMsg where MsgRecordID = 'bob@company1'"),
              std::optional<std::string>("1"));
    // Three deliveries from bob and one from pat. A duplicate is not stored but is still removed,
    // otherwise the server would offer it at each login.
    EXPECT_EQ(removedIds(), (std::vector<std::string>{"o1", "o1", "o1", "o1"}));
}

TEST_F(OfflineMessageTest, AnEmptyAnnouncementFetchesNothing)
{
    answer({{"disco#items", announcement({})}});
    announce(0);
    EXPECT_TRUE(store_->msgList().empty());
    EXPECT_TRUE(sent("action='view'").empty());
}

class VersionNoticeTest : public OnlineStoreTest {
protected:
    // The minimum goes into mustUpgrade, which holds a version string and not a flag; "0" lies
    // below the client's own version and so forces nothing. A nonzero returnid makes the answer a
    // refusal.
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
        // 0 means no newer version or a failure, 1 newer and not yet announced, 2 newer but
        // already announced, 3 newer with the client's own version below the minimum.
        int verStatus;
        std::optional<std::string> latestVer;
    };
    // The client's own version is 2.1.1. A minimum of 2.1.2 is above it and forces the upgrade
    // (3), while a minimum of 2.1.1 is met and does not (1). "10.0" sorts before "2.1.1" as text
    // but is the newer number. With 2.2 already announced the status is 2; with 2.1.5 announced,
    // 2.2 is still news (1).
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
        // Set anew for each case because an answered check overwrites it, and the value left by
        // one case would change the status of the next.
        store_->sysConfig()->setnewestVersion(c.announced);
        const std::size_t before = delegate_.versions().size();
        // The trigger string in the input record is what marks a check as automatic. The event is
        // delivered synchronously, so the delegate can be read right after; a failed check carries
        // no record at all.
        post(kNCAppVersionNotification, c.status,
             EIM_StringRecord::make(c.automatic ? CoreData::kAutoVersionCheckTrigger : "user"),
             c.status == 0 ? versionAnswer(c.latest, c.minimum, c.returnid) : nullptr);
        const auto heard = delegate_.versions();
        // Comparing with the count taken before also catches a silent case that does call the
        // delegate.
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
            // The version is remembered as answered, not as reported: 2.1.0 is kept although the
            // delegate hears 2.1.1. The refused case has engine status 0 and so belongs here too,
            // with its 2.2 remembered.
            EXPECT_EQ(store_->sysConfig()->newestVersion(), std::optional<std::string>(c.latest));
        }
    }
}

TEST_F(VersionNoticeTest, ANewVersionIsNewOnceThenKnown)
{
    // Both rounds post the same answer, and newestVersion is deliberately not reset between them:
    // the first round stores 2.2, which turns the second result from 1 into 2.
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
    // The failed answer carries a different, usable time, so only its status can be the reason the
    // store keeps 5000.
    post(kNCClientVersionNotification, 1, nullptr, answerAt(9000.0));
    EXPECT_EQ(store_->serverData()->timeIntervalSince1970(), 5000.0);
}

TEST_F(VersionNoticeTest, CompactStampsAreLocalTimeAndOtherTextIsNow)
{
    const ns::DateFormatter readable("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(readable.stringFromDate(store_->dateFromString("20240102030405")), "2024-01-02 03:04:05");
    // Too short, empty, one digit short of the fourteen, and the right length with a letter in
    // front: neither length nor digits alone make a stamp.
    for (const char* other : {"2024", "", "2024010203040", "x0240102030405"}) {
        SCOPED_TRACE(other);
        // The fallback is the moment of the call, so the difference is small but not zero; a
        // minute leaves room for a slow run.
        EXPECT_LT(std::fabs(store_->dateFromString(other).timeIntervalSinceNow()), 60.0);
    }
}

}  // namespace
}  // namespace storetest
