/*
 * Runs operations of the management service against a loopback site with scripted replies, and
 * checks what the caller's block receives, what the database rows hold and what the request bodies
 * carry. The largest test is a table: for each row it queues a reply, prepares stored values,
 * starts the operation, pumps the main queue until the block answers and then runs the row's own
 * check. The rows share one login and one database, so a value written by one row is still there
 * for the next. The other tests cover the refusals after a logout and a login to a site whose
 * certificate the client does not accept.
 */
#include "tests/support/DBTestSupport.h"
#include "tests/MgtService/MgtServiceTestSupport.h"

#include <nlohmann/json.hpp>

#include "CommonKits/Additions/NSDateAddtions.h"
#include "KMOObject/KMOBase.h"
#include "KMOObject/KMOPubDevice.h"
#include "KMPObject/KMPChannel.h"
#include "MgtPubDB/MgtPubRecords.h"
#include "MgtService/MGTServiceDelegate.h"
#include "NetDriver/HttpTransportCode.h"
#include "tests/support/TestCertificates.h"

using kvtest::MgtSiteReply;
using mgttest::Answer;

namespace {

const std::string kPubText = "kovalt.mobile.mgt.pub";

// Wraps raw JSON text in an envelope of the namespace that the /common/ operations use. The code
// goes inside the envelope and is separate from the transport code that a block gets as its first
// argument.
MgtSiteReply pub(const std::string& type, int code, const std::string& body)
{
    return MgtSiteReply::envelope(kPubText, type, code, body);
}

// One operation against one reply.
struct OperationCase {
    // Goes into SCOPED_TRACE, so a failed expectation inside the loop names its row.
    const char* name;
    // Has to be the path the operation really requests, because the reply is queued under it.
    std::string path;
    // When empty, the loop queues nothing for this row.
    std::optional<MgtSiteReply> reply;
    // Gives only the result of starting the operation, which the loop expects to be kQueued. The
    // answer itself arrives later through the block.
    std::function<std::int32_t(MGTService&, MGTBlock)> call;
    std::function<void(MGTService&)> before;  // prepares stored values
    // The first argument of the block. It is 0 whenever a usable reply came back, even one that
    // refuses the operation, and 12 for the plain text reply "oops".
    int code;
    // The code held by the response object. It can differ from the one above: a permission refused
    // with 200 gives 0 there and 200 here.
    std::int32_t responseCode;
    std::function<void(const ns::Value& out, MGTService&)> check;  // the result and the rows
};

std::string permOf(MGTService& s)
{
    return s.permValueWithPermIDwithJID(1, "alice@corp").value_or("<none>");
}

void storePerm(MGTService& s, const char* value)
{
    s.updatePermValuewithPermIDwithJID(value, 1, "alice@corp");
}

// Gives -1 when the result has no "perm" key, which keeps a missing answer apart from 0 (refused)
// and 1 (granted).
std::int64_t permResult(const ns::Value& out)
{
    const ns::Value* perm = out.dictionary().find("perm");
    return perm ? perm->intValue() : -1;
}


}  // namespace

namespace {

// Searches the stored configuration for one id. The three outcomes stay distinct: no such row, a
// row whose value is null, and a row with a value, which may be the empty string.
std::string configRow(MGTService& s, int id)
{
    for (const ns::Value& v : s.configures()) {
        auto row = v.objectAs<MgtPubConfigure>();
        if (row && row->configureID() == id) return row->value().value_or("<null>");
    }
    return "<no row>";
}

}  // namespace

// Each test starts with alice logged in, because operations such as the channel, permission and
// feedback ones are refused without a login.
class MGTOperationsTest : public mgttest::MgtServiceTest {
protected:
    void SetUp() override
    {
        // Must come first: it adds the account to the site and creates the service that the login
        // uses.
        MgtServiceTest::SetUp();
        loginAlice();
    }
};

