// The stanza router, the connection pool, the group-service requests and the service's
// handling of lost connections, moved groups and sleep, against loopback group servers.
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
    int calledWith = -1;
};

// A facade without a transport, its router and a reader set up as a TCP connection's is (or,
// with `http`, as an HTTP connection's: only the `body` envelopes).
class RouterBench {
public:
    explicit RouterBench(bool http = false) : http_(http)
    {
        facade->setDelegate(recorder);
        router->setEventProcessor(facade->eventProcessor());
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        const auto reg = [&](int depth, int kind) {
            EXPECT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, depth, kind,
                                                                                          router.get(), facade.get()));
        };
        reg(1, CXmlNodeOperat::kXmlCallbackClose);
        parser->SetXmlProState(&state);
        if (!http) {
            reg(1, CXmlNodeOperat::kXmlCallbackOpen);
            reg(2, CXmlNodeOperat::kXmlCallbackClose);
            EXPECT_EQ(parser->ParseData(std::string_view("<kovalt ver='1.0' from='gs'>")), kXmlParseOk);
        }
    }
    ~RouterBench() { facade->disconnect(); }
    void feed(const std::string& xml)
    {
        router->beginChunk(facade.get());
        (void)parser->ParseData(std::string_view(xml));
        if (http_) {  // every HTTP response is a document of its own
            parser = std::make_unique<CXmlParser>();
            parser->SetXmlProState(&state);
        }
    }
    std::shared_ptr<XSEventInfo> pending(int id, std::shared_ptr<GSIQProcessorDelegate> processor = nullptr)
    {
        auto info = kvtest::pendingRecord(id);
        info->setiqProcessor(std::move(processor));
        facade->eventProcessor()->addEvent(info);
        return info;
    }
    bool isPending(int id) { return facade->eventProcessor()->eventInfoWithID(std::to_string(id)) != nullptr; }

    std::shared_ptr<XServer> facade = XServer::make();
    std::shared_ptr<kvtest::FacadeRecorder> recorder = std::make_shared<kvtest::FacadeRecorder>();
    std::shared_ptr<GSXMPPProcessor> router = std::make_shared<GSXMPPProcessor>();
    const bool http_;
    tagXmlState state;
    std::unique_ptr<CXmlParser> parser = std::make_unique<CXmlParser>();
};

TEST(GroupStanzaRouter, ResultsReachTheParserOfTheirRecordOrFinishIt)
{
    RouterBench bench;
    const auto parser = std::make_shared<NotingParser>();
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
    EXPECT_EQ(finished[0].info->out_pParam(), nullptr);
}

TEST(GroupStanzaRouter, AResultWithoutAnEventIdDropsTheRestOfTheChunkOnly)
{
    RouterBench bench;
    bench.pending(21);
    bench.pending(22);
    bench.feed("<iq type='result' id='noid'/><iq type='result' id='pad_21'/>");
    EXPECT_TRUE(bench.router->chunkDropped());
    EXPECT_TRUE(bench.isPending(21));
    bench.feed("<iq type='result' id='pad_22'/>");
    EXPECT_FALSE(bench.isPending(22));
}

TEST(GroupStanzaRouter, TheServersStreamEndIsReportedAsADisconnectWithoutError)
{
    RouterBench bench;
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
    bench.feed("<body sid='s-1'><message type='group' from='u2@c1/pad' gid='g1' id='m1' t='1'><body>a</body></message>"
               "<iq type='result' id='pad_31'/></body>");
    EXPECT_FALSE(bench.isPending(31));
    EXPECT_EQ(bench.facade->sessionid(), "s-1");
    bench.feed("<body sid='s-2'><message type='group' from='u2@c1/pad' gid='g1' id='m2' t='1'><body>b</body></message>"
               "<message type='group' from='u2@c1/pad' gid='g1' id='m3' t='1'><body>c</body></message></body>");
    EXPECT_EQ(bench.facade->sessionid(), "s-1");
    const auto finished = bench.recorder->read([&] { return bench.recorder->finished; });
    ASSERT_EQ(finished.size(), 2u);  // the result, then only the first of the two messages
    EXPECT_EQ(finished[1].type, 5);
    EXPECT_EQ(std::dynamic_pointer_cast<GSGroupMessage>(finished[1].info->out_pParam())->msgID(), "m2");
}

// ---- the service against loopback group servers ----

