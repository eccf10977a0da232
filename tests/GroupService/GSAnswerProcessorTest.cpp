// The group-server answers, pushes and messages, pushed through the real XML reader into the
// processors, and what they finish or report.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GroupService/GSAnswerIQProcessor.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSIQProcessor.h"
#include "GroupService/GSMessageProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "GroupService/GroupServiceDelegate.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "tests/XServer/XServerTestSupport.h"

namespace {

using kvtest::FacadeRecorder;
using kvtest::pendingRecord;
using Fields = std::vector<std::pair<const char*, ns::Value>>;

// 2013-04-05 08:30:00 GMT, and the same instant shifted to the tests' zone (Asia/Shanghai).
constexpr double kGmt = 1365150600;
// 1365150600 + 28800 = 1365179400. A group's createTime is expected as kGmt, whereas file stamps,
// file dates and message times are expected as kLocal, so the two must not be swapped in the
// tables.
constexpr double kLocal = kGmt + 8 * 3600;

// Hands every complete top-level element of `xml` to `fn`, through the real reader.
class ElementFeeder : public XmlParseDelegate {
public:
    // The function carries everything a test needs in its captures, which is why the user data
    // pointer is registered as null and ignored in the callback.
    explicit ElementFeeder(std::function<void(const tagXmlNode*)> fn) : fn_(std::move(fn)) {}
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override { fn_(node); }

    // Runs one parse from set-up to tear-down: initialise the state, register the callback, bind a
    // parser, parse, destroy. fn is called synchronously, so callers may capture locals by
    // reference and look at the results as soon as feed returns.
    static void feed(const std::string& xml, std::function<void(const tagXmlNode*)> fn)
    {
        ElementFeeder feeder(std::move(fn));
        tagXmlState state;
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        // Depth 2 because the text is wrapped in one root element, which puts the elements under
        // test on the second level. The close event is used so that an element arrives with its
        // children already read.
        ASSERT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
            &state, 2, CXmlNodeOperat::kXmlCallbackClose, &feeder, nullptr));
        {
            // The inner block ends the parser's life before the state it points to is destroyed
            // below.
            CXmlParser parser;
            parser.SetXmlProState(&state);
            // The root is opened but not closed, as in a running stream, and the parser must still
            // report success. Since the root stays open, xml may hold several elements in a row.
            // On failure the input is printed.
            EXPECT_EQ(parser.ParseData("<kovalt>" + xml), kXmlParseOk) << xml;
        }
        CXmlNodeOperat::XmlDestroyState(&state);
    }

private:
    std::function<void(const tagXmlNode*)> fn_;
};

// Stands in as the service's delegate and collects what it is told. Pushed file changes arrive
// here, while finished requests and messages go to the facade recorder.
class ServiceRecorder : public GroupServiceDelegate {
public:
    struct Heard {
        int type, status, errorCode;
        // Shared ownership keeps the record alive after the callback, so a test can look at its
        // fields later. It is null when nothing was delivered, as for a push that carries an
        // error.
        std::shared_ptr<ns::Object> out;
    };
    void groupServicetypestatuserrorCodeinParamoutParam(GroupService*, int type, int status, int errorCode,
                                                        const std::shared_ptr<ns::Object>&,
                                                        const std::shared_ptr<ns::Object>& out) override
    {
        heard.push_back({type, status, errorCode, out});
    }
    std::vector<Heard> heard;
};

// Googletest builds a new fixture for each test, so the server and both recorders start empty and
// indexes such as finished[0] count from the test's own first event.
class GroupAnswers : public ::testing::Test {
protected:
    std::shared_ptr<XServer> server_ = XServer::make();
    std::shared_ptr<FacadeRecorder> recorder_ = std::make_shared<FacadeRecorder>();
    std::shared_ptr<GroupService> service_ = std::make_shared<GroupService>();
    std::shared_ptr<ServiceRecorder> serviceRecorder_ = std::make_shared<ServiceRecorder>();

