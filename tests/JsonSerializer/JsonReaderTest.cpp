/*
 * Checks how parsed JSON becomes typed objects: an envelope is filled from the reply, and its
 * namespace and type select the class of the body. Table-driven cases feed whole replies through
 * the parser and the reader, then compare envelope, body and captured log. Further tests look at
 * the class table directly, including its first use from several threads, and at the helpers that
 * convert lists and fill a single object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPMgtPub.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/LogCapture.h"

namespace {

using kvtest::LogCapture;

// A parse failure is recorded here without stopping the test and comes back as null, so the caller
// has to check the envelope before using it.
std::shared_ptr<KMPMgt> readReply(const std::string& text)
{
    const auto parsed = KVJsonParser::objectWithData(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? dictionaryToKPMClass(*parsed) : nullptr;
}

template <class T>
std::shared_ptr<T> bodyAs(const std::shared_ptr<KMPMgt>& envelope)
{
    return envelope ? std::dynamic_pointer_cast<T>(envelope->body()) : nullptr;
}

constexpr const char* kPub = "kovalt.mobile.mgt.pub";

// `code` and `body` go in as raw JSON, which lets a case pass 3.9, true or a quoted "600" as the
// code. The namespace and type are put between quotes without escaping, so they must not hold
// quotes or backslashes.
std::string reply(const std::string& nameSpace, const std::string& type, const std::string& code,
                  const std::string& body)
{
    return R"({"ns":")" + nameSpace + R"(","type":")" + type + R"(","code":)" + code + R"(,"body":)" + body + "}";
}

// One reply and all that is expected of it. `ns` and `type` are optional because an envelope can
// lack them, which differs from holding an empty text.
struct ReaderCase {
    const char* name;
    std::string json;
    std::optional<std::string> ns;
    std::optional<std::string> type;
    std::int32_t code;
    const char* bodyClass;  // nullptr: no body
    // May be empty. It runs only when a body class is expected and a body is there, and an ASSERT
    // inside it leaves just the lambda, not the whole test.
    std::function<void(const ns::Object&)> checkBody;
    std::vector<std::string> log;  // the lines logged, whole
};

// For a reply that lacks the namespace or the type, the caller passes "(null)", the text the log
// shows in its place.
std::string missingReaderClassLine(const std::string& nameSpace, const std::string& type)
{
    return "[error] (JsonSerializer Error) serializer can't find the Class for nc(" + nameSpace + "),type(" + type + ").";
}

}  // namespace

// Every shape of reply that a server (or a faulty one) sends: the envelope, the body's class
// and fields, and exactly what is logged.
TEST(JsonReader, ReadsEveryReplyShapeIntoItsEnvelope)
{
    const ReaderCase cases[] = {
        {"null body: no body, nothing logged", reply(kPub, "common/login", "0", "null"), kPub, "common/login", 0,
         nullptr, nullptr, {}},
        {"unknown pair", reply(kPub, "common/nothing", "5", "{}"), kPub, "common/nothing", 5, nullptr, nullptr,
         {missingReaderClassLine(kPub, "common/nothing")}},
        {"a row whose class does not exist",
         reply("kovalt.mobile.mgt.worklog", "worklog/addAttachmentRequest", "0", "{}"), "kovalt.mobile.mgt.worklog",
         "worklog/addAttachmentRequest", 0, nullptr, nullptr,
         {missingReaderClassLine("kovalt.mobile.mgt.worklog", "worklog/addAttachmentRequest")}},
        {"the type in any case; the body's own type field",
         reply(kPub, "common/InvalidToken", "600", R"({"type":3,"server_time":1418000000000})"), kPub,
         "common/InvalidToken", 600, "KMPMgtInvalideToken",
         [](const ns::Object& b) {
             const auto& t = dynamic_cast<const KMPMgtInvalideToken&>(b);
             // The body's numeric "type" must not be mixed up with the envelope's text field of
             // the same name.
             EXPECT_EQ(t.type(), 3);
             // Milliseconds since 1970 need more than 32 bits, so this also shows that the value
             // is not narrowed.
             EXPECT_EQ(t.server_time(), 1418000000000);
         },
         {}},
        {"a namespace in upper case finds nothing", reply("KOVALT.MOBILE.MGT.PUB", "common/Login", "0", "{}"),
         "KOVALT.MOBILE.MGT.PUB", "common/Login", 0, nullptr, nullptr,
         {missingReaderClassLine("KOVALT.MOBILE.MGT.PUB", "common/Login")}},
        {"keys in another case are not taken; null and missing keep the defaults",
         reply(kPub, "common/login", "0",
               R"({"Token":"x","token":"t1","TOKEN_DURATION":5,"token_duration":null,"extra":[1,2]})"),
         kPub, "common/login", 0, "KMPMgtPubLogin",
         [](const ns::Object& b) {
             const auto& login = dynamic_cast<const KMPMgtPubLogin&>(b);
             // "Token" comes first in the reply with the value "x"; only the exact spelling
             // "token" may fill the field.
             EXPECT_EQ(login.token(), "t1");
             // 30 is the constructor's value: the null leaves it alone, and the 5 stands under a
             // key in upper case.
             EXPECT_EQ(login.token_duration(), 30);
             EXPECT_EQ(login.jid(), std::nullopt);
         },
         {}},
        {"three elements in order, each with its own list; a missing display time keeps 3",
         reply("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", "0",
               R"({"channels_ver":"7","channel_list":[)"
               R"({"channelid":1,"names":[{"lang":"chs","name":"A"},{"lang":"en","name":"a"}],"image":null},)"
               R"({"channelid":2,"names":[],"image":{"filename":"2.zip"}},)"
               R"({"channelid":3,"win":"embed"}]})"),
         "kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0, "KMPChannelListDetail",
         [](const ns::Object& b) {
             const auto& list = dynamic_cast<const KMPChannelListDetail&>(b);
             // Must be an ASSERT, since the lines below index the list.
             ASSERT_EQ(list.channel_list().size(), 3u);
             EXPECT_EQ(list.channel_list()[0]->channelid(), 1);
             ASSERT_EQ(list.channel_list()[0]->names().size(), 2u);
             EXPECT_EQ(list.channel_list()[0]->names()[1]->name(), "a");
             // An explicit null for a nested object gives no object, rather than one with default
             // fields.
             EXPECT_EQ(list.channel_list()[0]->image(), nullptr);
             EXPECT_EQ(list.channel_list()[1]->image()->filename(), "2.zip");
             EXPECT_TRUE(list.channel_list()[1]->names().empty());
             EXPECT_EQ(list.channel_list()[2]->win(), "embed");
         },
         {}},
        {"the code as text", reply(kPub, "common/getservertime", R"("600")", "{}"), kPub, "common/getservertime",
         600, "KMPMgtServerTime", nullptr, {}},
        {"text with leading digits", reply(kPub, "common/getservertime", R"(" 12abc")", "{}"), kPub,
         "common/getservertime", 12, "KMPMgtServerTime", nullptr, {}},
        {"text without digits", reply(kPub, "common/getservertime", R"("abc")", "{}"), kPub, "common/getservertime",
         0, "KMPMgtServerTime", nullptr, {}},
        {"a fraction is dropped", reply(kPub, "common/getservertime", "3.9", "{}"), kPub, "common/getservertime", 3,
         "KMPMgtServerTime", nullptr, {}},
        {"a boolean counts as 1", reply(kPub, "common/getservertime", "true", "{}"), kPub, "common/getservertime", 1,
         "KMPMgtServerTime", nullptr, {}},
        {"an int64 above 2^32: whole in an int64 field, held at the top of an int32 (never 0)",
         reply(kPub, "common/getservertime", "4294967296", R"({"server_time":4294967296123})"), kPub,
         "common/getservertime", 2147483647, "KMPMgtServerTime",
         [](const ns::Object& b) { EXPECT_EQ(dynamic_cast<const KMPMgtServerTime&>(b).server_time(), 4294967296123); },
         {}},
        {"misfits leave the constructor value",
         reply(kPub, "common/getuserinfo", "0",
               R"({"jid":{"a":1},"ver":12,"vcard":{"name":true,"account":2.5,"emails":[{"a":1},"e@x",3],)"
               R"("parttime_titles":[1,"x",{"tid":"t"}],"tel":[1],"company":"c","dept":{"dids":"d"}}})"),
         kPub, "common/getuserinfo", 0, "KMPMgtPubvCard",
         [](const ns::Object& b) {
             const auto& card = dynamic_cast<const KMPMgtPubvCard&>(b);
             // An object cannot be turned into text, so the field stays absent.
             EXPECT_EQ(card.jid(), std::nullopt);
             // Scalars do convert for a text field: 12 becomes "12" here, and below true becomes
             // "1" and 2.5 becomes "2.5".
             EXPECT_EQ(card.ver(), "12");
             ASSERT_NE(card.vcard(), nullptr);
             const KMPMgtPubvCardInfo& info = *card.vcard();
             EXPECT_EQ(info.name(), "1");
             EXPECT_EQ(info.account(), "2.5");
             // This list has no element class, so the object, the text and the number all stay.
             // The titles below do have one, and there 1 and "x" are dropped, leaving one of
             // three.
             ASSERT_EQ(info.emails().size(), 3u);  // taken as they come
             EXPECT_EQ(info.emails()[1], ns::Value("e@x"));
             ASSERT_EQ(info.parttime_titles().size(), 1u);  // only the JSON object
             EXPECT_EQ(info.parttime_titles()[0]->tid(), "t");
             // The reply holds a list for "tel" and a text for "company"; neither can fill a
             // nested object, so both stay null.
             EXPECT_EQ(info.tel(), nullptr);
             EXPECT_EQ(info.company(), nullptr);
             // "dept" is an object and gets created, but its "dids" is a text where a list
             // belongs, so that list remains empty.
             ASSERT_NE(info.dept(), nullptr);
             EXPECT_TRUE(info.dept()->dids().empty());
         },
         {}},
        {"null or missing namespace and type", R"({"ns":null,"code":7,"body":{}})", "kovalt.mobile.mgt", std::nullopt,
         7, nullptr, nullptr, {missingReaderClassLine("(null)", "(null)")}},
        {"a found class with the body missing", R"({"ns":"kovalt.mobile.mgt.perm","type":"perm/permrequest"})",
         "kovalt.mobile.mgt.perm", "perm/permrequest", 0, nullptr, nullptr, {}},
        {"a body that is not an object", reply("kovalt.mobile.mgt.perm", "perm/permrequest", "0", "[1]"),
         "kovalt.mobile.mgt.perm", "perm/permrequest", 0, nullptr, nullptr, {}},
        {"a nested object missing stays absent", reply("kovalt.mobile.mgt.perm", "perm/permrequest", "0", "{}"),
         "kovalt.mobile.mgt.perm", "perm/permrequest", 0, "KMPPerm",
         [](const ns::Object& b) { EXPECT_EQ(dynamic_cast<const KMPPerm&>(b).enc(), nullptr); }, {}},
        {"the upload type only as the server spells it",
         reply("kovalt.mobile.mgt.fileserver", "fileserver/uploadfilerequest", "0", "{}"),
         "kovalt.mobile.mgt.fileserver", "fileserver/uploadfilerequest", 0, nullptr, nullptr,
         {missingReaderClassLine("kovalt.mobile.mgt.fileserver", "fileserver/uploadfilerequest")}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, in place before the reply is read, so that the comparison
        // at the end sees the lines of this case alone.
        LogCapture log;
        const auto envelope = readReply(c.json);
        // Stops the test, as every check below dereferences the envelope.
        ASSERT_NE(envelope, nullptr);
        // For the reply with a null namespace this is the constructor's "kovalt.mobile.mgt", while
        // the expected log line says "(null)": the log shows what the reply held, not what the
        // envelope ended up with.
        EXPECT_EQ(envelope->ns(), c.ns);
        EXPECT_EQ(envelope->type(), c.type);
        // The code is an int32 that takes numbers, booleans and text: " 12abc" gives 12, "abc"
        // gives 0, and 4294967296 is held at 2147483647.
        EXPECT_EQ(envelope->code(), c.code);
        if (c.bodyClass == nullptr) {
            // Two different causes end here: no class for the pair, which is logged, or a body
            // that is null, missing or not an object, which is silent. The log comparison below
            // tells them apart.
            EXPECT_EQ(envelope->body(), nullptr);
        } else {
            ASSERT_NE(envelope->body(), nullptr);
            // Does not stop on a mismatch; the reference casts in checkBody would then throw
            // std::bad_cast, which also fails the test.
            EXPECT_STREQ(envelope->body()->className(), c.bodyClass);
            if (c.checkBody) c.checkBody(*envelope->body());
        }
        EXPECT_EQ(log.lines, c.log);
    }
}

TEST(JsonReader, ATopLevelThatIsNoObjectGivesNoEnvelope)
{
    for (const char* text : {"[1,2]", "\"text\"", "12", "null"}) {
        SCOPED_TRACE(text);
        // The optional is dereferenced unchecked because all four texts are valid JSON. Even
        // "null" parses, to a null value, and it is the reader that answers with no envelope.
        EXPECT_EQ(dictionaryToKPMClass(*KVJsonParser::objectWithData(text)), nullptr);
    }
}

TEST(JsonReader, BodyClassTableRows)
{
    struct Row { const char* ns; const char* type; const char* cls; };
    // The type matches in any case, but the namespace must match whole: "common/login" is found
    // under kPub and not under its prefix "kovalt.mobile.mgt" or under
    // "kovalt.mobile.mgt.webjs.pub".
    const Row rows[] = {
        {kPub, "common/login", "KMPMgtPubLogin"},
        {kPub, "COMMON/LOGIN", "KMPMgtPubLogin"},
        {kPub, "common/invalidtoken", "KMPMgtInvalideToken"},
        {"kovalt.mobile.mgt.advert", "advert/GetImageAdDetailRequest", "KMPAdvertImageListDetail"},
        {"kovalt.mobile.mgt.recommend", "recommend/recommendphone", "KMRecd_RecommendPhone"},
        {"kovalt.mobile.mgt", "common/login", nullptr},
        {"kovalt.mobile.mgt.worklog", "worklog/finishuploadfilerequest", nullptr},
        {"kovalt.mobile.mgt.webjs.pub", "common/login", nullptr},
        {"", "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.ns) + " " + r.type);
        const ns::ClassInfo* cls = getClassWithType(r.ns, r.type);
        if (r.cls == nullptr) {
            // An unknown pair answers null, as does an empty namespace with an empty type.
            EXPECT_EQ(cls, nullptr);
        } else {
            ASSERT_NE(cls, nullptr);
            EXPECT_STREQ(cls->name, r.cls);
        }
    }
}

// The first lookups come from eight threads at once, in a process of their own (so that the
// table is not built yet): one build, and every thread gets the same answers.
TEST(JsonReaderDeathTest, FirstLookupsFromEightThreadsBuildTheTableOnce)
{
    // The threadsafe style runs the test binary again for the child process, so lookups made by
    // earlier tests cannot have built the table there. A plain fork would inherit it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 when all answers agree and 1 otherwise, because
    // expectations that fail inside it would not reach the parent's results.
    EXPECT_EXIT(
        {
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<const ns::ClassInfo*> found(8 * 3, nullptr);
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                // `t` is captured by value, since the loop goes on changing it while the thread
                // runs; the shared objects are captured by reference and outlive the threads,
                // which are joined below.
                threads.emplace_back([&, t] {
                    // Start gate: each thread reports in and spins until `go`, which is set once
                    // all eight are ready. Without it the first thread could finish its lookups
                    // before the last one starts.
                    ++ready;
                    while (!go) std::this_thread::yield();
                    // Each thread writes only its own three slots, 6 to 8 for t = 2, so the vector
                    // needs no lock; it was sized beforehand and never grows.
                    found[t * 3] = getClassWithType(kPub, "common/getappinfo");
                    found[t * 3 + 1] = getClassWithType("kovalt.mobile.mgt.channel", "channel/GetChannelDetailRequest");
                    found[t * 3 + 2] = getClassWithType(kPub, "common/none");
                });
            }
            while (ready < 8) std::this_thread::yield();
            go = true;
            for (auto& thread : threads) thread.join();
            bool same = bodyClassTableBuilds() == 1;
            for (int t = 0; t < 8; ++t) {
                // Addresses are compared, not names: every thread must get the one ClassInfo of
                // the class, and null for the unknown type.
                same = same && found[t * 3] == &KMPMgtPubAppList::classInfo() &&
                       found[t * 3 + 1] == &KMPChannelListDetail::classInfo() && found[t * 3 + 2] == nullptr;
            }
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(JsonReader, ListHelpers)
{
    ns::Dictionary photo;
    photo.set("photo_w", ns::Value(70));
    const ns::Array list{ns::Value("t"), ns::Value(3), ns::Value(photo)};
    // Only the dictionary becomes a KMPMgtPubPhoto; the text and the number pass through in their
    // places.
    const ns::Array made = dictionaryArrayToArray(list, &KMPMgtPubPhoto::classInfo());
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], ns::Value("t"));
    EXPECT_EQ(made[1], ns::Value(3));
    const auto typed = made[2].objectAs<KMPMgtPubPhoto>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->photo_w(), 70);
    // Without a class there is nothing to build, so the list comes back equal to the input.
    EXPECT_EQ(dictionaryArrayToArray(list, nullptr), list);
    // The way back: the typed object becomes a dictionary again and plain values stay as they are.
    const ns::Array back = arrayToDictonaryArray(made);
    EXPECT_EQ(back[2].dictionary()["photo_w"], ns::Value(70));
    EXPECT_EQ(back[0], ns::Value("t"));
}

TEST(JsonReader, AValueNoJsonReaderMakesIsLoggedAndLeftOutWhereItDoesNotFit)
{
    LogCapture log;
    ns::Dictionary parsed;
    // JSON text cannot yield Bytes or a Date, so the dictionary is built by hand instead of
    // parsed.
    parsed.set("jid", ns::Value(ns::Bytes{1, 2}));
    parsed.set("mgt_time", ns::Value(ns::Date(5)));
    KMPMgtPubLogin login;
    // Fills an object that already exists, so a value that does not fit leaves the constructor's
    // value in place.
    objectForClass(parsed, login, KMPMgtPubLogin::classInfo());
    EXPECT_EQ(login.jid(), std::nullopt);
    EXPECT_EQ(login.mgt_time(), 0);
    // One line for each value refused, naming its kind and not its key.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[error] [NSDictionary+JSON] unknown type: Bytes",
                                                   "[error] [NSDictionary+JSON] unknown type: Date"}));
}
