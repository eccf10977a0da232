// The stanza router, the connection pool, the group-service requests and the service's
// handling of lost connections, moved groups and sleep, against loopback group servers.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSConnectionPool.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSIQProcessorDelegate.h"
#include "GroupService/GSServerConnection.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/GroupService/GroupTestSupport.h"
#include "tests/XServer/XServerTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/groupserver/GroupHttpServer.h"
#include "tests/support/groupserver/GroupServer.h"
#include "tests/support/groupserver/GroupServerModel.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace {

using kvtest::GroupReportLog;
using kvtest::GroupServer;
using kvtest::GroupServerModel;
using kvtest::GroupStanza;
using Lines = std::vector<std::string>;

// ---- the stanza router ----

// An answer parser that only notes the id it was called with.
class NotingParser : public GSIQProcessorDelegate {
public:
    void IQCallbackIqNodeUserData(int eventID, const tagXmlNode*, XServer*) override { calledWith = eventID; }
    // Stays at -1 until the router calls, so a parser that was never reached can be told from one
    // that was handed event 12.
    int calledWith = -1;
};

// A facade without a transport, its router and a reader set up as a TCP connection's is (or,
// with `http`, as an HTTP connection's: only the `body` envelopes).
class RouterBench {
public:
    // The state is initialised before callbacks are registered in it, and the parser gets it
    // afterwards. In stream mode the constructor also feeds the opening root tag, so a bench is
    // ready for stanzas once built; in HTTP mode nothing is fed, because each response brings its
    // own root element.
    explicit RouterBench(bool http = false) : http_(http)
    {
        facade->setDelegate(recorder);
        router->setEventProcessor(facade->eventProcessor());
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        // Registers the router as the callback for one element depth and one kind of event, with
        // the facade as the user data the router gets back on each call.
        const auto reg = [&](int depth, int kind) {
            EXPECT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, depth, kind,
                                                                                          router.get(), facade.get()));
        };
        // Closing depth 1 means the end of the whole stream in stream mode, but one complete
        // envelope in HTTP mode, so both modes need this registration. Stream mode adds the root's
        // opening and the close of depth 2, where a stanza is complete.
        reg(1, CXmlNodeOperat::kXmlCallbackClose);
        parser->SetXmlProState(&state);
        if (!http) {
            reg(1, CXmlNodeOperat::kXmlCallbackOpen);
            reg(2, CXmlNodeOperat::kXmlCallbackClose);
            // The root element is left open on purpose: stanzas fed later then close at depth 2,
            // and a closing root tag closes depth 1.
            EXPECT_EQ(parser->ParseData(std::string_view("<kovalt ver='1.0' from='gs'>")), kXmlParseOk);
        }
    }
    ~RouterBench() { facade->disconnect(); }
    // Feeds one chunk as the transport would. The router has to be told of the new chunk before
    // parsing, since a result without an event id makes it ignore what is left of the current
    // chunk, and that must not reach into the next one.
    void feed(const std::string& xml)
    {
        router->beginChunk(facade.get());
        (void)parser->ParseData(std::string_view(xml));
        if (http_) {  // every HTTP response is a document of its own
            // The callbacks were registered in the state, not in the parser, so a fresh parser on
            // the same state routes the next document just as the last one did.
            parser = std::make_unique<CXmlParser>();
            parser->SetXmlProState(&state);
        }
    }
    // Adds a pending record under the given id. Without a processor the router has no parser to
    // hand the result to and finishes the record itself; with one, finishing is left to the
    // parser.
    std::shared_ptr<XSEventInfo> pending(int id, std::shared_ptr<GSIQProcessorDelegate> processor = nullptr)
    {
        auto info = kvtest::pendingRecord(id);
        info->setiqProcessor(std::move(processor));
        facade->eventProcessor()->addEvent(info);
        return info;
    }
    // Records are looked up by the id in decimal text, the same form the router cuts out of a
    // stanza's id.
    bool isPending(int id) { return facade->eventProcessor()->eventInfoWithID(std::to_string(id)) != nullptr; }

    std::shared_ptr<XServer> facade = XServer::make();
    std::shared_ptr<kvtest::FacadeRecorder> recorder = std::make_shared<kvtest::FacadeRecorder>();
    std::shared_ptr<GSXMPPProcessor> router = std::make_shared<GSXMPPProcessor>();
    const bool http_;
    // Declared before the parser, which is handed its address, so that the parser is destroyed
    // first.
    tagXmlState state;
    std::unique_ptr<CXmlParser> parser = std::make_unique<CXmlParser>();
};