// Every row goes through the same steps, so a new case needs only a new entry in the table. The
// permission rows set their own starting value in `before` and so do not depend on the order of
// the rows.
TEST_F(MGTOperationsTest, EachOperationMapsItsReplyIntoItsResultAndRows)
{
    // These lambdas capture nothing and take the service as an argument, so several rows can share
    // one call.
    const auto appInfo = [](MGTService& s, MGTBlock b) { return s.appInfoWithIDsusingBlock({"118"}, b); };
    const auto vCard = [](MGTService& s, MGTBlock b) { return s.vCardWithJIDusingBlock("bob@corp", b); };
    const auto config = [](MGTService& s, MGTBlock b) { return s.configWithVersionusingBlock("3", b); };
    const auto perm = [](MGTService& s, MGTBlock b) { return s.permUsingBlock(b); };
    const auto channel = [](MGTService& s, MGTBlock b) {
        return s.channelDetailWithScreenTypechannelVersionchannelIDsusingBlock("small", "4", {}, b);
    };
    const auto nothing = [](MGTService&) {};
    const OperationCase cases[] = {
        {"app counters, empty list", "/common/GetAppInfo.json", pub("common/getappinfo", 0, R"({"appinfo_list":[]})"),
         appInfo, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             // An empty list gives an empty array, not null. The caller can so tell "no counters"
             // from the transport failure in the next row, where the result is null.
             EXPECT_TRUE(out.isArray());
             EXPECT_TRUE(out.array().empty());
         }},
        {"app counters carry the transport code", "/common/GetAppInfo.json",
         MgtSiteReply::json("oops", "text/plain"), appInfo, nothing, 12, 12,
         [](const ns::Value& out, MGTService&) { EXPECT_TRUE(out.isNull()); }},
        {"app counters, one app", "/common/GetAppInfo.json",
         pub("common/getappinfo", 200, R"({"appinfo_list":[{"app_id":118,"msg_unread":4}]})"), appInfo, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) { EXPECT_TRUE(out.isNull()); }},
        {"card without e-mails or tel", "/common/GetUserInfo.json",
         pub("common/getuserinfo", 0, R"({"jid":"bob@corp","ver":"9","vcard":{"name":"Bob","emails":[]}})"), vCard,
         nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             auto card = out.objectAs<KMOMgtPubvCard>();
             ASSERT_NE(card, nullptr);
             EXPECT_EQ(card->name(), "Bob");
             // The list of e-mails is there but empty, so there is no first one to take.
             EXPECT_EQ(card->email(), std::nullopt);
             EXPECT_EQ(card->tel(), nullptr);
             // In the reply "jid" stands beside "vcard", not inside it. The card is filled from
             // the inner object alone, so its jid stays unset.
             EXPECT_EQ(card->jid(), std::nullopt);
         }},
        {"card with a tel and a company", "/common/GetUserInfo.json",
         pub("common/getuserinfo", 0,
             R"({"vcard":{"emails":["b@x","c@x"],"tel":{"mobiles":["138"],"fixed_tel":[{"landline":"01","ext":"2"}]},"company":{"cid":"corp","full_name":"Corp Ltd"}}})"),
         vCard, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             auto card = out.objectAs<KMOMgtPubvCard>();
             ASSERT_NE(card, nullptr);
             // Of the two addresses in the reply, b@x and c@x, the card keeps the first.
             EXPECT_EQ(card->email(), "b@x");
             ASSERT_NE(card->tel(), nullptr);
             EXPECT_EQ(card->tel()->mobiles()->at(0), ns::Value("138"));
             // Fatal, because the next line indexes the list.
             ASSERT_EQ(card->tel()->fixedTel().size(), 1u);
             EXPECT_EQ(card->tel()->fixedTel()[0]->ext(), "2");
             EXPECT_EQ(card->company()->fullName(), "Corp Ltd");
         }},
        {"configuration with an empty help https", "/common/GetCfgInfo.json",
         pub("common/getcfginfo", 0,
             R"({"version":"7","url_info":{"help":{"http":"http://help","https":""},"score":{"https":"https://score"}}})"),
         config, nothing, 0, 0,
         [](const ns::Value& out, MGTService& s) {
             // The nested url_info is flattened into keys made of the name and the scheme:
             // help.http becomes help_http.
             const ns::Dictionary& d = out.dictionary();
             EXPECT_EQ(d.find("version")->string(), "7");
             EXPECT_EQ(d.find("help_http")->string(), "http://help");
             // The empty address is left out of the result, yet the row with id 8 below holds it
             // as an empty string. The result and the rows treat an empty value differently.
             EXPECT_FALSE(d.contains("help_https"));
             EXPECT_FALSE(d.contains("score_http"));
             EXPECT_EQ(d.find("score_https")->string(), "https://score");
             // Ids 2, 7 and 8 take the version and the two help addresses from this reply. Ids 1
             // and 3 show values that are not in the reply: 2.1.1 and null.
             EXPECT_EQ(configRow(s, 2), "7");
             EXPECT_EQ(configRow(s, 7), "http://help");
             EXPECT_EQ(configRow(s, 8), "");
             EXPECT_EQ(configRow(s, 3), "<null>");
             EXPECT_EQ(configRow(s, 1), "2.1.1");
         }},
        {"configuration without a version", "/common/GetCfgInfo.json", pub("common/getcfginfo", 0, R"({})"), config,
         nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             // A body without any of the fields still gives a dictionary, just without the keys,
             // so callers have to look for "version" before they use it.
             EXPECT_TRUE(out.isDictionary());
             EXPECT_FALSE(out.dictionary().contains("version"));
         }},
        {"advert returns the body", "/advert/GetImageAdDetailRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.advert", "advert/GetImageAdDetailRequest", 0,
                                R"({"display_position":1,"ver":"5","advert_list":[{"advert_id":"a1"}]})"),
         [](MGTService& s, MGTBlock b) {
             return s.advertWithScreenTypedisplayPositionversionadvertIDsusingBlock("small", 1, "4", {}, b);
         },
         nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             auto body = out.objectAs<KMPAdvertImageListDetail>();
             ASSERT_NE(body, nullptr);
             EXPECT_EQ(body->ver(), "5");
             ASSERT_EQ(body->advert_list().size(), 1u);
         }},
        {"channel returns the body", "/channel/GetChannelDetailRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                R"({"channels_ver":"6","channel_list":[{"channelid":3}]})"),
         channel, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) {
             // The result is the whole parsed body. When the envelope carries a body of another
             // class, as in the next row, the result is null although both codes are 0.
             auto body = out.objectAs<KMPChannelListDetail>();
             ASSERT_NE(body, nullptr);
             EXPECT_EQ(body->channel_list().at(0)->channelid(), 3);
         }},
        {"channel answered with a body of another class", "/channel/GetChannelDetailRequest.json",
         pub("common/login", 0, R"({"jid":"x@y"})"), channel, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) { EXPECT_TRUE(out.isNull()); }},
        {"feedback gives nothing", "/feedback/UploadFeedbackRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.feedback", "feedback/uploadfeedbackrequest", 0, "{}"),
         [](MGTService& s, MGTBlock b) {
             // Built inside the call, so the feedback and its device exist only for this row.
             auto feedback = std::make_shared<KMOFeedback>();
             feedback->setcontent("slow");
             auto device = std::make_shared<KMOPubDeviceInfo>();
             device->setosVersion("8.0");
             device->setscreenWidth(1024);
             feedback->setdevice(device);
             return s.feedbackWithObjectwithAppVerusingBlock(feedback, "2.1.1", b);
         },
         nothing, 0, 0, [](const ns::Value& out, MGTService&) { EXPECT_TRUE(out.isNull()); }},
        {"permission equal to the stored value writes nothing", "/perm/PermRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.perm", "perm/permrequest", 0, R"({"enc":{"perm":1}})"), perm,
         [](MGTService& s) { storePerm(s, "01"); }, 0, 0,
         [](const ns::Value& out, MGTService& s) {
             // The stored "01" and the 1 in the reply are equal as numbers, so no write takes
             // place and the text keeps its leading zero. A write would have left "1", as the next
             // row shows.
             EXPECT_EQ(permResult(out), 1);
             EXPECT_EQ(permOf(s), "01");
         }},
        {"permission without a stored value", "/perm/PermRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.perm", "perm/permrequest", 0, R"({"enc":{"perm":1}})"), perm,
         [](MGTService& s) { s.updatePermValuewithPermIDwithJID(std::nullopt, 1, "alice@corp"); }, 0, 0,
         [](const ns::Value& out, MGTService& s) {
             // With null stored there is nothing equal to the 1 in the reply, so the value is
             // written, in its plain form "1".
             EXPECT_EQ(permResult(out), 1);
             EXPECT_EQ(permOf(s), "1");
         }},
        {"permission refused with 200", "/perm/PermRequest.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.perm", "perm/permrequest", 200, "null"), perm,
         [](MGTService& s) { storePerm(s, "1"); }, 0, 200,
         [](const ns::Value& out, MGTService& s) {
             // A refusal still gives the caller a result, with perm 0, and it also overwrites the
             // stored "1" with "0". An earlier grant does not outlive it.
             EXPECT_EQ(permResult(out), 0);
             EXPECT_EQ(permOf(s), "0");
         }},
        {"permission from an empty reply", "/perm/PermRequest.json", MgtSiteReply::json(""), perm,
         [](MGTService& s) { storePerm(s, "1"); }, 0, 0,
         [](const ns::Value& out, MGTService& s) {
             // A reply without any content counts as not granted: both codes are 0, but the stored
             // "1" becomes "0" just as in the refusal above.
             EXPECT_EQ(permResult(out), 0);
             EXPECT_EQ(permOf(s), "0");
         }},
        {"recommendation", "/recommend/RecommendPhone.json",
         MgtSiteReply::envelope("kovalt.mobile.mgt.recommend", "recommend/recommendphone", 0, R"({"dest_phone":"139"})"),
         [](MGTService& s, MGTBlock b) { return s.recommendWithPhoneNumberusingBlock("139", b); }, nothing, 0, 0,
         [](const ns::Value& out, MGTService&) { EXPECT_EQ(out.dictionary().find("dest_phone")->string(), "139"); }},
        {"server time", "/common/GetServerTime.json",
         pub("common/getservertime", 0, R"({"server_time":1710000000000})"),
         [](MGTService& s, MGTBlock b) { return s.serverTimeusingBlock(nullptr, b); }, nothing, 0, 0,
         [](const ns::Value& out, MGTService& s) {
             EXPECT_EQ(out.dateValue(), *NSDateAddtions::dateSince1970(1710000000000));
             // The time goes to two places: the result for the caller and the info of the logged
             // in user.
             EXPECT_EQ(s.user()->info()->mgtTime(), NSDateAddtions::dateSince1970(1710000000000));
         }},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the call, since the request may reach the site as soon as the operation
        // starts.
        if (c.reply) site_.queueReply(c.path, *c.reply);
        c.before(*service_);
        // A fresh list for each row, so that an answer to an earlier row cannot satisfy the wait
        // below. The block shares ownership of the list, which therefore outlives a late answer.
        auto answers = std::make_shared<std::vector<Answer>>();
        EXPECT_EQ(c.call(*service_, recorder(answers)), MGTService::kQueued);
        // Fatal, because front() needs an element. A time-out here ends the whole table, not just
        // this row.
        ASSERT_TRUE(waitFor(answers));
        EXPECT_EQ(answers->front().code, c.code);
        EXPECT_EQ(answers->front().responseCode(), c.responseCode);
        c.check(answers->front().out(), *service_);
    }
}

