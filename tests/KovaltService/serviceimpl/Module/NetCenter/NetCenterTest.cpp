/*
 * Tests the net center as the relay between the engine, the management client, the control lookup
 * and the observers of the default notification centre. Engine events go in through the handler
 * and come out as notifications on the global queue, one at a time and in order, whereas lookup
 * and management results are posted on the calling thread. The tests share one net center, which
 * the fixture resets around each of them. Numbered records made by `marker` and read by `markerOf`
 * tie a notification to the call that caused it. Before a test concludes that something did not
 * happen, it drains the global queue or waits for a sentinel stanza.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TimeZone.h"
#include "platform/net/Carrier.h"
#include "platform/net/HttpClient.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/controlserver/ControlServer.h"

using netcentertest::drainGlobalQueue;
using netcentertest::Heard;
using netcentertest::LoggedInNetCenterTest;
using netcentertest::NetCenterTest;
using netcentertest::Recorder;

namespace {

// Packs a number as text into a string record, so that it can travel through the net center as an
// ordinary parameter: `marker(17)` carries "17", and `markerOf` turns that back into 17.
std::shared_ptr<ns::Object> marker(int n) { return EIM_StringRecord::make(std::to_string(n)); }

int markerOf(const std::shared_ptr<ns::Object>& object)
{
    auto record = std::dynamic_pointer_cast<EIM_StringRecord>(object);
    // A null or foreign object gives -1000, which lies outside the numbers used as markers here
    // (the lowest is -1), so it cannot pass for a real one.
    return record ? std::atoi(record->Text().c_str()) : -1000;
}

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Installing the sink hands back the one that was active; the destructor puts it back,
        // which also ends the use of the captured `this`.
        previous_ = ns::SystemLog::shared().setSink([this](ns::LogLevel, std::string_view line) {
            // Engine and queue threads may log while the test reads, so both sides take the mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += std::string(line) + "\n";
        });
    }
    ~LogCapture() { ns::SystemLog::shared().setSink(previous_); }
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    ns::SystemLog::Sink previous_;
    mutable std::mutex mutex_;
    std::string text_;
};

// A management client that records how the net center set it up and reports on demand.
class RecordingMgtClient : public MGT_CProcess {
public:
    // Notes the site and reports success without setting up anything else; the other arguments are
    // ignored.
    int MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int, int, const std::optional<std::string>&, int,
                                                     const std::string& site) override
    {
        // The parameter hides the member of the same name, hence `this->`.
        this->site = site;
        return 0;
    }
    void setOs(const std::string& os) override { this->os = os; }
    void setDelegate(WebNetDelegate* delegate) override { this->delegate = delegate; }

    std::string site;
    std::string os;
    // A plain pointer that owns nothing. It is null until the net center registers itself, and a
    // reset of the net center has to make it null again on the client it gives up.
    WebNetDelegate* delegate = nullptr;
};

}  // namespace

// ---- Engine events ----

TEST_F(NetCenterTest, EachNamedEngineEventIsPostedOnceOnTheGlobalQueueAndOthersAreDropped)
{
    // Without a list of names the recorder keeps whatever carries net center data, so an event
    // posted under an unexpected name is caught too.
    Recorder recorder;
    const std::thread::id caller = std::this_thread::get_id();
    // Starts below zero and runs to 143, to include numbers at both ends that must be dropped. The
    // event number doubles as the marker, so a notification can be traced to its event without
    // relying on its name.
    for (int event = -1; event <= 143; ++event) {
        center_->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(static_cast<std::int16_t>(event), nullptr, 2, 7,
                                                                   marker(event));
    }
    // The posts run on other threads; reading the recorder before the queue is drained could miss
    // some of them and make a dropped event look the same as a late one.
    ASSERT_TRUE(drainGlobalQueue());

    std::map<int, std::string> posted;
    for (const Heard& h : recorder.heard()) {
        const int event = markerOf(h.data->out_pParam());
        // `emplace` refuses a key that is already present, which is how a second post of the same
        // event shows up.
        EXPECT_TRUE(posted.emplace(event, h.name).second) << "event " << event << " posted twice";
        EXPECT_TRUE(h.onGlobalQueue) << h.name;
        EXPECT_NE(h.thread, caller) << h.name;
        // Status 2 and error code 7 differ, so mixing them up on the way would be noticed.
        EXPECT_EQ(h.data->out_status(), 2);
        EXPECT_EQ(h.data->out_errorcode(), 7);
        EXPECT_EQ(h.data->in_pParam(), nullptr);
    }
    // 65 of the 145 numbers tried have a name while the group service is off. Naming another
    // engine event changes this count.
    EXPECT_EQ(posted.size(), 65u);

    // Samples from both kinds. Events 5 and 122 are dropped here but get names in the next test,
    // once the group service is switched on.
    const struct {
        int event;
        const char* name;  // nullptr: nothing posted
    } cases[] = {
        {-1, nullptr}, {0, nullptr}, {1, "NCTcpLoginNotification"}, {5, nullptr}, {22, nullptr},
        {26, "NCSUCReceiveMsgNotification"}, {28, nullptr}, {50, "NSWeiboMessageNotification"}, {59, nullptr},
        {76, nullptr}, {121, "NCContactSignatureNotification"}, {122, nullptr},
        {142, "NCDisConnectedEIMServerNotification"}, {143, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const auto it = posted.find(c.event);
        if (c.name == nullptr) {
            EXPECT_EQ(it, posted.end());
        } else {
            ASSERT_NE(it, posted.end());
            EXPECT_EQ(it->second, c.name);
        }
    }
}

TEST_F(NetCenterTest, TheGroupSwitchMakesTheGroupServiceAndNamesTheGroupEvents)
{
    // The 21 events expected by name. The list posted below has 22 numbers: 124 is sent as well
    // but is missing here, so it must stay unnamed even with the service on.
    const std::map<int, std::string> named = {
        {5, "NCConfigureInfoResponseNotification"}, {6, "NCUserPermInfoResponseNotification"},
        {122, "NCGroupFetchListNotification"}, {123, "NCGroupFetchGroupNotification"},
        {125, "NCGroupFetchGroupAuthCodeNotification"}, {126, "NCGroupCreateNewGroupNotification"},
        {127, "NCGroupInfoUpdateNotification"}, {128, "NCGroupServiceUpdateNotification"},
        {129, "NCGroupResourseUpdateNotification"}, {130, "NCGroupNewMessageNotification"},
        {131, "NCGroupNewInviteNotification"}, {132, "NCGroupRejectInviteNotification"},
        {133, "NCGroupMembersUpdateNotification"}, {134, "NCGroupAssignNotification"},
        {135, "NCGroupDestroyNotification"}, {136, "NCGroupOfflineMsgNotification"},
        {137, "NCGroupPushStatusNotification"}, {138, "NCGroupSetPushStatusNotifiation"},
        {139, "NCGroupNewListFileNotification"}, {140, "NCGroupDeleteListFileNotification"},
        {141, "NCGroupNewMsgFileNotification"},
    };
    // Posts the group events once and returns what was heard, by event number. Each call has its
    // own recorder and drains the queue before reading, so no round sees the posts of another.
    auto postAll = [&] {
        Recorder recorder;
        for (int event : {5, 6, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139,
                          140, 141}) {
            center_->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(static_cast<std::int16_t>(event), nullptr, 0,
                                                                       0, marker(event));
        }
        EXPECT_TRUE(drainGlobalQueue());
        std::map<int, std::string> posted;
        for (const Heard& h : recorder.heard()) posted.emplace(markerOf(h.data->out_pParam()), h.name);
        return posted;
    };
    // A manager of this test's own hears the events.
    ScopedSeam<GroupManager> manager(GroupManager::makeProvisional());
    EXPECT_FALSE(center_->groupService());
    // With the switch off the whole list is dropped, including 5 and 6, which lie outside the 122
    // to 141 block.
    EXPECT_TRUE(postAll().empty());

    // The test changes the configuration object the net center was given earlier and applies it
    // again with `initConfig` before it looks for the effect.
    config_->setgroupService(true);
    center_->initConfig(config_);
    const auto service = center_->groupService();
    ASSERT_TRUE(service);
    // The cast converts the manager to the delegate's interface, so that both sides compare as the
    // same pointer type.
    EXPECT_EQ(service->delegate(), std::static_pointer_cast<GroupServiceDelegate>(GroupManager::defaultManager()));
    EXPECT_EQ(postAll(), named);
    // Applying the configuration again keeps the service.
    center_->initConfig(config_);
    // The same object is required, not just a service of the same kind: a replaced one would leave
    // earlier holders with a service the net center no longer uses.
    EXPECT_EQ(center_->groupService(), service);

    config_->setgroupService(false);
    center_->initConfig(config_);
    EXPECT_FALSE(center_->groupService());
    // The local `service` still refers to the old object, which makes it possible to see that its
    // delegate was cleared when the net center let it go.
    EXPECT_FALSE(service->delegate());
    EXPECT_TRUE(postAll().empty());
}

TEST_F(NetCenterTest, EventsFromSeveralEngineThreadsAtOnceEachArriveExactlyOnce)
{
    Recorder recorder({kNCSUCReceiveMsgNotification});
    constexpr int kThreads = 6;
    constexpr int kPerThread = 500;
    // Holds the threads back until all have been created, so that their calls overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it; the rest may be captured by
        // reference since the threads are joined before those locals end.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread has its own block of numbers: thread 2 with `i` 10 sends 2 * 500 +
                // 10 = 1010. Together the blocks cover 0 to 2999 without a gap or overlap.
                center_->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(kEventSUCRecvLive, nullptr, 0, 0,
                                                                           marker(t * kPerThread + i));
            }
        });
    }
    go.store(true);
    for (auto& thread : threads) thread.join();
    // Waits for 3000 notifications. The drain that follows lets any surplus arrive too; without it
    // a duplicate could come after the count was reached and go unseen.
    ASSERT_TRUE(recorder.waitFor(kNCSUCReceiveMsgNotification, kThreads * kPerThread));
    ASSERT_TRUE(drainGlobalQueue());

    std::vector<int> seen(kThreads * kPerThread, 0);
    for (const Heard& h : recorder.heard()) {
        const int n = markerOf(h.data->out_pParam());
        // Checked before the number is used as an index, as a foreign record would give -1000.
        ASSERT_TRUE(n >= 0 && n < kThreads * kPerThread) << n;
        ++seen[static_cast<std::size_t>(n)];
    }
    for (int n = 0; n < kThreads * kPerThread; ++n) ASSERT_EQ(seen[static_cast<std::size_t>(n)], 1) << n;
}

// The events of the engine are observed one at a time, in the order the engine reported them,
// off the reporting thread, also when an observer takes its time.
TEST_F(NetCenterTest, EngineEventsAreObservedOneAtATimeInTheOrderReported)
{
    constexpr int kEvents = 300;
    std::mutex mutex;
    std::vector<int> order;
    // The number of observer calls running at this moment.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offGlobalQueue{false};
    const ns::NotificationToken token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kNCSUCReceiveMsgNotification, nullptr, [&](const ns::Notification& n) {
            // `fetch_add` returns the value before the addition, so anything but 0 means that
            // another call had not finished yet.
            if (inside.fetch_add(1) != 0) overlapped = true;
            if (!dispatch::globalQueue().isCurrent()) offGlobalQueue = true;
            const auto data = std::dynamic_pointer_cast<NetCenterData>(n.object);
            // Foreign data becomes -1, a number missing from the expected order, so it makes the
            // final comparison fail.
            const int marker = data ? markerOf(data->out_pParam()) : -1;
            // Makes the calls for 0, 7, 14 and so on slow, which gives later events a chance to
            // overtake or overlap if delivery were not strictly serial.
            if (marker % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(marker);
            }
            inside.fetch_sub(1);
        });
    for (int n = 0; n < kEvents; ++n) {
        center_->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(kEventSUCRecvLive, nullptr, 0, 0, marker(n));
    }
    // Must come before the observer is removed and the results are read: the observer refers to
    // locals of this test, and events still queued would be missing from `order`.
    ASSERT_TRUE(drainGlobalQueue());
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    std::vector<int> expected(kEvents);
    for (int n = 0; n < kEvents; ++n) expected[static_cast<std::size_t>(n)] = n;
    std::lock_guard<std::mutex> lock(mutex);
    // One comparison covers lost, repeated and reordered events.
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offGlobalQueue);
}

TEST_F(LoggedInNetCenterTest, AReceivedChatMessagePostsItsRecordWithoutARequestRecord)
{
    Recorder recorder({kNCSUCReceiveMsgNotification});
    ASSERT_TRUE(server_->push("<message from='bob@company1/pip' to='alice@company1/pip' type='chat' id='m1'>"
                              "<body>hello</body></message>"));
    // The message is pushed by the server and handled on other threads, so the test has to wait
    // before it takes the first record.
    ASSERT_TRUE(recorder.waitFor(kNCSUCReceiveMsgNotification));
    const Heard heard = recorder.named(kNCSUCReceiveMsgNotification).front();
    EXPECT_TRUE(heard.onGlobalQueue);
    EXPECT_EQ(heard.data->in_pParam(), nullptr);
    EXPECT_EQ(heard.data->out_status(), 0);
    auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(heard.data->out_pParam());
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->sucmsg());
    EXPECT_EQ(record->sucmsg()->Msg(), "hello");
    // The sender is reported without the resource: "bob@company1/pip" becomes "bob@company1".
    EXPECT_EQ(record->sucmsg()->FromJID(), "bob@company1");
}

TEST_F(LoggedInNetCenterTest, AfterResetEngineEventsReachNobodyUntilTheNextOpen)
{
    // A command in the list and the push flag set, to see reset clear them.
    ASSERT_EQ(center_->excuteCmd(std::make_shared<NetCmd_IMNecessaryDataDownload>()), 0);
    center_->setConnected(true);
    center_->reset();
    // Starts at a value other than 0, so the check below also fails if the callback is not run.
    std::size_t commands = 99;
    center_->fetchCMDList([&](const auto& list) { commands = list.size(); });
    EXPECT_EQ(commands, 0u);
    EXPECT_FALSE(center_->connected());
    EXPECT_EQ(center_->eimProcess().GetEIMStatus(), kEIMStatusClosed);

    // The engine used directly after the reset: its login is reported to nobody.
    Recorder recorder;
    // Going to the engine directly bypasses `openEIMServernetType`, the call after which events
    // are expected to be heard again.
    CEIMProcess& engine = center_->eimProcess();
    ASSERT_EQ(engine.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(loginInfo(), kConnectTypeTcp, 1, "", 0), 0);
    ASSERT_EQ(engine.StartLogin(0), 0);
    // Shows that the login really took place; otherwise the empty recorder below could simply mean
    // that there was nothing to report.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return engine.GetEIMStatus() == kEIMStatusLoggedIn; }, netcentertest::kWait));
    (void)engine.Close();  // joins the engine's threads: whatever it reported has been handed on
    ASSERT_TRUE(drainGlobalQueue());
    EXPECT_TRUE(recorder.heard().empty());

    // Opened through the net center, the next login is heard.
    ASSERT_EQ(center_->openEIMServernetType(loginInfo(), kConnectTypeTcp), 0);
    ASSERT_EQ(center_->startLoginEIMServer(false), 0);
    // The recorder was still empty before this login, so the first login notification it holds
    // belongs to this one.
    ASSERT_TRUE(recorder.waitFor(kNCTcpLoginNotification));
    EXPECT_EQ(recorder.named(kNCTcpLoginNotification).front().data->out_status(), kEventStatusDone);
}

// ---- Commands ----

TEST_F(NetCenterTest, TheCommandListKeepsTheLastThousandCommandsInOrder)
{
    std::vector<std::shared_ptr<NetCommand>> commands;
    // This command class answers 0 without a login, so the list can be filled with no server. Five
    // more than the limit are made to push the oldest out.
    for (std::size_t i = 0; i < NetCenter::kCommandListLimit + 5; ++i) {
        commands.push_back(std::make_shared<NetCmd_IMNecessaryDataDownload>());
    }
    center_->excuteCmds(commands);
    center_->fetchCMDList([&](const std::deque<std::shared_ptr<NetCommand>>& list) {
        ASSERT_EQ(list.size(), NetCenter::kCommandListLimit);
        // Commands 0 to 4 have been dropped from the front, which leaves number 5 as the oldest.
        EXPECT_EQ(list.front(), commands[5]);
        EXPECT_EQ(list.back(), commands.back());
    });
    // A refused command is kept all the same, and its refusal is answered unchanged.
    const auto refused = std::make_shared<NetCmd_GetOrgVersion>();
    EXPECT_EQ(center_->excuteCmd(refused), kEIMWrongState);
    center_->fetchCMDList([&](const auto& list) { EXPECT_EQ(list.back(), refused); });
}

// ---- Push status ----

TEST_F(LoggedInNetCenterTest, PushStatusIsRememberedWhileNotConnectedAndSentOnlyWhenDue)
{
    struct Step {
        const char* what;
        std::function<void(NetCenter&)> action;
        std::string sent;  // the device element written, "" when nothing is sent
    };
    // Computed the same way as the expected stanza text needs it, because the device id differs
    // between machines and data roots.
    const std::string id = KArith::URLEncode(KArith::DeviceID());
    const auto device = [&](const std::string& token, int status) {
        return "<device id='" + id + "' token='" + token + "' status='" + std::to_string(status) + "'/>";
    };
    // The steps build on each other and cannot be reordered: each starts from the token, connected
    // flag and stored status left by the one before. Status 3 is stored first, sent on connecting,
    // skipped when checked again, and then replaced by 1.
    const std::vector<Step> steps = {
        {"not connected: remembered, not sent", [](NetCenter& c) { c.sendDevicePushStatuscheckCurrent(3, false); }, ""},
        {"connecting sends the remembered status, token without spaces",
         [](NetCenter& c) { c.setConnected(true); }, device("abcd1234", 3)},
        {"checked and unchanged: nothing", [](NetCenter& c) { c.sendDevicePushStatuscheckCurrent(3, true); }, ""},
        {"checked and changed: sent", [](NetCenter& c) { c.sendDevicePushStatuscheckCurrent(1, true); },
         device("abcd1234", 1)},
        {"unchecked and unchanged: sent", [](NetCenter& c) { c.sendDevicePushStatuscheckCurrent(1, false); },
         device("abcd1234", 1)},
        {"stored -1 always counts as changed",
         [](NetCenter& c) {
             // Stores -1 beforehand, so that the stored and the requested status are equal; an
             // ordinary comparison would then send nothing.
             c.config()->setpushStatus(-1);
             c.sendDevicePushStatuscheckCurrent(-1, true);
         },
         device("abcd1234", -1)},
        {"no token: empty token and status 0",
         [](NetCenter& c) {
             // From here the stanza has status 0 although 5 is passed, while 5 is what gets
             // remembered, as the last check of the test shows.
             c.setDeviceToken({});
             c.sendDevicePushStatuscheckCurrent(5, false);
         },
         device("", 0)},
    };
    // The token is given with spaces, while the expected element holds "abcd1234".
    center_->setDeviceToken("ab cd 12 34");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t before = server_->stanzas().size();
        step.action(*center_);
        // A sentinel after the step: the queue is in order, so what the step sent comes first.
        ASSERT_EQ(center_->eimProcess().Sync_QueryUpdate("sentinel"), 0);
        const auto sentinel = stanzasWith("tavor:sync", before);
        ASSERT_EQ(sentinel.size(), 1u);
        // A count of 0 is met at once, so this looks at the record without waiting. That is enough
        // because the sentinel, sent last, has already arrived.
        const auto pushes = stanzasWith("tavor:mobile_push", before, 0);
        if (step.sent.empty()) {
            EXPECT_TRUE(pushes.empty());
        } else {
            ASSERT_EQ(pushes.size(), 1u);
            EXPECT_TRUE(pushes.front().contains(step.sent)) << pushes.front().text;
        }
    }
    // The remembered status is the one requested in the last step, not the 0 written to the stanza
    // for lack of a token.
    EXPECT_EQ(config_->pushStatus(), 5);
}

TEST_F(LoggedInNetCenterTest, TheLogShowsNeitherThePasswordHashNorTheDeviceToken)
{
    // Installed before the token is set, so that lines written by that call are captured too.
    LogCapture log;
    center_->setDeviceToken("secret-device-token");
    center_->setConnected(true);
    ASSERT_EQ(center_->openEIMServernetType(loginInfo(), kConnectTypeTcp), 0);
    const std::string text = log.text();
    // Together with the last check this shows that logging was captured at all; with an empty text
    // the two checks for absence would pass without meaning anything.
    EXPECT_NE(text.find("login name = alice"), std::string::npos) << text;
    EXPECT_EQ(text.find(KArith::ComputeSHA("secret")), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-device-token"), std::string::npos) << text;
    EXPECT_NE(text.find("deviceStatus:"), std::string::npos) << text;
}

// ---- Client version ----

TEST_F(LoggedInNetCenterTest, TheClientVersionRecordDescribesTheEmulatedDevice)
{
    const char* previousTz = std::getenv("TZ");
    // Copied, because the pointer from `getenv` may no longer be valid after `setenv`.
    const std::string savedTz = previousTz ? previousTz : "";
    setenv("TZ", "Asia/Shanghai", 1);
    // The local zone has to be determined afresh after `TZ` changes, here and again when it is put
    // back.
    ns::TimeZone::resetLocal();
    // The ampersand in the name checks the escaping: it has to appear as an entity in the
    // attribute.
    net::Carrier::setCurrent({"Carrier & Co", "460", "01", "cn", "CTRadioAccessTechnologyLTE"});
    net::HttpClient::shared().setDefaultProxy("http://user:pw@proxy.example:3128/");
    // Width and height are multiplied by the scale: 1024 * 2 = 2048 and 768 * 2 = 1536 are the
    // sizes expected in the stanza.
    NetCenter::setScreenMetrics({1024, 768, 2});

    const std::size_t before = server_->stanzas().size();
    // The result is only stored here. A failing assertion would leave the test at once and skip
    // the lines below that restore the process-wide settings.
    const int result = center_->sendMobileVersionnetType("3.6.0", std::string("wifi"));

    NetCenter::setScreenMetrics({});
    net::HttpClient::shared().setDefaultProxy({});
    net::Carrier::setCurrent({});
    // An unset variable is not the same as an empty one, so it is removed again if it did not
    // exist before.
    if (previousTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
    ns::TimeZone::resetLocal();

    ASSERT_EQ(result, 0);
    const auto sent = stanzasWith("tavor:m_version", before);
    ASSERT_EQ(sent.size(), 1u);
    const kvtest::ImStanza& s = sent.front();
    // The offset +8 follows from the zone set above, and the network type LTE from the carrier's
    // radio technology, not from the "wifi" passed in the call.
    for (const std::string fragment :
         {"<mobile version='3.6.0' timezone='+8'>", "model='iPad'", "manufacturers='Apple'", "os_ver='8.0'",
          "network_carrier='Carrier &amp; Co'", "network_type='LTE'", "proxy_address='proxy.example'",
          "proxy_port='3128'", "screen_width='2048'", "screen_height='1536'", "<chat recv_id='0'/>",
          "<group ver='1.0'/>"}) {
        EXPECT_TRUE(s.contains(fragment)) << fragment << " in " << s.text;
    }
    // Of the proxy setting only host and port belong in the stanza; the password must not appear
    // anywhere in it.
    EXPECT_FALSE(s.contains("pw")) << s.text;
}

// ---- Control lookup and management events ----

TEST_F(NetCenterTest, LookupAndManagementResultsArePostedOnTheReportingThreadBeforeTheCallReturns)
{
    kvtest::ControlServer control;
    control.setDefaultLocationReply(kvtest::ControlReply::servers(0, {{"tcp", "im.example", "5222"}}));
    control.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 1));
    config_->setcontrolList({control.url()});
    config_->setqueryServiceURL(control.url() + "/status");

    Recorder recorder;
    // The name contains form separators on purpose: unless it is encoded, the server would split
    // it into several fields and the check on the received form would fail.
    center_->connectControlWithloginName("a&b=c");
    center_->queryService();
    // Read without draining the queue or pumping, which is what proves that both results were
    // posted before the calls returned.
    const auto heard = recorder.heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, kNCControlConnectNotification);
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(heard[0].data->out_loginCheckResult());
    // `get_if` gives null when the result holds another alternative. The pointer leads into data
    // owned by `heard`, which stays alive to the end of the test.
    const auto* servers = std::get_if<ControlResultInfo>(heard[0].data->out_loginCheckResult().get());
    ASSERT_NE(servers, nullptr);
    EXPECT_EQ(servers->Tcp_EimServerHost, std::optional<std::string>("im.example"));
    EXPECT_EQ(heard[1].name, kNCQueryServiceNotification);
    EXPECT_EQ(heard[1].data->out_status(), 0);
    const auto requests = control.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().form.at("name"), "a&b=c");

    // Management results: type 17 is named, type 5 is not.
    for (const int type : {17, 5}) {
        // Here the marker travels as the request parameter, unlike in the engine tests, so it is
        // read back from `in_pParam`.
        center_->handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(type, marker(type), 0, 0, nullptr);
    }
    const auto all = recorder.heard();
    // Two notifications from before plus one for type 17; type 5 adds none.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].name, kNCAppVersionNotification);
    EXPECT_EQ(markerOf(all[2].data->in_pParam()), 17);
}

TEST_F(NetCenterTest, TheConfigurationChoosesTheManagementSiteAndTheClientKind)
{
    // Keeps each client alive after the net center has dropped it, so the old one can still be
    // examined. Declared before the factory, whose function refers to it.
    std::vector<std::shared_ptr<RecordingMgtClient>> made;
    ScopedFactory<MGT_CProcess> factory([&made] {
        made.push_back(std::make_shared<RecordingMgtClient>());
        return made.back();
    });
    // The two rows differ in both switches: the release flag selects the site, and the client kind
    // selects the name passed to `setOs`.
    const struct {
        bool release;
        int clientRes;
        const char* site;
        const char* os;
    } cases[] = {
        {true, 1, "https://release.example/mgt/", "ipad"},
        {false, 0, "https://test.example/mgt/", "iphone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        auto config = std::make_shared<KSNetworkConfig>();
        config->setisReleaseVer(c.release);
        config->setclientRes(c.clientRes);
        config->setmgtReleaseSite("https://release.example/mgt/");
        config->setmgtTestSite("https://test.example/mgt/");
        center_->initConfig(config);
        EXPECT_EQ(center_->defaultMGTAddress(), c.site);
        // Guards the uses of `made.back()`; it would fail if applying a configuration did not go
        // through the factory.
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made.back()->site, c.site);
        EXPECT_EQ(made.back()->os, c.os);
        EXPECT_EQ(made.back()->delegate, center_.get());
        EXPECT_EQ(center_->mgtProcess(), made.back());
    }
    // A reset makes a fresh client for the same site; the old one no longer reports here.
    const auto before = made.back();
    center_->reset();
    EXPECT_NE(center_->mgtProcess(), before);
    // The old client holds only a plain pointer to the net center, so it has to be detached when
    // it is replaced.
    EXPECT_EQ(before->delegate, nullptr);
    // The configuration outlives the reset: the fresh client gets the site of the last row.
    EXPECT_EQ(made.back()->site, "https://test.example/mgt/");
    // Gives the shared net center the fixture's configuration again in place of the one from the
    // table.
    center_->initConfig(config_);
}