// A loopback group server with its model of groups, and its address as group records carry it.
struct Site {
    Site()
    {
        server.start();
        server.setScript(model->script());
    }
    std::string addr() const { return "127.0.0.1:" + std::to_string(server.port()) + ":0:0"; }
    GroupServer server;
    std::shared_ptr<GroupServerModel> model = std::make_shared<GroupServerModel>();
};

class GroupServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        trust({&site_});
        service_->setJid("u1@c1");
        service_->setClientResourse("pad");
        service_->setDelegate(log_);
        service_->setToken("tok");
        for (const char* gid : {"g1", "g2", "g3"}) site_.model->addGroup(gid, {});
        route("g1", site_);
        route("g2", site_);
    }
    void TearDown() override
    {
        service_->reset();
        for (const auto& gid : routed_) service_->removeGroupWithGID(gid);
        GroupCenter::defaultCenter()->setService({});
        dispatch::drainMain();
    }
    void route(const std::string& gid, const Site& site)
    {
        pool()->setAddressForGroup(gid, site.addr());
        routed_.push_back(gid);
    }
    static std::shared_ptr<GSConnectionPool> pool() { return GroupCenter::defaultCenter()->connectionPool(); }
    bool serverGot(const GroupServer& server, const GroupServer::Predicate& predicate)
    {
        return log_->waitFor(
            [&](const Lines&) { return server.waitForStanza(predicate, std::chrono::milliseconds(0)).has_value(); });
    }
    // Pumps until the server has recorded more than `count` stanzas.
    bool serverGotMoreThan(const GroupServer& server, std::size_t count)
    {
        return log_->waitFor([&](const Lines&) { return server.stanzas().size() > count; });
    }
    static GroupServer::Predicate withID(unsigned id)
    {
        return [id](const GroupStanza& s) { return s.attribute("id") == "pad_" + std::to_string(id); };
    }

    // Trusts the test CAs of the given sites (each loopback server has its own).
    void trust(std::initializer_list<const Site*> sites)
    {
        std::string bundle;
        for (const Site* site : sites) {
            std::ifstream in(site->server.caFile(), std::ios::binary);
            bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const auto path = caDir_.path() / ("ca" + std::to_string(++bundles_) + ".pem");
        std::ofstream(path, std::ios::binary) << bundle;
        trust_.reset();
        trust_ = std::make_unique<kvtest::ScopedTrustedCA>(path.string());
    }

    Site site_;
    kvtest::TempDir caDir_;
    int bundles_ = 0;
    std::unique_ptr<kvtest::ScopedTrustedCA> trust_;
    std::shared_ptr<GroupService> service_ = GroupService::make();
    std::shared_ptr<GroupReportLog> log_ = std::make_shared<GroupReportLog>();
    std::vector<std::string> routed_;
};

// ---- requests ----