// Starts three operations in a row and reads their bodies from the site's record of requests. The
// answers matter only as the sign that all three requests have been sent.
TEST_F(MGTOperationsTest, RequestBodiesCarryTheArgumentsAndTheDevice)
{
    auto answers = std::make_shared<std::vector<Answer>>();
    auto feedback = std::make_shared<KMOFeedback>();
    feedback->setcontent("slow");
    auto device = std::make_shared<KMOPubDeviceInfo>();
    device->setosVersion("8.0");
    device->setnetworkCarrier("Carrier");
    device->setscreenWidth(1024);
    device->setscreenHeight(768);
    feedback->setdevice(device);
    service_->feedbackWithObjectwithAppVerusingBlock(feedback, "2.1.1", recorder(answers));
    service_->advertWithScreenTypedisplayPositionversionadvertIDsusingBlock("big", 1, "4", {ns::Value("a")},
                                                                            recorder(answers));
    service_->vCardWithJIDusingBlock("bob@corp", recorder(answers));
    ASSERT_TRUE(waitFor(answers, 3));
    // Takes the first request at the path; at(0) throws if there was none. The parsed objects
    // below are const, so each key that is read has to be present.
    const auto body = [&](const std::string& path) { return nlohmann::json::parse(requestsTo(path).at(0).body); };
    const auto fb = body("/feedback/UploadFeedbackRequest.json");
    EXPECT_EQ(fb["app_ver"], "2.1.1");
    EXPECT_EQ(fb["content"], "slow");
    EXPECT_EQ(fb["device"]["os_ver"], "8.0");
    EXPECT_EQ(fb["device"]["network_carrier"], "Carrier");
    // No proxy port was set on the device above, so 80 is the value it sends when left alone.
    EXPECT_EQ(fb["device"]["proxy_port"], 80);
    // Width and height are plain fields of the device object but travel in a nested "screen"
    // object.
    EXPECT_EQ(fb["device"]["screen"]["width"], 1024);
    EXPECT_EQ(fb["device"]["screen"]["height"], 768);
    const auto ad = body("/advert/GetImageAdDetailRequest.json");
    EXPECT_EQ(ad["screen_type"], "big");
    EXPECT_EQ(ad["display_position"], 1);
    EXPECT_EQ(ad["advert_ids"][0], "a");
    const auto card = body("/common/GetUserInfo.json");
    EXPECT_EQ(card["jid"], "bob@corp");
    EXPECT_EQ(card["photo"], 1);
    // The key is sent with a null value, not left out, when there is no version to report for this
    // card.
    EXPECT_TRUE(card["ver"].is_null());
}