TEST(GroupStanzaRouter, ResultsReachTheParserOfTheirRecordOrFinishIt)
{
    RouterBench bench;
    const auto parser = std::make_shared<NotingParser>();
    // Four pending records cover the four outcomes: 12 has a parser, 13 has none and gets
    // finished, 14 sees an error and 15 a get. Only the finished one may show up in the recorder.
    bench.pending(12, parser);
    bench.pending(13);
    bench.pending(14);
    bench.pending(15);
    bench.feed("<iq type='result' id='mip_12'/>"
               "<iq type='result' id='pad_x_13'/>"   // a resource with "_": the key is after the last one
               "<iq type='error' id='pad_14'/><iq type='get' id='pad_15'/>");
    EXPECT_EQ(parser->calledWith, 12);
    EXPECT_TRUE(bench.isPending(12));  // the parser decides; this one finished nothing
    EXPECT_FALSE(bench.isPending(13));
    EXPECT_TRUE(bench.isPending(14));  // errors and gets are not answers
    EXPECT_TRUE(bench.isPending(15));
    const auto finished = bench.recorder->read([&] { return bench.recorder->finished; });
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].iqID, 13);
    EXPECT_EQ(finished[0].status, 0);
    // With no parser to build an answer object, the record finishes successfully but with an empty
    // out parameter.
    EXPECT_EQ(finished[0].info->out_pParam(), nullptr);
}

TEST(GroupStanzaRouter, AResultWithoutAnEventIdDropsTheRestOfTheChunkOnly)
{
    RouterBench bench;
    bench.pending(21);
    bench.pending(22);
    // The id "noid" holds no underscore, so no event id can be taken from it. The well-formed
    // result for 21 follows in the same chunk and is therefore skipped too, which leaves 21
    // pending.
    bench.feed("<iq type='result' id='noid'/><iq type='result' id='pad_21'/>");
    EXPECT_TRUE(bench.router->chunkDropped());
    EXPECT_TRUE(bench.isPending(21));
    // A new feed is a new chunk, so 22 is answered although the chunk before it was dropped.
    bench.feed("<iq type='result' id='pad_22'/>");
    EXPECT_FALSE(bench.isPending(22));
}

TEST(GroupStanzaRouter, TheServersStreamEndIsReportedAsADisconnectWithoutError)
{
    RouterBench bench;
    // Closes the root element that the bench's constructor opened, which is the depth 1 close the
    // router takes for the end of the stream.
    bench.feed("</kovalt>");
    const auto disconnects = bench.recorder->read([&] { return bench.recorder->disconnects; });
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_FALSE(disconnects[0].isError());
}

TEST(GroupStanzaRouter, ABodyRoutesItsFirstIqElseItsFirstMessageAndTakesTheSessionIdOnce)
{
    kvtest::GroupHttpServer http;
    RouterBench bench(true);
    bench.facade->setServerAddr({{XServerHTTPAddr, http.url()}});
    bench.facade->setSupportProtocol(XServer::kProtocolHTTP);
    bench.pending(31);
    // The message stands before the iq, yet the iq is the one routed: record 31 finishes and
    // message m1 is not reported. This envelope is also the first to carry a session id, which the
    // facade takes over.
    bench.feed("<body sid='s-1'><message type='group' from='u2@c1/pad' gid='g1' id='m1' t='1'><body>a</body></message>"
               "<iq type='result' id='pad_31'/></body>");
    EXPECT_FALSE(bench.isPending(31));
    EXPECT_EQ(bench.facade->sessionid(), "s-1");
    // Without an iq the first message is routed, so m2 is reported and m3 is not. The second
    // session id must not replace s-1.
    bench.feed("<body sid='s-2'><message type='group' from='u2@c1/pad' gid='g1' id='m2' t='1'><body>b</body></message>"
               "<message type='group' from='u2@c1/pad' gid='g1' id='m3' t='1'><body>c</body></message></body>");
    EXPECT_EQ(bench.facade->sessionid(), "s-1");
    const auto finished = bench.recorder->read([&] { return bench.recorder->finished; });
    ASSERT_EQ(finished.size(), 2u);  // the result, then only the first of the two messages
    // Type 5 is what an incoming group message is reported under; it answers no pending record of
    // the test.
    EXPECT_EQ(finished[1].type, 5);
    EXPECT_EQ(std::dynamic_pointer_cast<GSGroupMessage>(finished[1].info->out_pParam())->msgID(), "m2");
}

// ---- the service against loopback group servers ----

// A loopback group server with its model of groups, and its address as group records carry it.
struct Site {
    // The server is started here, so the port that addr() puts into the address is known as soon
    // as a Site exists.
    Site()
    {
        server.start();
        server.setScript(model->script());
    }
    std::string addr() const { return "127.0.0.1:" + std::to_string(server.port()) + ":0:0"; }
    GroupServer server;
    // Tests keep changing the model while the server runs, for example to silence a group or to
    // move it, and the server's answers follow.
    std::shared_ptr<GroupServerModel> model = std::make_shared<GroupServerModel>();
};

class GroupServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Trust comes before anything that could connect, because each server's certificate is
        // checked against its own test CA.
        trust({&site_});
        service_->setJid("u1@c1");
        service_->setClientResourse("pad");
        service_->setDelegate(log_);
        service_->setToken("tok");
        // All three groups exist on the server, but g3 gets no route below.
        for (const char* gid : {"g1", "g2", "g3"}) site_.model->addGroup(gid, {});
        route("g1", site_);
        route("g2", site_);
    }
    // The pool belongs to the process-wide default center and outlives the fixture, so the routes
    // a test added have to be taken out again or they would leak into the next test. Draining the
    // main queue last lets work that is still queued run before the fixture's members go away.
    void TearDown() override
    {
        service_->reset();
        for (const auto& gid : routed_) service_->removeGroupWithGID(gid);
        GroupCenter::defaultCenter()->setService({});
        dispatch::drainMain();
    }
    // Notes the group for TearDown as well. A test that sets an address on the pool directly must
    // add the group to routed_ itself.
    void route(const std::string& gid, const Site& site)
    {
        pool()->setAddressForGroup(gid, site.addr());
        routed_.push_back(gid);
    }
    static std::shared_ptr<GSConnectionPool> pool() { return GroupCenter::defaultCenter()->connectionPool(); }
    bool serverGot(const GroupServer& server, const GroupServer::Predicate& predicate)
    {
        // The zero timeout turns waitForStanza into a plain check. The waiting is left to waitFor,
        // which keeps pumping the client's work between checks; blocking inside the server call
        // would hold that work up.
        return log_->waitFor(
            [&](const Lines&) { return server.waitForStanza(predicate, std::chrono::milliseconds(0)).has_value(); });
    }
    // Pumps until the server has recorded more than `count` stanzas.
    bool serverGotMoreThan(const GroupServer& server, std::size_t count)
    {
        // The count must be taken before the request is made. Taken afterwards it could already
        // include the awaited stanza, and the wait would run out.
        return log_->waitFor([&](const Lines&) { return server.stanzas().size() > count; });
    }
    static GroupServer::Predicate withID(unsigned id)
    {
        // Stanza ids are the client resource set in SetUp, an underscore and the number the
        // service returned: 57 becomes pad_57.
        return [id](const GroupStanza& s) { return s.attribute("id") == "pad_" + std::to_string(id); };
    }

    // Trusts the test CAs of the given sites (each loopback server has its own).
    void trust(std::initializer_list<const Site*> sites)
    {
        // The new bundle replaces the earlier one instead of adding to it, so a call has to name
        // each site that is still in use, site_ included.
        std::string bundle;
        for (const Site* site : sites) {
            std::ifstream in(site->server.caFile(), std::ios::binary);
            bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const auto path = caDir_.path() / ("ca" + std::to_string(++bundles_) + ".pem");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed on. The counter gives each bundle a file name of its own:
        // ca1.pem, then ca2.pem.
        std::ofstream(path, std::ios::binary) << bundle;
        // The old scope has to end first. With the assignment alone the new object would be
        // constructed while the old one still existed, and the old one's destructor would run
        // after the new setting was made.
        trust_.reset();
        trust_ = std::make_unique<kvtest::ScopedTrustedCA>(path.string());
    }

    Site site_;
    kvtest::TempDir caDir_;
    int bundles_ = 0;
    // Declared after caDir_, so it is destroyed before the directory that holds its file.
    std::unique_ptr<kvtest::ScopedTrustedCA> trust_;
    std::shared_ptr<GroupService> service_ = GroupService::make();
    std::shared_ptr<GroupReportLog> log_ = std::make_shared<GroupReportLog>();
    std::vector<std::string> routed_;
};

// ---- requests ----