    void SetUp() override
    {
        server_->setDelegate(recorder_);
        // The own address. Messages from "me@corp/pad" are treated as sent by this user, those
        // from "bob@corp" as another member's.
        service_->setJid("me@corp");
        service_->setDelegate(serviceRecorder_);
        // The default centre is shared by the whole process and outlives the fixture. It has to be
        // given this test's service before any processor runs.
        GroupCenter::defaultCenter()->setService(service_);
    }
    void TearDown() override
    {
        // Takes the service out of the shared centre, so the next test does not meet this one's
        // objects.
        GroupCenter::defaultCenter()->setService({});
        server_->eventProcessor()->fetchEventDict([](XSEventProcessor::EventDict& d) {
            // Some tests leave requests pending on purpose. Their timers are disarmed before the
            // entries are dropped, so that no time-out is left armed for a test that is over.
            for (auto& [key, info] : d) info->timer()->disarm();
            d.clear();
        });
    }

    // Registers a request under `id` with `processor` and hands it the answer "<iq>inner</iq>".
    void answer(int id, const std::shared_ptr<GSIQProcessorDelegate>& processor, const std::string& inner)
    {
        auto info = pendingRecord(id);
        info->setiqProcessor(processor);
        // Registered before the answer is fed, so the processor finds a pending request to finish.
        // Reusing an id within a test would mix up two requests, hence the running counters in the
        // callers.
        server_->eventProcessor()->addEvent(info);
        // The id travels twice: for 1001 the element says "pad_1001" and the callback receives the
        // number 1001.
        ElementFeeder::feed("<iq type='result' id='pad_" + std::to_string(id) + "'>" + inner + "</iq>",
                            [&](const tagXmlNode* iq) { processor->IQCallbackIqNodeUserData(id, iq, server_.get()); });
    }
    void message(const std::string& xml)
    {
        // A new processor for each call, so nothing is carried from one message to the next, and
        // what is matched has to come from the server's pending events.
        GSMessageProcessor processor;
        ElementFeeder::feed(xml, [&](const tagXmlNode* m) { processor.processMessageUserData(m, server_.get()); });
    }
    // Unlike answer, this registers no request: a push comes unasked, and its iq goes straight to
    // the processor.
    void push(const std::string& xml)
    {
        GSIQProcessor processor;
        ElementFeeder::feed(xml, [&](const tagXmlNode* iq) { processor.processIQNodeuserData(iq, server_.get()); });
    }
};

// Gives the processor types a common factory signature, so tables can hold plain function
// pointers. The tables store no processor objects, and each use gets a new one.
template <class P>
std::shared_ptr<GSIQProcessorDelegate> make()
{
    return std::make_shared<P>();
}

void expectFields(const ns::Object& record, const Fields& fields)
{
    // Compares the listed fields and no others, so a row may leave out what it does not care
    // about. An empty ns::Value() expects the field to be unset, which differs from a zero or an
    // empty string. A failure names the key.
    for (const auto& [key, value] : fields) {
        EXPECT_EQ(record.valueForKey(key), value) << key;
    }
}

// A row is read in stages: with status -1 the error code, the record class and the fields are not
// looked at, and with a null record class the fields are not.
struct AnswerCase {
    const char* label;
    std::shared_ptr<GSIQProcessorDelegate> (*make)();
    std::string answer;  // the iq's content
    int status;          // -1: nothing finished
    int errorCode;
    const char* recordClass;  // nullptr: no record
    Fields fields;
};