namespace {

// Records the code of each server time callback, so the test can see both that the delegate was
// told and how often.
class ServerTimeDelegate : public MGTServiceDelegate {
public:
    void requestServerTimewithObject(int code, const std::shared_ptr<MGTHttpRespose>&) override { codes.push_back(code); }
    std::vector<int> codes;
};

}  // namespace

// After a logout the operations differ in how they refuse. The first four only return
// kRefusedNotLoggedIn, the server time also answers its block and the delegate, and the app
// counters go out as usual.
TEST_F(MGTOperationsTest, NotLoggedInRefusesWithoutACallbackButTheServerTimeAnswersOne)
{
    service_->startLogout();
    ServerTimeDelegate delegate;
    service_->setDelegate(&delegate);
    auto answers = std::make_shared<std::vector<Answer>>();
    EXPECT_EQ(service_->channelDetailWithScreenTypechannelVersionchannelIDsusingBlock("small", "1", {}, recorder(answers)),
              MGTService::kRefusedNotLoggedIn);
    EXPECT_EQ(service_->permUsingBlock(recorder(answers)), MGTService::kRefusedNotLoggedIn);
    // The refusal comes even though the feedback is null.
    EXPECT_EQ(service_->feedbackWithObjectwithAppVerusingBlock(nullptr, "2.1.1", recorder(answers)),
              MGTService::kRefusedNotLoggedIn);
    EXPECT_EQ(service_->avatarWithJIDdataFromNetusingBlock("bob@corp", true, recorder(answers)),
              MGTService::kRefusedNotLoggedIn);
    // Gives a callback that was posted to the main queue the time to show up; without this the
    // check for no answers would prove little.
    dispatch::runMainFor(0.1);
    EXPECT_TRUE(answers->empty());
    EXPECT_EQ(service_->serverTimeusingBlock(nullptr, recorder(answers)), MGTService::kRefusedNotLoggedIn);
    // Nothing is pumped between the call and this line, so the block has to have run inside the
    // call itself.
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front().code, 1);
    // A 0 here shows that the block got a response object: without one the helper returns -1.
    EXPECT_EQ(answers->front().responseCode(), 0);
    EXPECT_TRUE(answers->front().out().isNull());
    EXPECT_EQ(delegate.codes, std::vector<int>{1});
    // The app counters check no status.
    EXPECT_EQ(service_->appInfoWithIDsusingBlock({"118"}, recorder(answers)), MGTService::kQueued);
    // Waits for two, because the answer of the server time is already in the list.
    ASSERT_TRUE(waitFor(answers, 2));
    // The refused channel request never reached the site.
    EXPECT_EQ(requestsTo("/channel/GetChannelDetailRequest.json").size(), 0u);
    // The delegate is a local object, so the service must let go of its address before the test
    // returns.
    service_->setDelegate(nullptr);
}