TEST_F(GroupServiceFixture, EveryRequestWritesItsStanzaWithEveryValueReadBackExactly)
{
    // Holds the five characters that XML reserves. A value written without escaping would break
    // the stanza or come back changed.
    const std::string hostile = "a'b\"c<d>&e";
    // One request with what its stanza must contain. The name in `what` labels failures and also
    // picks out the history case, which has another addressee; an empty `check` means that the
    // common checks are enough.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* xmlns;
        const char* action;
        std::function<void(const GroupStanza&)> check;
    };
    auto upload = std::make_shared<GSGroupUploadFile>();
    upload->setname(hostile);
    upload->setsize(42);
    upload->sethash("h1");
    upload->setfileType(7);
    upload->setimageID("img1");
    auto activation = std::make_shared<GSGroupActiveUploadFileRequest>();
    activation->setgroupid("g1");
    activation->sethostid("h7");
    activation->setsid("s7");
    const std::vector<Case> cases = {
        {"info", [&] { service_->updateGroupInfoForGID("g1"); }, "tavor:gs:info", "poll", {}},
        {"edit", [&] { service_->editGroupForGIDwithNametitlenotice("g1", hostile, hostile + "t", hostile + "n"); },
         "tavor:gs:info", "update",
         [&](const GroupStanza& s) {
             // The suffixes t and n make the three values differ, so a title written in the place
             // of the notice would be noticed.
             EXPECT_EQ(s.childAttribute("group", "name"), hostile);
             EXPECT_EQ(s.childText("title"), hostile + "t");
             EXPECT_EQ(s.childText("notice"), hostile + "n");
         }},
        {"members", [&] { service_->updateGroupMembersForGID("g1"); }, "tavor:gs:user", "poll", {}},
        {"history", [&] { service_->fetchHistroyMessageFromGroupWithGIDlastMessageIDnumberLimit("g1", "", 20); },
         "tavor:gs:history", "poll",
         [&](const GroupStanza& s) {
             EXPECT_EQ(s.attribute("to"), "g1");
             // An empty last message id is still written, as an empty attribute, not left out.
             EXPECT_TRUE(s.contains("recv_id=''"));
             EXPECT_EQ(s.childAttribute("msg", "number"), "20");
         }},
        {"invite", [&] { service_->initContactstoGroupWithGID({"x@c1", hostile}, "g1"); }, "tavor:gs:user", "invite",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childText("to"), "x@c1," + hostile); }},
        {"reject", [&] { service_->rejectToJoinGroupWithGIDfromNametoJIDreasonmsgObj("g1", hostile, "o@c1", hostile, nullptr); },
         "tavor:gs:user", "invite",
         [&](const GroupStanza& s) {
             // Rejecting and accepting both use the invite action; what tells them apart is the
             // empty reject or accept element.
             EXPECT_EQ(s.childAttribute("from", "name"), hostile);
             EXPECT_EQ(s.childText("reason"), hostile);
             EXPECT_TRUE(s.contains("<reject/>"));
         }},
        {"accept", [&] { service_->acceptToJoinGroupWithGIDfromNamemsgObj("g1", "Me", nullptr); }, "tavor:gs:user",
         "invite", [&](const GroupStanza& s) { EXPECT_TRUE(s.contains("<from name='Me'/><group id='g1'/><accept/>")); }},
        {"quit", [&] { service_->requestQuitGroupWithGID("g1"); }, "tavor:gs:user", "exit", {}},
        {"remove", [&] { service_->removeMembersfromGroupWithGID({"a@c1", "b@c1"}, "g1"); }, "tavor:gs:user",
         "remove_member", [&](const GroupStanza& s) { EXPECT_EQ(s.childText("user"), "a@c1,b@c1"); }},
        {"add admin", [&] { service_->setAdministratorWithJIDforGroupWithGID(hostile, "g1"); }, "tavor:gs:user",
         "add_admin", [&](const GroupStanza& s) { EXPECT_EQ(s.childAttribute("admin", "id"), hostile); }},
        {"delete admin", [&] { service_->cancelAdministratorWithJIDforGroupWithGID("a@c1", "g1"); }, "tavor:gs:user",
         "delete_admin", {}},
        {"assign", [&] { service_->transferGroupWithGIDtoOwnerNameownerJID("g1", hostile, "o@c1"); },
         "tavor:gs:manage", "assign_group",
         [&](const GroupStanza& s) {
             // The new owner's name travels as an attribute and the JID as the text of the same
             // element.
             EXPECT_EQ(s.childAttribute("new_owner", "name"), hostile);
             EXPECT_EQ(s.childText("new_owner"), "o@c1");
         }},
        {"destroy", [&] { service_->disbandGroupWithGIDreason("g1", hostile); }, "tavor:gs:manage", "destroy_group",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childText("reason"), hostile); }},
        {"files by version", [&] { service_->sharedFileListWithGIDversionuserInfo("g1", "", nullptr); },
         "tavor:gs:fs_list", "poll", [&](const GroupStanza& s) { EXPECT_TRUE(s.contains("<files ver=''/>")); }},
        {"files by ids", [&] { service_->sharedFileListWithGIDfilesids("g1", "f1,f2"); }, "tavor:gs:fs_list", "poll",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childAttribute("files", "ids"), "f1,f2"); }},
        {"upload", [&] { service_->uploadFilewithGID(upload, "g1"); }, "tavor:gs:ft", "upload",
         [&](const GroupStanza& s) {
             EXPECT_EQ(s.childAttribute("action", "ranged"), "1");
             EXPECT_EQ(s.childAttribute("range", "job"), "new");
             EXPECT_EQ(s.childAttribute("file", "name"), hostile);
             EXPECT_EQ(s.childAttribute("file", "size"), "42");
             // The type attribute reads "normal" although the record was given file type 7.
             EXPECT_EQ(s.childAttribute("file", "type"), "normal");
             // Just the length of the date is checked, not its value.
             EXPECT_EQ(s.childAttribute("file", "date").size(), 17u);
             EXPECT_TRUE(s.contains("imgid='img1'></file>"));
         }},
        {"restart", [&] { service_->restartUploadFilewithGID("s9", "g1"); }, "tavor:gs:ft", "upload",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childText("sid"), "s9"); }},
        {"download", [&] { service_->downloadWithSIDwithGIDwithTaskID("s9", "g1", "t1"); }, "tavor:gs:ft", "download",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childText("sid"), "s9"); }},
        {"download message file", [&] { service_->downloadWithImgIDwithGIDwithTaskID("i9", "g1", "t1"); },
         "tavor:gs:ft", "download_msg_file", [&](const GroupStanza& s) { EXPECT_EQ(s.childText("imgid"), "i9"); }},
        {"info by sid", [&] { service_->fileInfoWithSIDwithGID("s9", "g1"); }, "tavor:gs:ft", "poll_file_info", {}},
        {"info by image", [&] { service_->fileInfoWithImgIDwithGID("i9", "g1"); }, "tavor:gs:ft", "poll_file_info", {}},
        {"activate download", [&] { service_->requestActiveDownloadFilesidhostidoffsetlengthgid("t1", "s9", "h9", 300, 0, "g1"); },
         "tavor:gs:ft", "download",
         [&](const GroupStanza& s) {
             // Compared as one piece of text, so the order of the elements counts too. A length of
             // 0 is written out like any other number.
             EXPECT_TRUE(s.contains("<hostid>h9</hostid><sid>s9</sid><activate/><range offset='300' length='0'/>"));
         }},
        {"activate upload", [&] { service_->requestActiveUploadFile(activation); }, "tavor:gs:ft", "upload",
         [&](const GroupStanza& s) { EXPECT_TRUE(s.contains("<hostid>h7</hostid><sid>s7</sid><activate/>")); }},
    };
    // Once the link is up, each request is the next stanza the server reads.
    ASSERT_TRUE(serverGot(site_.server, withID(service_->updateGroupInfoForGID("g1"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the call, so that the wait below ends on this request's stanza and back()
        // then returns it.
        const std::size_t before = site_.server.stanzas().size();
        c.call();
        ASSERT_TRUE(serverGotMoreThan(site_.server, before));
        const GroupStanza s = site_.server.stanzas().back();
        EXPECT_EQ(s.name, "iq");
        EXPECT_EQ(s.attribute("from"), "u1@c1/pad");
        EXPECT_TRUE(s.attribute("id").starts_with("pad_"));
        // A history request is addressed to the group itself, the others to the service. The name
        // is compared as a std::string because comparing two char pointers would compare
        // addresses.
        EXPECT_EQ(s.attribute("to"), std::string(c.what) == "history" ? "g1" : "gs");
        EXPECT_EQ(s.queryNamespace(), c.xmlns);
        EXPECT_EQ(s.childAttribute("action", "type"), c.action);
        EXPECT_EQ(s.childAttribute("group", "id"), "g1");
        if (c.check) c.check(s);
    }
}

TEST_F(GroupServiceFixture, TheInfoRequestReturnsTheIdOfItsStanzaAndMessagesCarryFaceButNoFont)
{
    // Markup and a line end written with a carriage return, which must survive the reader at
    // the other end.
    const std::string text = "hi <b>&\r\nthere";
    const unsigned id = service_->updateGroupInfoForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, withID(id)));  // the link is up: each send is the next stanza
    for (const bool face : {true, false}) {
        const std::size_t before = site_.server.stanzas().size();
        service_->sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj(text, "Ann's", face, "Arial", "g1", nullptr);
        ASSERT_TRUE(serverGotMoreThan(site_.server, before));
        const GroupStanza s = site_.server.stanzas().back();
        EXPECT_EQ(s.name, "message");
        EXPECT_EQ(s.attribute("gid"), "g1");
        EXPECT_EQ(s.childAttribute("body", "face"), face ? "1" : "0");
        // substr(4) cuts off "pad_", so a message with id pad_57 must carry the resp value
        // u1@c1_57.
        EXPECT_EQ(s.childAttribute("body", "resp"), "u1@c1_" + s.attribute("id").substr(4));
        EXPECT_EQ(s.childText("body"), text);
        // XML readers turn a raw carriage return with line feed into a single line feed, so a raw
        // one would be lost on the way. It has to be written as a character reference, which the
        // text check above shows to come back intact.
        EXPECT_EQ(s.text.find('\r'), std::string::npos) << s.text;
        EXPECT_EQ(s.childAttribute("from", "name"), "Ann's");
        EXPECT_FALSE(s.contains("Arial"));
    }
    // The echo completes each send with the server's message.
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 3; }));
    const auto results = log_->results();
    EXPECT_EQ(results[1].type, 16);
    EXPECT_EQ(results[1].status, 0);
    EXPECT_EQ(std::dynamic_pointer_cast<GSGroupMessage>(results[1].outParam)->text(), text);
}