// The table is built at the first call, not during static initialisation, so the ns::Value and
// ns::Date objects in it do not depend on the order in which source files are initialised.
const std::vector<AnswerCase>& answerCases()
{
    // Rows worth comparing: a missing query is success for auth, failure 1/1 for ping, 1/0 for
    // members, and leaves group info pending. A transfer fails with code 5 yet still delivers a
    // record. "20130405T08:30:0" has 16 characters instead of 17 and yields no date. An HTTP
    // upload ignores the sid it is sent, and a shared-file download ignores the sender. Sizes and
    // offsets such as 7000000000 do not fit in 32 bits.
    static const std::vector<AnswerCase> cases = {
        {"auth ok", make<authGroupServiceIQProcessor>, "<query xmlns='tavor:gs:auth'/>", 0, 0, nullptr, {}},
        {"auth without query", make<authGroupServiceIQProcessor>, "", 0, 0, nullptr, {}},
        {"auth refused", make<authGroupServiceIQProcessor>,
         "<query xmlns='tavor:gs:auth'><error><not-authorized/></error></query>", 1, 1, nullptr, {}},
        {"ping ok", make<pingIQProcessor>, "<query xmlns='tavor:ping'/>", 0, 0, nullptr, {}},
        {"ping without query", make<pingIQProcessor>, "", 1, 1, nullptr, {}},
        {"ping error", make<pingIQProcessor>, "<query xmlns='tavor:ping'><error><service-busy/></error></query>", 1,
         7, nullptr, {}},
        // Error children: the last recognised condition wins; none recognised (or none) is 8.
        {"last condition wins", make<editGroupInfoIQProcessor>,
         "<query><error><item-not-found/><service-busy/><bogus/></error></query>", 1, 7, nullptr, {}},
        {"unknown condition", make<editGroupInfoIQProcessor>, "<query><error><bogus/></error></query>", 1, 8,
         nullptr, {}},
        {"empty error", make<disbandGroupIQProcessor>, "<query><error/></query>", 1, 8, nullptr, {}},
        {"upload not complete", make<UploadfileIQProcessor>,
         "<query xmlns='tavor:gs:ft'><error><upload-not-complete/></error></query>", 1, 9, nullptr, {}},
        {"group transfer", make<inviteContactsIQProcessor>,
         "<query><error><group-transfer><group id='g1' new_addr='gs2.example:1:2:3'/></group-transfer></error></query>",
         1, 5, "GSGroupTransferInfo", {{"gid", ns::Value("g1")}, {"address", ns::Value("gs2.example:1:2:3")}}},
        {"group info", make<updateGroupInfoIQProcessor>,
         "<query xmlns='tavor:gs:info'><group id='g1' code='C1' name='Team'><title>T</title><notice>N &amp; M</notice>"
         "<owner name='Ann'>ann@corp</owner><createtime>20130405T08:30:00</createtime>"
         "<member count='12' limit='200'/></group></query>",
         0, 0, "GSGroupInfo",
         {{"gid", ns::Value("g1")},
          {"code", ns::Value("C1")},
          {"name", ns::Value("Team")},
          {"title", ns::Value("T")},
          {"notice", ns::Value("N & M")},
          {"ownerName", ns::Value("Ann")},
          {"ownerJID", ns::Value("ann@corp")},
          {"createTime", ns::Value(ns::Date(kGmt))},
          {"memberCount", ns::Value(12LL)},
          {"memberLimit", ns::Value(200LL)}}},
        {"group info, 16-character time", make<updateGroupInfoIQProcessor>,
         "<query><group id='g1'><createtime>20130405T08:30:0</createtime></group></query>", 0, 0, "GSGroupInfo",
         {{"createTime", ns::Value()}, {"memberCount", ns::Value(0LL)}}},
        {"group info without query", make<updateGroupInfoIQProcessor>, "", -1, 0, nullptr, {}},
        {"members, wrong namespace", make<updateGroupMembersIQProcessor>,
         "<query xmlns='tavor:gs:info'><group id='g1'/></query>", 1, 0, nullptr, {}},
        {"members without query", make<updateGroupMembersIQProcessor>, "", 1, 0, nullptr, {}},
        {"file list, wrong namespace", make<SharedFileListIQProcessor>, "<query xmlns='tavor:gs:ft'/>", 1, 0,
         nullptr, {}},
        {"file info", make<FileInfoWithSIDProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><sid>s9</sid><sender name='Bo'>bo@corp</sender>"
         "<stamp>20130405T08:30:00</stamp><file name='p.jpg' size='12' hash='h' imgid='im1' type='simg'/></query>",
         0, 0, "GSGroupSharedFileSource", {{"gid", ns::Value("g1")}}},
        {"upload over TCP", make<UploadfileIQProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><action type='upload'/><sid>s1</sid>"
         "<stamp>20130405T08:30:00</stamp><streamhost host='10.0.0.9' id='fs1' port='7000' ranged='1'/>"
         "<status>complete</status></query>",
         0, 0, "GSGroupUploadFileResponse",
         {{"gid", ns::Value("g1")},
          {"connectType", ns::Value(1LL)},
          {"sid", ns::Value("s1")},
          {"stamp", ns::Value(ns::Date(kLocal))},
          {"host", ns::Value("10.0.0.9")},
          {"id_", ns::Value("fs1")},
          {"port", ns::Value(7000LL)},
          {"ranged", ns::Value(1LL)},
          {"status", ns::Value(1LL)},
          {"url", ns::Value("")}}},
        {"upload over HTTP", make<UploadfileIQProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><action type='http-upload'/><fid>f1</fid><url>http://f/u</url>"
         "<challenge>c1</challenge><range offset='100' length='900'/><status>paused</status><sid>ignored</sid></query>",
         0, 0, "GSGroupUploadFileResponse",
         {{"connectType", ns::Value(2LL)},
          {"fid", ns::Value("f1")},
          {"url", ns::Value("http://f/u")},
          {"challenge", ns::Value("c1")},
          {"offset", ns::Value(100LL)},
          {"length", ns::Value(900LL)},
          {"status", ns::Value(0LL)},
          {"sid", ns::Value("")}}},
        {"download of a message file", make<DownloadFileIQProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><action type='download_msg_file'/><sid>s2</sid>"
         "<sender name='Cy'>cy@corp</sender><file size='7000000000' hash='hh' imgid='i7'/>"
         "<streamhost host='10.0.0.8' id='fs2' port='7001' ranged='0'/></query>",
         0, 0, "GSGroupDownloadFile",
         {{"connectType", ns::Value(1LL)},
          {"type", ns::Value(2LL)},
          {"sid", ns::Value("s2")},
          {"senderName", ns::Value("Cy")},
          {"senderJID", ns::Value("cy@corp")},
          {"size", ns::Value(7000000000LL)},
          {"hash", ns::Value("hh")},
          {"imgid", ns::Value("i7")},
          {"host", ns::Value("10.0.0.8")},
          {"port", ns::Value(7001LL)}}},
        {"download of a shared file", make<DownloadFileIQProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><action type='download'/><sid>s3</sid>"
         "<sender name='Cy'>cy@corp</sender></query>",
         0, 0, "GSGroupDownloadFile",
         {{"type", ns::Value(1LL)}, {"senderName", ns::Value("")}, {"sid", ns::Value("s3")}}},
        {"upload activation", make<ActiveUploadFileProcessor>,
         "<query xmlns='tavor:gs:ft'><group id='g1'/><sid>s4</sid><range length='4096' offset='5000000000'/></query>",
         0, 0, "GSGroupActiveUploadFileResponse",
         {{"groupid", ns::Value("g1")},
          {"sid", ns::Value("s4")},
          {"length", ns::Value(4096LL)},
          {"offset", ns::Value(5000000000LL)}}},
    };
    return cases;
}