TEST_F(GroupServiceFixture, EveryRequestWritesItsStanzaWithEveryValueReadBackExactly)
{
    const std::string hostile = "a'b\"c<d>&e";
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
             EXPECT_EQ(s.childAttribute("group", "name"), hostile);
             EXPECT_EQ(s.childText("title"), hostile + "t");
             EXPECT_EQ(s.childText("notice"), hostile + "n");
         }},
        {"members", [&] { service_->updateGroupMembersForGID("g1"); }, "tavor:gs:user", "poll", {}},
        {"history", [&] { service_->fetchHistroyMessageFromGroupWithGIDlastMessageIDnumberLimit("g1", "", 20); },
         "tavor:gs:history", "poll",
         [&](const GroupStanza& s) {
             EXPECT_EQ(s.attribute("to"), "g1");
             EXPECT_TRUE(s.contains("recv_id=''"));
             EXPECT_EQ(s.childAttribute("msg", "number"), "20");
         }},
        {"invite", [&] { service_->initContactstoGroupWithGID({"x@c1", hostile}, "g1"); }, "tavor:gs:user", "invite",
         [&](const GroupStanza& s) { EXPECT_EQ(s.childText("to"), "x@c1," + hostile); }},
        {"reject", [&] { service_->rejectToJoinGroupWithGIDfromNametoJIDreasonmsgObj("g1", hostile, "o@c1", hostile, nullptr); },
         "tavor:gs:user", "invite",
         [&](const GroupStanza& s) {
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
             EXPECT_EQ(s.childAttribute("file", "type"), "normal");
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
             EXPECT_TRUE(s.contains("<hostid>h9</hostid><sid>s9</sid><activate/><range offset='300' length='0'/>"));
         }},
        {"activate upload", [&] { service_->requestActiveUploadFile(activation); }, "tavor:gs:ft", "upload",
         [&](const GroupStanza& s) { EXPECT_TRUE(s.contains("<hostid>h7</hostid><sid>s7</sid><activate/>")); }},
    };
    // Once the link is up, each request is the next stanza the server reads.
    ASSERT_TRUE(serverGot(site_.server, withID(service_->updateGroupInfoForGID("g1"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = site_.server.stanzas().size();
        c.call();
        ASSERT_TRUE(serverGotMoreThan(site_.server, before));
        const GroupStanza s = site_.server.stanzas().back();
        EXPECT_EQ(s.name, "iq");
        EXPECT_EQ(s.attribute("from"), "u1@c1/pad");
        EXPECT_TRUE(s.attribute("id").starts_with("pad_"));
        EXPECT_EQ(s.attribute("to"), std::string(c.what) == "history" ? "g1" : "gs");
        EXPECT_EQ(s.queryNamespace(), c.xmlns);
        EXPECT_EQ(s.childAttribute("action", "type"), c.action);
        EXPECT_EQ(s.childAttribute("group", "id"), "g1");
        if (c.check) c.check(s);
    }
}

TEST_F(GroupServiceFixture, TheInfoRequestReturnsTheIdOfItsStanzaAndMessagesCarryFaceButNoFont)
{
    const unsigned id = service_->updateGroupInfoForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, withID(id)));  // the link is up: each send is the next stanza
    for (const bool face : {true, false}) {
        const std::size_t before = site_.server.stanzas().size();
        service_->sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj("hi <b>&", "Ann's", face, "Arial", "g1", nullptr);
        ASSERT_TRUE(serverGotMoreThan(site_.server, before));
        const GroupStanza s = site_.server.stanzas().back();
        EXPECT_EQ(s.name, "message");
        EXPECT_EQ(s.attribute("gid"), "g1");
        EXPECT_EQ(s.childAttribute("body", "face"), face ? "1" : "0");
        EXPECT_EQ(s.childAttribute("body", "resp"), "u1@c1_" + s.attribute("id").substr(4));
        EXPECT_EQ(s.childText("body"), "hi <b>&");
        EXPECT_EQ(s.childAttribute("from", "name"), "Ann's");
        EXPECT_FALSE(s.contains("Arial"));
    }
    // The echo completes each send with the server's message.
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 3; }));
    const auto results = log_->results();
    EXPECT_EQ(results[1].type, 16);
    EXPECT_EQ(results[1].status, 0);
    EXPECT_EQ(std::dynamic_pointer_cast<GSGroupMessage>(results[1].outParam)->text(), "hi <b>&");
}

// ---- lost connections, moved groups, sleep ----

TEST_F(GroupServiceFixture, ALostConnectionSendsEachUnfinishedRequestAgainWithItsOwnStanzaAndId)
{
    site_.model->silenceGroup("g1");
    const unsigned first = service_->updateGroupInfoForGID("g1");
    const unsigned second = service_->updateGroupInfoForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, withID(second)));
    site_.model->clearFailures("g1");
    site_.server.dropConnections();
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    log_->waitFor([](const Lines& l) { return l.size() > 2; }, 0.3);
    EXPECT_EQ(log_->lines(), (Lines{"result 1 0 0", "result 1 0 0"}));
    std::vector<std::string> again;
    for (const auto& s : site_.server.stanzas()) {
        if (s.connection == 2 && s.queryNamespace() == "tavor:gs:info") again.push_back(s.attribute("id"));
    }
    EXPECT_EQ(again, (std::vector<std::string>{"pad_" + std::to_string(first), "pad_" + std::to_string(second)}));
}

TEST_F(GroupServiceFixture, AMovedGroupReachesTheDelegateAfterItWasRepointedAndTakesItsRequestsAlong)
{
    Site next;
    next.model->addGroup("g1", {});
    trust({&site_, &next});
    site_.model->silenceGroup("g1");
    service_->updateGroupMembersForGID("g1");
    ASSERT_TRUE(serverGot(site_.server, [](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:user"; }));
    const std::string waiting = site_.server.stanzas().back().attribute("id");
    site_.model->clearFailures("g1");
    site_.model->transferGroup("g1", next.addr());
    service_->requestQuitGroupWithGID("g1");
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    const auto results = log_->results();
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
    ASSERT_TRUE(serverGot(site_.server, [](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:user"; }));
    service_->sleep();
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() >= 2; }));
    EXPECT_EQ(log_->lines(), (Lines{"result 1 1 8", "result 10 1 8"}));
    EXPECT_TRUE(pool()->connections().empty());
}

}  // namespace