// ---- lost connections, moved groups, sleep ----

TEST_F(GroupServiceFixture, ALostConnectionSendsEachUnfinishedRequestAgainWithItsOwnStanzaAndId)
{
    // While the group is silent the server reads requests but does not answer them, which keeps
    // both unfinished until the connection is dropped.
    site_.model->silenceGroup("g1");
    const unsigned first = service_->updateGroupInfoForGID("g1");
    const unsigned second = service_->updateGroupInfoForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, withID(second)));
    // The silence has to end before the drop. In the other order the requests could be sent again
    // to a group that still does not answer, and the test would time out.
    site_.model->clearFailures("g1");
    site_.server.dropConnections();
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    // Gives a surplus report time to arrive. Running out of time is the expected outcome here, so
    // the return value is ignored.
    log_->waitFor([](const Lines& l) { return l.size() > 2; }, 0.3);
    // A line holds the type, the status and the error code, so these are two info requests that
    // succeeded.
    EXPECT_EQ(log_->lines(), (Lines{"result 1 0 0", "result 1 0 0"}));
    std::vector<std::string> again;
    for (const auto& s : site_.server.stanzas()) {
        // Looks at the server's second connection alone, the one made after the drop, and skips
        // the stanzas that set the link up.
        if (s.connection == 2 && s.queryNamespace() == "tavor:gs:info") again.push_back(s.attribute("id"));
    }
    EXPECT_EQ(again, (std::vector<std::string>{"pad_" + std::to_string(first), "pad_" + std::to_string(second)}));
}