TEST_F(GroupAnswers, EachProcessorReadsItsAnswer)
{
    // Incremented before use, so the first request is 1001. Each row needs its own id because a
    // row that finishes nothing leaves its request registered.
    int id = 1000;
    for (const AnswerCase& c : answerCases()) {
        SCOPED_TRACE(c.label);
        // The recorder keeps the events of earlier rows, so a row is judged by how much the list
        // grows.
        const std::size_t before = recorder_->finished.size();
        answer(++id, c.make(), c.answer);
        if (c.status < 0) {
            EXPECT_EQ(recorder_->finished.size(), before);
            // Nothing may have been reported, and the request must still be registered under its
            // id written as text. Together these tell an ignored answer from one that was dropped.
            EXPECT_NE(server_->eventProcessor()->eventInfoWithID(std::to_string(id)), nullptr);
            continue;
        }
        // Fatal, because back() on an empty list is undefined and a stale last event would be
        // checked against the wrong row.
        ASSERT_EQ(recorder_->finished.size(), before + 1);
        const auto& heard = recorder_->finished.back();
        EXPECT_EQ(heard.iqID, id);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.errorCode);
        const auto record = heard.info->out_pParam();
        // Checked for failures as well as successes: a row without a record class demands that
        // none was attached, not merely that it goes unread.
        if (!c.recordClass) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        // Compares the text of the class names, not the pointers. Being non-fatal, it lets the
        // field checks below run too and show what was built instead.
        EXPECT_STREQ(record->className(), c.recordClass);
        expectFields(*record, c.fields);
    }
}