// An https site whose certificate comes from another CA: the login fails at the transport,
// and nothing is stored.
class MGTUntrustedSiteTest : public mgttest::MgtServiceTest {
protected:
    // The certificates go to the base constructor, which runs before any ordinary member of this
    // class exists. That is why certs_ has to be static.
    MGTUntrustedSiteTest()
        : MgtServiceTest(kvtest::ManagementSite::Options{true, certs_.otherServer().certificate,
                                                         certs_.otherServer().key, {}})
    {
    }
    void SetUp() override
    {
        // The client is told to accept the test CA, while the site presents a certificate from the
        // other one. The client is shared by the whole process, so TearDown has to undo this
        // setting.
        net::HttpClient::shared().setDefaultCaFile(certs_.caFile().string());
        MgtServiceTest::SetUp();
    }
    void TearDown() override
    {
        // Runs first because it waits for outstanding requests; only then does the CA setting
        // change back.
        MgtServiceTest::TearDown();
        net::HttpClient::shared().setDefaultCaFile({});
    }
    static kvtest::TestCertificates certs_;
};

kvtest::TestCertificates MGTUntrustedSiteTest::certs_{"127.0.0.1"};

// Checks the failure from both ends: the caller gets the transport code, and neither the user, the
// service nor the database shows any trace of a login.
TEST_F(MGTUntrustedSiteTest, TheLoginFailsAtTheTransportAndStoresNothing)
{
    auto user = makeUser();
    const Answer answer = login(user);
    EXPECT_EQ(answer.code, kHttpConnectionFailure);
    EXPECT_EQ(service_->status(), MGTService::kNotLoggedIn);
    EXPECT_EQ(user->info()->token(), std::nullopt);
    EXPECT_TRUE(service_->logininfos().empty());
    // The connection fails before any HTTP request is sent, so the site never sees the login name
    // or the password hash.
    EXPECT_TRUE(site_.requests().empty());
}
