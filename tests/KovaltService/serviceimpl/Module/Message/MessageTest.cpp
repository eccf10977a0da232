// The message module: items pushed by the loopback IM server through the real engine and net
// center to the data-store stand-in, with the deletes the server is then asked for; broadcasts
// and replies sent and answered; the sorting of sync ids.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "tests/KovaltService/serviceimpl/Module/Message/MessageFixture.h"

using messagetest::MessageTest;
using messagetest::UnreadCountRecorder;

namespace {

// Shared by the broadcast and notice builders. The expected rows hold only class names,
// categories, mids and channel counts, so this value is not compared anywhere.
const std::string kMessageStamp = "20261201T08:30:00";

// Builds the envelope around the query's children. `inner` goes in unescaped, so callers must pass
// well-formed XML.
std::string delivery(const std::string& inner)
{
    // The element id is `d1` for every item delivered this way, so only the mid inside `inner`
    // tells one item from another.
    return "<iq type='set' from='es' to='alice@company1/pip' id='d1'><query xmlns='tavor:msg'>" + inner +
           "</query></iq>";
}

// `mid` comes back in two expected places: for "B1" the store is asked "popMessage B1" and the
// server gets the delete "general B1", whose category matches the one written here.
std::string broadcast(const std::string& mid)
{
    return delivery("<category>general</category><source>client</source><stamp>" + kMessageStamp +
                    "</stamp><delivery reliable='1' nc='0'/><from name='Bob'>bob@company1</from><mid>" + mid +
                    "</mid><to><users>alice</users></to><payload type='im'><form>multi</form><subject>Plan</subject>"
                    "<body face='0'>hi</body></payload>");
}

// A management-app notice of `type` with the id `mid`.
std::string noticeStanza(const std::string& type, const std::string& payload, const std::string& mid)
{
    // The category is `event` for every notice type. Partner notices are deleted under that
    // category ("event U1"), but the kept memo's row expects "general M1", so a new row's delete
    // category cannot simply be copied from this stanza.
    return delivery("<category>event</category><source>external</source><stamp>" + kMessageStamp +
                    "</stamp><delivery reliable='true' nc='false'/><from name='Boss'>boss@company1</from><mid>" + mid +
                    "</mid><payload type='" + type + "'>" + payload + "</payload>");
}

// The action decides the route: "awoke" rows expect `saveMemoMessage`, while "share" bypasses that
// save and is counted on channel 117. The inner id stays `m1`; only the mid varies.
std::string memo(const std::string& action, const std::string& mid)
{
    return noticeStanza("memo", "<id>m1</id><action>" + action + "</action>", mid);
}

// The number picks the expected handling: 0 and 6 are deleted from the server without any store
// call, while 1 to 5 go through `saveUnionMessage` and popMessage first.
std::string unionNotice(int adminType, const std::string& mid)
{
    return noticeStanza("union", "<admintype>" + std::to_string(adminType) + "</admintype>", mid);
}

// Written out whole because it uses another query namespace than `delivery` does. It carries no
// mid, and its row expects neither a popMessage nor a delete.
const std::string kServiceNotice =
    "<iq type='set' from='es' to='alice@company1/pip' id='sys1'><query xmlns='tavor:sys_msg'><category>general"
    "</category><stamp>20261214T08:30:00</stamp><payload><i18n lang='en'><title>E</title><text>t</text></i18n>"
    "</payload></query></iq>";

// Each call builds a new recipient list with a single element, so no two messages in a test share
// one. The case without recipients passes an empty `CEIMToInfo` instead.
std::shared_ptr<CEIMToInfo> toBob()
{
    auto element = std::make_shared<CEIMToElementInfo>();
    element->setCompanyID("company1");
    element->setToUsers("bob");
    auto tos = std::make_shared<CEIMToInfo>();
    tos->setToElementList({element});
    return tos;
}

// `ncType` is what makes the message a notice or a reply; everything else is the same for both. No
// status or id is set here, so whatever the tests read afterwards comes from sending.
std::shared_ptr<CEIMBrtMsg> outgoing(std::int16_t ncType, std::shared_ptr<CEIMToInfo> tos)
{
    auto msg = std::make_shared<CEIMBrtMsg>();
    msg->setBrtType(kBrtSent);
    msg->setFormType(kBrtFormMulti);
    msg->setNcType(ncType);
    msg->setSubject("Plan");
    msg->setMsg("hello");
    msg->setTos(std::move(tos));
    return msg;
}

}  // namespace