// Without a query the simple answers are done; with an empty query they finish nothing and the
// request is left to its time-out.
TEST_F(GroupAnswers, SimpleAnswersAreDoneWithoutAQueryAndLeftPendingWithAnEmptyOne)
{
    // Eleven processors that share one behaviour. A new one of this kind belongs in this list; one
    // that builds a record from its answer belongs in the table above.
    const std::vector<std::shared_ptr<GSIQProcessorDelegate> (*)()> simple = {
        make<editGroupInfoIQProcessor>,     make<fetchHistroyMessageIQProcessor>,
        make<inviteContactsIQProcessor>,    make<rejectInviteIQProcessor>,
        make<requestQuitGroupIQProcessor>,  make<acceptInviteIQProcessor>,
        make<removeGroupMemberIQProcessor>, make<setAdministratorIQProcessor>,
        make<cancelAdministratorIQProcessor>, make<transferGroupIQProcessor>,
        make<disbandGroupIQProcessor>};
    int id = 2000;
    for (const auto factory : simple) {
        const auto processor = factory();
        // The factory returns the delegate interface, so the name is reached by a cast across to
        // ns::Object. The reference form throws if a processor is not one, so no null check is
        // needed.
        SCOPED_TRACE(dynamic_cast<ns::Object&>(*processor).className());
        const std::size_t before = recorder_->finished.size();
        answer(++id, processor, "");
        ASSERT_EQ(recorder_->finished.size(), before + 1);
        EXPECT_EQ(recorder_->finished.back().status, 0);
        // A fresh processor and the next id. Each factory uses two ids, 2001 and 2002 for the
        // first, so the second answer cannot be mistaken for the request that is already finished.
        answer(++id, factory(), "<query xmlns='tavor:gs:manage'/>");
        // Still one more than before the pair of answers: the empty query has added nothing.
        EXPECT_EQ(recorder_->finished.size(), before + 1);
        EXPECT_NE(server_->eventProcessor()->eventInfoWithID(std::to_string(id)), nullptr);
    }
}

TEST_F(GroupAnswers, MembersKeepTheirOrderAndUnknownRolesAreOrdinary)
{
    // Five children, four members: the element that is not a "u" is skipped without disturbing the
    // order. "owner" maps to 1 and "admin" to 2, while a missing role and the unknown "boss" both
    // map to 3.
    answer(3001, make<updateGroupMembersIQProcessor>(),
           "<query xmlns='tavor:gs:user'><group id='g1'/><member><u i='a@corp' n='A' r='owner'/>"
           "<u i='b@corp' n='B' r='admin'/><x i='skipped'/><u i='c@corp' n='C'/><u i='d@corp' r='boss'/></member></query>");
    ASSERT_EQ(recorder_->finished.size(), 1u);
    const auto info = std::dynamic_pointer_cast<GSGroupMemberInfo>(recorder_->finished[0].info->out_pParam());
    // The cast gives null both when there is no record and when it has another type, so this has
    // to stop the test before info is used.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->gid(), "g1");
    const std::vector<std::pair<std::string, unsigned>> expected = {
        {"a@corp", 1}, {"b@corp", 2}, {"c@corp", 3}, {"d@corp", 3}};
    // The length is settled first, since the loop indexes the member list by the expected
    // positions.
    ASSERT_EQ(info->memberList().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(info->memberList()[i]->jid(), expected[i].first);
        EXPECT_EQ(info->memberList()[i]->role(), expected[i].second);
    }
}