TEST_F(GroupServiceFixture, AMovedGroupReachesTheDelegateAfterItWasRepointedAndTakesItsRequestsAlong)
{
    Site next;
    next.model->addGroup("g1", {});
    // The new server has its own CA, and both servers are used in this test, so both are trusted
    // before the first connection is made.
    trust({&site_, &next});
    site_.model->silenceGroup("g1");
    service_->updateGroupMembersForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, [](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:user"; }));
    const std::string waiting = site_.server.stanzas().back().attribute("id");
    // The members request was read during the silence and stays unanswered. With the silence
    // lifted, the quit request below gets an answer, and that answer announces the move.
    site_.model->clearFailures("g1");
    site_.model->transferGroup("g1", next.addr());
    service_->requestQuitGroupWithGID("g1");
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    const auto results = log_->results();
    // The quit request is the one that ran into the move: it is reported as failed with code 5 and
    // carries the new address. By then the pool already routes the group there.
    EXPECT_EQ(results[0].type, 10);
    EXPECT_EQ(results[0].status, 1);
    EXPECT_EQ(results[0].errorCode, 5);
    const auto transfer = std::dynamic_pointer_cast<GSGroupTransferInfo>(results[0].outParam);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->address(), next.addr());
    EXPECT_EQ(pool()->addressForGroup("g1"), next.addr());
    // The members request pending at the old server was answered by the new one, same id.
    EXPECT_EQ(results[1].type, 3);
    EXPECT_EQ(results[1].status, 0);
    EXPECT_TRUE(next.server.waitForStanza([&](const GroupStanza& st) { return st.attribute("id") == waiting; },
                                          std::chrono::milliseconds(0)));
}

TEST_F(GroupServiceFixture, SleepFailsEveryPendingRequestWithCode8AndClosesTheConnections)
{
    site_.model->silenceGroup("g1");
    service_->updateGroupInfoForGID("g1");
    service_->requestQuitGroupWithGID("g1");
    // Requests go out in order, so once the server has the quit request it has read the info
    // request too, and both are pending when sleep() is called.
    ASSERT_TRUE(serverGot(site_.server, [](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:user"; }));
    service_->sleep();
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    EXPECT_EQ(log_->lines(), (Lines{"result 1 1 8", "result 10 1 8"}));
    EXPECT_TRUE(pool()->connections().empty());
}

TEST_F(GroupServiceFixture, ATokenGivenLaterStartsTheAuthenticationOfWaitingConnectionsOnly)
{
    // Without a token the connection gets as far as connected and waits there, with the members
    // request held back.
    service_->setToken("");
    service_->updateGroupMembersForGID("g1");
    const auto waiting = [&] { return pool()->serverWithGID("g1"); };
    ASSERT_TRUE(log_->waitFor([&](const Lines&) { return waiting()->status() == GSServerConnection::kStatusConnected; }));
    EXPECT_EQ(site_.server.stanzas().size(), 1u);  // the stream opening only
    service_->setToken("tok");
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return !l.empty(); }));
    EXPECT_EQ(log_->lines(), (Lines{"result 3 0 0"}));
    // An authenticated connection only keeps the new token for later.
    const std::size_t before = site_.server.stanzas().size();
    service_->setToken("tok-2");
    EXPECT_EQ(waiting()->token(), "tok-2");
    EXPECT_EQ(waiting()->status(), GSServerConnection::kStatusAuthenticated);
    // Waits for a stanza that must not come; the equality below is the actual check.
    log_->waitFor([&](const Lines&) { return site_.server.stanzas().size() > before; }, 0.2);
    EXPECT_EQ(site_.server.stanzas().size(), before);
}

TEST_F(GroupServiceFixture, TransferRequestsTakeTheHttpWordsWhenTheGroupsConnectionRunsOverHttp)
{
    pool()->setAddressForGroup("gh", "127.0.0.1:1:1:1");
    routed_.push_back("gh");
    const auto connection = pool()->serverWithGID("gh");
    // Set before the requests are made, because the wording is fixed when a stanza is built: the
    // buffered records already contain the finished text.
    connection->server()->setSupportProtocol(XServer::kProtocolHTTP);
    service_->setToken("");  // nothing leaves the buffer
    auto upload = std::make_shared<GSGroupUploadFile>();
    service_->uploadFilewithGID(upload, "gh");
    service_->restartUploadFilewithGID("f1", "gh");
    service_->downloadWithSIDwithGIDwithTaskID("f2", "gh", "t1");
    service_->downloadWithImgIDwithGIDwithTaskID("i3", "gh", "t2");
    std::vector<std::string> stanzas;
    for (const auto& info : connection->bufferedEvents()) stanzas.push_back(info->sendataBuf());
    ASSERT_EQ(stanzas.size(), 4u);
    EXPECT_NE(stanzas[0].find("<action type='http-upload' ranged='1'/><range job='new'/>"), std::string::npos);
    // Over HTTP the file's id goes into a fid element, where the plain stream's requests use sid.
    EXPECT_NE(stanzas[1].find("<action type='http-upload' ranged='1'/><range job='restart'/><group id='gh'/><fid>f1</fid>"),
              std::string::npos);
    EXPECT_NE(stanzas[2].find("<action type='http-download'/><group id='gh'/><fid>f2</fid>"), std::string::npos);
    // This action is spelled with underscores, unlike the two hyphenated ones above.
    EXPECT_NE(stanzas[3].find("<action type='http_download_msg_file'/>"), std::string::npos);
    EXPECT_EQ(GroupCenter::defaultCenter()->connectionProtocolForGroup("unknown"), 1u);
}