// Each received item: what the store is asked (and answers), whether the server is told to
// delete it (only once the store holds it), whether the login's wait list drops it, and which
// web-app channel counts it.
TEST_F(MessageTest, ReceivedItemsAreStoredThenConfirmed)
{
    using R = CoreDataSaveResult;
    // One row of the table. The three vectors are compared whole, so order and repetition count: a
    // web-app notice must list its popMessage twice.
    struct Case {
        const char* name;
        std::string stanza;
        const char* notification;
        const char* saveOperation;  // the store operation answering `answer`, or nullptr
        R answer;
        std::vector<std::string> store;    // the store's calls
        std::vector<std::string> deletes;  // "category mid"
        std::vector<std::string> posts;    // unread counts posted
    };
    const auto brt = kNCBrtMsgDidReceivedNotification;
    const auto memoName = kNCMemoMessageNotification;
    const auto unionName = kNCUnionMessageNotification;
    // NotKept never leads to a delete, but AlreadyHeld depends on the kind: broadcast B2 and
    // partner notice U2 are deleted again, memo M2 is not. Mids are unique across rows. Channels
    // are not reset between rows, and each channel number appears in one row only, which is why
    // every expected count is 1.
    const std::vector<Case> cases = {
        {"broadcast", broadcast("B1"), brt, "saveExtmsg", R::Kept, {"saveExtmsg CEIMBrtMsg", "popMessage B1"},
         {"general B1"}, {}},
        {"broadcast stored before is confirmed again", broadcast("B2"), brt, "saveExtmsg", R::AlreadyHeld,
         {"saveExtmsg CEIMBrtMsg", "popMessage B2"}, {"general B2"}, {}},
        {"broadcast the store could not keep stays on the server", broadcast("B3"), brt, "saveExtmsg", R::NotKept,
         {"saveExtmsg CEIMBrtMsg", "popMessage B3"}, {}, {}},
        {"memo to keep", memo("awoke", "M1"), memoName, "saveMemoMessage", R::Kept, {"saveMemoMessage CEIMCMNMsg_Memo"},
         {"general M1"}, {}},
        {"memo stored before", memo("awoke", "M2"), memoName, "saveMemoMessage", R::AlreadyHeld,
         {"saveMemoMessage CEIMCMNMsg_Memo"}, {}, {}},
        {"memo the store could not keep", memo("awoke", "M3"), memoName, "saveMemoMessage", R::NotKept,
         {"saveMemoMessage CEIMCMNMsg_Memo"}, {}, {}},
        {"shared memo is a web-app notice", memo("share", "M4"), memoName, nullptr, R::Kept,
         {"popMessage M4", "popMessage M4"}, {}, {"117 1"}},
        {"partner notice 0", unionNotice(0, "U0"), unionName, nullptr, R::Kept, {}, {"event U0"}, {}},
        {"partner notice 1", unionNotice(1, "U1"), unionName, "saveUnionMessage", R::Kept,
         {"saveUnionMessage CEIMCMNMsg_UnionInfo", "popMessage U1"}, {"event U1"}, {}},
        {"partner notice 2 stored before", unionNotice(2, "U2"), unionName, "saveUnionMessage", R::AlreadyHeld,
         {"saveUnionMessage CEIMCMNMsg_UnionInfo", "popMessage U2"}, {"event U2"}, {}},
        {"partner notice 3 not kept", unionNotice(3, "U3"), unionName, "saveUnionMessage", R::NotKept,
         {"saveUnionMessage CEIMCMNMsg_UnionInfo", "popMessage U3"}, {}, {}},
        {"partner notice 4", unionNotice(4, "U4"), unionName, "saveUnionMessage", R::Kept,
         {"saveUnionMessage CEIMCMNMsg_UnionInfo", "popMessage U4"}, {"event U4"}, {}},
        {"partner notice 5", unionNotice(5, "U5"), unionName, "saveUnionMessage", R::Kept,
         {"saveUnionMessage CEIMCMNMsg_UnionInfo", "popMessage U5"}, {"event U5"}, {}},
        {"partner notice 6", unionNotice(6, "U6"), unionName, nullptr, R::Kept, {}, {"event U6"}, {}},
        {"service notice", kServiceNotice, kNCSysGeneralMsgNotification, nullptr, R::Kept,
         {"saveKovaltSystemMessage EIM_SysMsg"}, {}, {}},
        {"portal", noticeStanza("portal", "<id>c1</id>", "W1"), kNCCorbrowMsgNotification, nullptr, R::Kept,
         {"popMessage W1", "popMessage W1"}, {}, {"103 1"}},
        {"task", noticeStanza("task", "<id>t1</id>", "W2"), kNCTaskAdminMsgNotification, nullptr, R::Kept,
         {"popMessage W2", "popMessage W2"}, {}, {"107 1"}},
        {"plan", noticeStanza("myplan", "<id>p1</id>", "W3"), kNCMyPlanMsgNotification, nullptr, R::Kept,
         {"popMessage W3", "popMessage W3"}, {}, {"106 1"}},
        {"job", noticeStanza("job", "<id>j1</id>", "W4"), kNCJobMsgNotification, nullptr, R::Kept,
         {"popMessage W4", "popMessage W4"}, {}, {"113 1"}},
        {"auditing", noticeStanza("auditing", "<id>q1</id>", "W5"), kNCAuditingMessageNotification, nullptr, R::Kept,
         {"popMessage W5", "popMessage W5"}, {}, {"119 1"}},
        {"main line", noticeStanza("mainline", "<id>l1</id>", "W6"), kNCMainLineMsgNotification, nullptr, R::Kept,
         {"popMessage W6", "popMessage W6"}, {}, {"116 1"}},
        {"micro-blog", noticeStanza("weibo", "<id>b1</id>", "W7"), kNSWeiboMessageNotification, nullptr, R::Kept,
         {"popMessage W7", "popMessage W7"}, {}, {"125 1"}},
        {"client", noticeStanza("client", "<action>feedback</action><id>k9</id>", "W8"), kNCClientMsgNotification, nullptr,
         R::Kept, {"popMessage W8", "popMessage W8"}, {}, {"133 1"}},
    };
    // Lives outside the loop so that one observer serves all rows; it is emptied for each row and
    // unregisters itself when the test ends.
    UnreadCountRecorder posts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->clearCalls();
        posts.clear();
        if (c.saveOperation) core_->setAnswer(c.saveOperation, c.answer);
        // Server stanzas are not cleared between rows, so the row remembers where its own begin.
        // This has to come before the delivery, or a delete sent quickly could fall before the
        // index and be missed.
        const std::size_t before = server_->stanzas().size();
        // A missing notification ends the whole test, not just this row, since the checks below
        // would have nothing settled to look at. Their own failures let the next rows run.
        ASSERT_TRUE(deliver(c.stanza, c.notification));
        EXPECT_EQ(lines(core_->calls()), c.store);
        // An empty expectation is a real check here: `deletesSince` sends a sentinel delete and
        // reads up to it, so a delete requested earlier would already be in the list.
        EXPECT_EQ(deletesSince(before), c.deletes);
        EXPECT_EQ(posts.posts(), c.posts);
    }
}