TEST_F(GroupAnswers, SharedFileListsAndFileInformation)
{
    // The first file fills in its fields and gives a size beyond 32 bits; the second has just an
    // id and a name, to show what absent attributes turn into.
    answer(3101, make<SharedFileListIQProcessor>(),
           "<query xmlns='tavor:gs:fs_list'><group id='g1'><files ver='v3' limit='50' update='2'>"
           "<file id='f1' name='a.txt' size='5000000000' hash='h1' date='20130405T08:30:00'>"
           "<sender name='Ann'>ann@corp</sender><stamp>20130405T08:30:00</stamp></file>"
           "<file id='f2' name='b'/></files></group></query>");
    // Here the file has no id of its own: the sid of the query is expected as the fid of the
    // resulting record.
    answer(3102, make<FileInfoWithImgIDProcessor>(),
           "<query xmlns='tavor:gs:ft'><group id='g2'/><sid>s9</sid><file name='v.amr' type='audio' imgid='i9'/></query>");
    ASSERT_EQ(recorder_->finished.size(), 2u);
    // Events are recorded in the order of the answers, so index 0 is the list and index 1 the
    // single file.
    const auto list = std::dynamic_pointer_cast<GSGroupSharedFileSource>(recorder_->finished[0].info->out_pParam());
    ASSERT_NE(list, nullptr);
    expectFields(*list, {{"gid", ns::Value("g1")}, {"version", ns::Value("v3")}, {"limit", ns::Value(50LL)},
                         {"update", ns::Value(2LL)}});
    ASSERT_EQ(list->array().size(), 2u);
    // Both times are given as 08:30 and expected eight hours later, as kLocal. The file names no
    // type and gets 1, and its absent imgid reads as an empty string.
    expectFields(*list->array()[0], {{"fid", ns::Value("f1")},
                                     {"size", ns::Value(5000000000LL)},
                                     {"date", ns::Value(ns::Date(kLocal))},
                                     {"stamp", ns::Value(ns::Date(kLocal))},
                                     {"senderName", ns::Value("Ann")},
                                     {"senderJID", ns::Value("ann@corp")},
                                     {"type", ns::Value(1LL)},
                                     {"imgid", ns::Value("")}});
    // A missing size becomes 0, but a missing date stays unset rather than turning into the epoch.
    expectFields(*list->array()[1], {{"fid", ns::Value("f2")}, {"size", ns::Value(0LL)}, {"date", ns::Value()}});

    const auto info = std::dynamic_pointer_cast<GSGroupSharedFileSource>(recorder_->finished[1].info->out_pParam());
    ASSERT_NE(info, nullptr);
    // A single file's information comes in the same record type as a file list, holding one entry.
    ASSERT_EQ(info->array().size(), 1u);
    // The "audio" type is expected as 4.
    expectFields(*info->array()[0], {{"fid", ns::Value("s9")}, {"type", ns::Value(4LL)}, {"imgid", ns::Value("i9")}});
}

// ---- messages -----------------------------------------------------------------------------

TEST_F(GroupAnswers, AnotherMembersMessageIsPostedWithItsFields)
{
    // The time is in milliseconds: 1365150600999 loses its last three digits, giving 1365150600,
    // and the zone shift makes it 1365179400. The "/pad" resource is cut from the sender, and the
    // escaped brackets come back as "<there>".
    message("<message type='group' from='bob@corp/pad' gid='g1' id='m1' t='1365150600999'><from name='Bob'/>"
            "<body face='1' font='f1' resp='bob@corp_4'>hi &lt;there&gt;</body></message>");
    // No request was registered, yet one event is reported: a message from another member is
    // posted as an event of its own, with type 5.
    ASSERT_EQ(recorder_->finished.size(), 1u);
    const auto& heard = recorder_->finished[0];
    EXPECT_EQ(heard.type, 5);
    EXPECT_EQ(heard.status, 0);
    expectFields(*heard.info->out_pParam(), {{"fromJID", ns::Value("bob@corp")},
                                             {"fromName", ns::Value("Bob")},
                                             {"gid", ns::Value("g1")},
                                             {"msgID", ns::Value("m1")},
                                             {"stamp", ns::Value(ns::Date(kLocal))},  // 999 ms dropped
                                             {"face", ns::Value(true)},
                                             {"font", ns::Value("f1")},
                                             {"resp", ns::Value("bob@corp_4")},
                                             {"text", ns::Value("hi <there>")},
                                             {"isHistroy", ns::Value(false)}});
    // The optional parts are left out here: without t the stamp stays unset, and without face the
    // flag is false. The sender has no resource this time.
    message("<message type='group' from='bob@corp' gid='g1' id='m2'><body>x</body></message>");
    ASSERT_EQ(recorder_->finished.size(), 2u);
    expectFields(*recorder_->finished[1].info->out_pParam(), {{"stamp", ns::Value()}, {"face", ns::Value(false)}});
}