TEST_F(GroupServiceFixture, RequestsFromSeveralThreadsAreEachReportedOnceWhileServersDropConnections)
{
    Site second;
    Site third;
    trust({&site_, &second, &third});
    second.model->addGroup("g4", {});
    third.model->addGroup("g5", {});
    route("g4", second);
    route("g5", third);
    const std::vector<std::string> groups = {"g1", "g2", "g4", "g5"};
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. It also shifts the starting group: thread 1 calls g2, g4, g5, g1 and so on. Four
        // threads with 25 calls each make 100 requests.
        callers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) service_->updateGroupMembersForGID(groups[(t + i) % groups.size()]);
        });
    }
    for (int round = 0; round < 3; ++round) {
        // The condition is never met, so this simply pumps for a moment between two rounds of
        // drops. The callers are joined after the last round, so that drops can fall between their
        // requests.
        log_->waitFor([](const Lines&) { return false; }, 0.05);
        for (Site* site : {&site_, &second, &third}) site->server.dropConnections();
    }
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= kThreads * kEach; }, 30.0))
        << log_->lines().size();
    log_->waitFor([](const Lines& l) { return l.size() > kThreads * kEach; }, 0.3);
    const auto results = log_->results();
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kThreads * kEach));
    // Requests are told apart by the address of their in parameter. The results keep those objects
    // alive, so an address cannot be used again for another request while the set is being filled.
    std::set<const ns::Object*> requests;
    for (const auto& r : results) {
        EXPECT_EQ(r.type, 3);
        // A request caught in the drops may fail; what matters is that it is reported exactly
        // once.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        requests.insert(r.inParam.get());
    }
    EXPECT_EQ(requests.size(), results.size());  // no request reported twice
}

// ---- the pool ----

// A pool of its own, routing member requests to loopback sites, with the manual clock.
class GroupPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool_->setToken("tok");
        pool_->setJid("u1@c1");
        pool_->setDelegate(log_);
        std::string bundle;
        for (Site* site : {&a_, &b_, &c_}) {
            std::ifstream in(site->server.caFile(), std::ios::binary);
            bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::ofstream(caDir_.path() / "ca.pem", std::ios::binary) << bundle;
        trust_ = std::make_unique<kvtest::ScopedTrustedCA>((caDir_.path() / "ca.pem").string());
    }
    void TearDown() override { pool_->closeAllConnections(); }
    // Routes `gid` to `site` and sends it a member request; returns the request's id.
    unsigned request(const std::string& gid, Site& site, int type = 3)
    {
        // The group is added to the server's model before the pool learns the route, so the server
        // knows it when the request arrives.
        site.model->addGroup(gid, {});
        pool_->setAddressForGroup(gid, site.addr());
        const unsigned id = static_cast<unsigned>(XSEventProcessor::newEventID());
        // The number written into the stanza and the one passed beside it must be the same, since
        // an answer finds its record by the number after the last underscore. The stanza is a
        // member poll whatever type is passed.
        pool_->sendDatatoGIDeventIQIDeventTypeinParam(
            "<iq type='get' from='u1@c1/pad' to='gs' id='pad_" + std::to_string(id) +
                "'><query xmlns='tavor:gs:user'><action type='poll'/><group id='" + gid + "'/></query></iq>",
            gid, id, type, nullptr);
        return id;
    }
    // Counts finishes since the start of the test, not since the last call, which is why callers
    // pass rising numbers. Other log lines, such as "auth", are left out.
    bool answered(std::size_t finishes)
    {
        return log_->waitFor([&](const Lines& l) {
            return static_cast<std::size_t>(std::count_if(l.begin(), l.end(), [](const std::string& line) {
                       return line.starts_with("finish");
                   })) >= finishes;
        });
    }
    std::set<std::string> addresses() const
    {
        std::set<std::string> out;
        for (const auto& connection : pool_->connections()) out.insert(connection->addr());
        return out;
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>();
    // Declared before the pool, so the manual clock is in force when the pool is built and until
    // it is destroyed.
    dispatch::ScopedClock scope_{clock_};
    Site a_, b_, c_;
    kvtest::TempDir caDir_;
    std::unique_ptr<kvtest::ScopedTrustedCA> trust_;
    std::shared_ptr<GSConnectionPool> pool_ = std::make_shared<GSConnectionPool>();
    std::shared_ptr<GroupReportLog> log_ = std::make_shared<GroupReportLog>();
};