// A broadcast and a reply sent: stored first, then sending (4) when the engine took it and
// sent (6, with the server's id) or failed (5) by the answer; refused by the engine or without
// recipients, failed (5) at once. A sent reply marks the broadcast it answers as answered.
TEST_F(MessageTest, SentBroadcastsAndRepliesGetTheirStatus)
{
    // The server id is derived from the request's own id, so the expected value can be computed: a
    // delivery with id 7 is answered with the mid S-7.
    answerEvery("<action type='deliver'/>",
                "<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>S-{id}</mid></query></iq>");
    // The server's id of the last delivery it read.
    auto lastServerId = [&] {
        // Looks through all stanzas of the test and takes the newest delivery, so it must be
        // called before another message is sent. With none read it gives "?", which makes the
        // comparison fail instead of calling `back()` on an empty list.
        const auto sent = stanzasWith("<action type='deliver'/>", 0);
        return sent.empty() ? std::string("?") : "S-" + sent.back().attribute("id");
    };
    {
        SCOPED_TRACE("broadcast accepted and answered");
        core_->clearCalls();
        auto msg = outgoing(kNcTypeNotice, toBob());
        const std::int64_t id = send(msg);
        EXPECT_GT(id, 0);
        EXPECT_EQ(msg->Status(), kMsgStatusSending);
        ASSERT_TRUE(handled(kNCBrtMsgSendPartDidReceivedNotification));
        const std::string idText = std::to_string(id);
        // With a local id of 12 the calls are the save, "12 4 nil" and then "12 6 S-…". The server
        // id is nil until the answer brings one.
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"saveExtmsg CEIMBrtMsg",
                                                                   "updateExtmsgstatusmid " + idText + " 4 nil",
                                                                   "updateExtmsgstatusmid " + idText + " 6 " +
                                                                       lastServerId()}));
    }
    {
        SCOPED_TRACE("reply accepted and answered");
        core_->clearCalls();
        auto reply = outgoing(kNcTypeReply, toBob());
        // B9 is the mid of the broadcast being answered, and it returns below in
        // "updateExtmsgNcStatusncStatus B9 1". `outgoing` does not set `ReBrtMsg`, so this relies
        // on a new message already having one.
        reply->ReBrtMsg()->setMid("B9");
        const std::int64_t id = send(reply);
        ASSERT_TRUE(handled(kNCBrtMsgRevertDidReceivedNotification));
        const std::string idText = std::to_string(id);
        // Marking B9 is expected after status 4 and before status 6; the exact comparison pins
        // that order.
        EXPECT_EQ(lines(core_->calls()),
                  (std::vector<std::string>{"saveExtmsg CEIMBrtMsg", "updateExtmsgstatusmid " + idText + " 4 nil",
                                            "updateExtmsgNcStatusncStatus B9 1",
                                            "updateExtmsgstatusmid " + idText + " 6 " + lastServerId()}));
    }
    {
        SCOPED_TRACE("answer timed out: failed, record kept, no server id");
        // Replaces the answering script of the two blocks above and stays in force for the blocks
        // that follow.
        answerEvery("<action type='deliver'/>", "");
        core_->clearCalls();
        const std::size_t before = server_->stanzas().size();
        auto msg = outgoing(kNcTypeNotice, toBob());
        const std::int64_t id = send(msg);
        // Makes sure the request reached the server before time is moved on. `before` leaves out
        // the deliveries of the earlier blocks, so exactly one must be found.
        ASSERT_EQ(stanzasWith("<action type='deliver'/>", before).size(), 1u);
        advance(95);
        // The first block already produced one notification of this name, so the second is asked
        // for here. Sending another notice earlier in the test would change this number.
        ASSERT_TRUE(handled(kNCBrtMsgSendPartDidReceivedNotification, 2));
        const std::string idText = std::to_string(id);
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"saveExtmsg CEIMBrtMsg",
                                                                   "updateExtmsgstatusmid " + idText + " 4 nil",
                                                                   "updateExtmsgstatusmid " + idText + " 5 nil"}));
    }
    {
        SCOPED_TRACE("reply without recipients");
        core_->clearCalls();
        // The recipient object exists but has no elements. Failure is visible as soon as `send`
        // returns, so nothing is waited for, and status 4 is never written.
        auto reply = outgoing(kNcTypeReply, std::make_shared<CEIMToInfo>());
        const std::int64_t id = send(reply);
        EXPECT_EQ(reply->Status(), kMsgStatusFailed);
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"saveExtmsg CEIMBrtMsg", "updateExtmsgstatusmid " +
                                                                                                std::to_string(id) +
                                                                                                " 5 nil"}));
    }
    {
        SCOPED_TRACE("refused by the engine");
        // Resetting the center is what makes the engine refuse. The block stands last because the
        // earlier ones need their messages accepted.
        center_->reset();
        core_->clearCalls();
        auto msg = outgoing(kNcTypeNotice, toBob());
        const std::int64_t id = send(msg);
        EXPECT_EQ(msg->Status(), kMsgStatusFailed);
        // The record is saved before the refusal, so it has an id to carry status 5; the sending
        // step is absent.
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"saveExtmsg CEIMBrtMsg", "updateExtmsgstatusmid " +
                                                                                                std::to_string(id) +
                                                                                                " 5 nil"}));
    }
    server_->setScript({});
}