TEST_F(GroupAnswers, TheOwnLiveMessageCompletesTheSendByItsResp)
{
    // Two sends are pending, so the test can tell whether the right one is picked and not just the
    // first. Their extend ids are "me@corp_61" and "me@corp_62".
    for (int id : {61, 62}) {
        auto send = pendingRecord(id, 16);
        send->setextendID("me@corp_" + std::to_string(id));
        server_->eventProcessor()->addEvent(send);
    }
    message("<message type='group' from='me@corp/pad' gid='g1' id='m3' t='1365150600000'>"
            "<body resp='me@corp_62'>mine</body></message>");
    // One event and not two: the live own message completes the send with id 62 and is not posted
    // as a push as well. The request keeps its own type 16 and receives the message as its record.
    ASSERT_EQ(recorder_->finished.size(), 1u);
    EXPECT_EQ(recorder_->finished[0].iqID, 62);
    EXPECT_EQ(recorder_->finished[0].type, 16);
    EXPECT_EQ(recorder_->finished[0].status, 0);
    EXPECT_EQ(std::dynamic_pointer_cast<GSGroupMessage>(recorder_->finished[0].info->out_pParam())->text(), "mine");
    // The own message carrying the history mark is an ordinary push; an unknown resp finishes nothing.
    message("<message type='group' from='me@corp/pad' gid='g1'><body resp='me@corp_61'>old</body>"
            "<x xmlns='tavor:gs:history'/></message>");
    message("<message type='group' from='me@corp/pad' gid='g1'><body resp='me@corp_99'>?</body></message>");
    // Two messages were fed but one event was added, with type 5, so it came from the history
    // message; the one with resp "me@corp_99" left no trace.
    ASSERT_EQ(recorder_->finished.size(), 2u);
    EXPECT_EQ(recorder_->finished[1].type, 5);
    EXPECT_TRUE(std::dynamic_pointer_cast<GSGroupMessage>(recorder_->finished[1].info->out_pParam())->isHistroy());
    // The history message named this send in its resp, yet the send must still be pending: old
    // messages do not confirm a new request.
    EXPECT_NE(server_->eventProcessor()->eventInfoWithID("61"), nullptr);
}

TEST_F(GroupAnswers, AMessageResultWithAnErrorFailsTheRequestItsIdNames)
{
    // 71 is the target of messages that must not finish it, 72 of the one that must. With both
    // registered, a wrong match would show up as an event.
    server_->eventProcessor()->addEvent(pendingRecord(71, 16));
    server_->eventProcessor()->addEvent(pendingRecord(72, 16));
    message("<message type='result' id='pad_71'/>");                                  // no error: ignored
    message("<message type='result' id='71'><error><not-allowed/></error></message>");  // no "_": dropped
    message("<message type='chat' id='x_71'><error><not-allowed/></error></message>");  // other type
    // Checked before the valid error is fed, so an event caused by one of the three messages above
    // cannot be taken for the expected one.
    EXPECT_TRUE(recorder_->finished.empty());
    // The key is the text after the last "_", so a resource holding one still finds its request.
    message("<message type='result' id='my_pad_72'><error><not-allowed/></error></message>");
    ASSERT_EQ(recorder_->finished.size(), 1u);
    EXPECT_EQ(recorder_->finished[0].iqID, 72);
    EXPECT_EQ(recorder_->finished[0].status, 1);
    // "not-allowed" is reported as code 2, and the failure reaches the request through the same
    // finished list as a success would.
    EXPECT_EQ(recorder_->finished[0].errorCode, 2);
}