TEST_F(GroupPool, AFourthServerClosesTheLeastRecentlyActiveConnection)
{
    request("ga", a_);
    ASSERT_TRUE(answered(1));
    clock_->advance(1);
    request("gb", b_);
    ASSERT_TRUE(answered(2));
    clock_->advance(1);
    request("gc", c_);
    ASSERT_TRUE(answered(3));
    clock_->advance(1);
    request("ga2", a_);  // a second group on a's server: shares its connection, now the most recent
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(pool_->connections().size(), 3u);
    EXPECT_EQ(pool_->serverWithGID("ga"), pool_->serverWithGID("ga2"));
    // The port is one that nothing was listening on; the test needs the fourth connection to be
    // made, not to succeed.
    pool_->setAddressForGroup("gd", "127.0.0.1:" + std::to_string(kvtest::LoopbackListener::freePort()) + ":0:0");
    // Asking for the group's connection creates it, and that pushes out the oldest. Last activity
    // was at 3 s for a (through ga2), 1 s for b and 2 s for c, so b goes, although a was opened
    // first.
    const auto fourth = pool_->serverWithGID("gd");
    EXPECT_EQ(addresses(), (std::set<std::string>{a_.addr(), c_.addr(), *pool_->addressForGroup("gd")}));
    EXPECT_TRUE(log_->waitFor([&](const Lines&) {
        const auto stanzas = b_.server.stanzas();
        return !stanzas.empty() && stanzas.back().name == "kovalt" && stanzas.back().secure;  // the terminate
    }));
    // Labels count every connection the pool made, from 1.
    EXPECT_EQ(pool_->serverWithGID("ga")->code(), "杀手锏1号");
    EXPECT_EQ(fourth->code(), "杀手锏4号");
    // Four connections were made, and the counter already holds the number for the next one.
    EXPECT_EQ(pool_->connectionCounter(), 5u);
}

TEST_F(GroupPool, AConnectionIdleForMoreThan120WholeSecondsIsClosedAndTheLastCloseStopsTheMonitor)
{
    request("ga", a_);
    ASSERT_TRUE(answered(1));
    pool_->startMonitor();
    clock_->advance(120.9);
    kvtest::settleTimers();
    // Polled by hand, so the check does not hang on the monitor's own timer. At 120.9 s idle the
    // whole seconds are 120, which is not more than the limit, so the connection stays.
    pool_->pollConnections();
    EXPECT_EQ(pool_->connections().size(), 1u);
    EXPECT_TRUE(pool_->monitorRunning());
    // Brings the idle time to 121 whole seconds, the first value above 120. The pool is then
    // empty, and the monitor stops with the last connection.
    clock_->advance(0.1);
    pool_->pollConnections();
    EXPECT_TRUE(pool_->connections().empty());
    EXPECT_FALSE(pool_->monitorRunning());
}

TEST_F(GroupPool, AMovedGroupTakesItsPendingRequestsWithTheirIdsToTheNewServer)
{
    a_.model->addGroup("ga", {});
    // Keeps both requests pending at the first server, so there is something to take along.
    a_.model->silenceGroup("ga");
    const unsigned first = request("ga", a_);
    const unsigned second = request("ga", a_);
    // The stream opening counts as a stanza too, so the number waited for is higher than the two
    // requests.
    ASSERT_TRUE(log_->waitFor([&](const Lines&) { return a_.server.stanzas().size() >= 4; }));
    pool_->updateAddrforGroupWithGroupID(a_.addr(), "ga");  // the same address: nothing moves
    EXPECT_EQ(pool_->connections().size(), 1u);
    b_.model->addGroup("ga", {});
    pool_->updateAddrforGroupWithGroupID(b_.addr(), "ga");
    ASSERT_TRUE(answered(2));
    // One "auth" for each server's connection, then both requests finish with type 3, status 0 and
    // code 0, reported with their group.
    EXPECT_EQ(log_->lines(), (Lines{"auth", "auth", "finish 3 0 0 ga", "finish 3 0 0 ga"}));
    std::vector<std::string> ids;
    for (const auto& s : b_.server.stanzas()) {
        if (s.queryNamespace() == "tavor:gs:user") ids.push_back(s.attribute("id"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"pad_" + std::to_string(first), "pad_" + std::to_string(second)}));
    EXPECT_EQ(addresses(), (std::set<std::string>{b_.addr()}));  // a's connection served nothing more
}

TEST_F(GroupPool, OnlyAMessageRequestCarriesTheExtendedId)
{
    a_.model->addGroup("ga", {});
    a_.model->silenceGroup("ga");
    // Both requests write the same kind of stanza, so the type passed along, 16 here, is what
    // decides about the extended id. Request 57 would get u1@c1_57.
    const unsigned message = request("ga", a_, 16);
    const unsigned other = request("ga", a_, 3);
    ASSERT_TRUE(log_->waitFor([&](const Lines&) { return pool_->serverWithGID("ga")->unfinishEventArray().size() == 2; }));
    const auto pending = pool_->serverWithGID("ga")->unfinishEventArray();
    EXPECT_EQ(pending[0]->sys_iqID(), static_cast<int>(message));
    EXPECT_EQ(pending[0]->extendID(), "u1@c1_" + std::to_string(message));
    EXPECT_EQ(pending[1]->sys_iqID(), static_cast<int>(other));
    EXPECT_EQ(pending[1]->extendID(), "");
    // The request passed no in parameter; the pool put the group id there as a string record.
    EXPECT_EQ(std::dynamic_pointer_cast<EIM_StringRecord>(pending[1]->in_pParam())->Text(), "ga");
}

}  // namespace