// Of three sync ids only the second is stored: the first and third are to be fetched, and all
// three have their status set, in their order. Empty pieces name nothing.
TEST_F(MessageTest, SyncIdsAreSortedByTheMessageIndex)
{
    core_->setIndexedIds({"id2"});
    std::vector<std::string> fetch, status;
    message_->processSyncIDsfromServerIDArrayneedSetStatusIDArray("id1,id2,id3", fetch, status);
    EXPECT_EQ(fetch, (std::vector<std::string>{"id1", "id3"}));
    EXPECT_EQ(status, (std::vector<std::string>{"id1", "id2", "id3"}));

    // Both lists are emptied so that the ids of the first string cannot mix with the results
    // below.
    fetch.clear();
    status.clear();
    message_->processSyncIDsfromServerIDArrayneedSetStatusIDArray("", fetch, status);
    // The string splits into "id4", an empty piece and "id2". id4 is not indexed and lands in both
    // lists, the empty piece in neither, and the indexed id2 only in `status`.
    message_->processSyncIDsfromServerIDArrayneedSetStatusIDArray("id4,,id2", fetch, status);
    EXPECT_EQ(fetch, std::vector<std::string>{"id4"});
    EXPECT_EQ(status, (std::vector<std::string>{"id4", "id2"}));
}