// ---- pushed file changes ------------------------------------------------------------------

TEST_F(GroupAnswers, PushedFileChangesGoStraightToTheServiceDelegate)
{
    // A deletion naming its group, sid and image: "push_delete" is expected as action 2 and "simg"
    // as type 3.
    push("<iq type='set'><query xmlns='tavor:gs:ft'><action type='push_delete'/><group id='g1'/>"
         "<file sid='s5' imgid='i5' type='simg'/></query></iq>");
    // The bare minimum: "push_new" is action 1, and the unknown file type "movie" becomes 0, not
    // the 1 that a file list gives to a file without a type.
    push("<iq type='set'><query xmlns='tavor:gs:ft'><action type='push_new'/><file type='movie'/></query></iq>");
    // An unknown condition gives status 1 with code 0 here, whereas the same child in an answer
    // gives 8.
    push("<iq type='set'><query xmlns='tavor:gs:ft'><error><bogus/></error></query></iq>");
    push("<iq type='set'><query xmlns='tavor:gs:ft'><error><upload-not-complete/><group-transfer/></error></query></iq>");
    push("<iq type='set'><query xmlns='tavor:gs:info'><action type='push_new'/></query></iq>");  // ignored
    const auto& heard = serviceRecorder_->heard;
    // Five pushes, four reports: the last one, in the info namespace, must not reach the delegate.
    // The size is checked first because the entries are indexed below.
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& h : heard) EXPECT_EQ(h.type, 23);
    EXPECT_EQ(heard[0].status, 0);
    expectFields(*heard[0].out, {{"action", ns::Value(2LL)},
                                 {"gid", ns::Value("g1")},
                                 {"sid", ns::Value("s5")},
                                 {"imgID", ns::Value("i5")},
                                 {"type", ns::Value(3LL)}});
    expectFields(*heard[1].out, {{"action", ns::Value(1LL)}, {"type", ns::Value(0LL)}});
    EXPECT_EQ(heard[2].status, 1);
    EXPECT_EQ(heard[2].errorCode, 0);
    // A failed push hands over no record at all, so a delegate has to look at the status before
    // using it.
    EXPECT_EQ(heard[2].out, nullptr);
    EXPECT_EQ(heard[3].errorCode, 5);  // "upload-not-complete" is not a push condition
    // The server's own recorder stays empty, which shows that these pushes bypass the path that
    // finishes requests and posts messages.
    EXPECT_TRUE(recorder_->finished.empty());
}

// Records that parsers leave partly filled fall back on these values, so changing one changes what
// callers see for absent data.
TEST(GroupRecords, ConstructionDefaults)
{
    // 3 is also the role given to members whose role is missing or unknown, so an untouched record
    // already counts as an ordinary member.
    EXPECT_EQ(GSGroupMember().role(), 3u);
    EXPECT_TRUE(GSGroupMemberInfo().memberList().empty());
    EXPECT_EQ(GSGroupUploadFile().imageID(), "");
    // The description is an optional without a value, unlike the image id above, which is an empty
    // string. Code that reads it must test for a value first.
    EXPECT_FALSE(GSGroupUploadFile().desc().has_value());
    EXPECT_EQ(GSGroupUploadFileResponse().ranged(), 0);
    EXPECT_EQ(GSGroupSharedFileAction().type(), 1u);
    // 0 is neither of the parsed actions, 1 for new and 2 for deleted, so an untouched record
    // cannot pass for either.
    EXPECT_EQ(GSGroupSharedFileAction().action(), 0u);
    EXPECT_EQ(GSGroupSharedFile().type(), 1u);
    EXPECT_TRUE(GSGroupSharedFileSource().array().empty());
}

}  // namespace
