// Group-server bootstrap on the wire of the loopback IM server over TLS: the exact stanza of
// every request (values escaped once), the acknowledgement's event names and refusals, and
// the answers completing events 122-126, 137 and 138 (error answers failing them instead of
// passing for success or timing out).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIM_Group_PushStatusList.h"
#include "platform/foundation/Value.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using chattest::withId;
using enginetest::EngineTest;
using enginetest::HeardEvent;
using kvtest::ImStanza;

namespace {

// Gives "-" for a null pointer as well as for a record of another type, because the cast yields
// null in both cases. A string record with no text gives "" instead, so the tables can tell "no
// string record" from "an empty one".
std::string textOf(const std::shared_ptr<ns::Object>& record)
{
    auto s = std::dynamic_pointer_cast<EIM_StringRecord>(record);
    return s ? s->Text() : std::string("-");
}

// The status is taken as a Value, not an int, so that a row can pass the number 1 or the text "1"
// and exercise the conversion in setGroupPushStatus.
ns::Value pushEntry(const std::string& gid, ns::Value status)
{
    ns::Dictionary d;
    d.set("gid", gid);
    d.set("status", std::move(status));
    return ns::Value(std::move(d));
}

// Flattens a status list to one comparable string in list order, so a changed order fails as
// surely as a changed status: a=1 followed by b=0 gives "a=1;b=0;". An empty list gives "", while
// "-" means the record is null or no such list.
std::string states(const std::shared_ptr<ns::Object>& record)
{
    auto list = std::dynamic_pointer_cast<EIM_Group_PushStatusList>(record);
    if (!list) return "-";
    std::string out;
    for (const auto& s : list->List()) out += s->gid() + "=" + std::to_string(s->status()) + ";";
    return out;
}

}  // namespace

TEST_F(LoggedInChatTest, GroupRequestStanzasAreExactAndEscapedOnce)
{
    // Handed to the one-group request and expected back as that row's inRecord, so the same
    // pointer must turn up in the pending event.
    auto action = std::make_shared<EIM_StringRecord>();
    // The {id} mark stands for the request's id, which the test does not predict; withId puts in
    // the id of the stanza under comparison before the texts are matched.
    const std::string head = "from='alice@company1/pip' to='es' id='{id}'>";
    // A row checks its pending input in one of two ways: by pointer when inRecord is set,
    // otherwise by text through inText. In the one-group row inText is therefore not read.
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string golden;
        std::int16_t event;  // 0: no pending event
        std::shared_ptr<ns::Object> inRecord;
        std::string inText;  // "-" for no string record
    };
    // The creation row carries all five characters that need escaping. Its name a&b'c>d<e"f]]>g
    // must travel as a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g; a second escaping would turn &amp;
    // into &amp;amp; and no stanza would match. The pending event keeps the name unescaped. The
    // member list "u1,u&2" stays whole in a single user element, and the ids of the push state
    // request likewise stay one comma-separated attribute.
    const Case cases[] = {
        {"group list", [&] { return process_.fetchGroupList(); },
         "<iq type='get' " + head + "<query xmlns='tavor:gs:list'><event type='nopush'/></query></iq>", 122, nullptr, "-"},
        {"one group", [&] { return process_.fetchGroupWithGroupIDaction("g'1<", action); },
         "<iq type='get' " + head + "<query xmlns='tavor:gs:list'><group id='g&apos;1&lt;'/></query></iq>", 123, action,
         ""},
        {"stored group events", [&] { return process_.fetchGroupOfflineMsg(); },
         "<iq type='get' " + head + "<query xmlns='tavor:event'><action type='poll'/></query></iq>", 124, nullptr, "-"},
        {"token", [&] { return process_.fetchGroupAuthCode(); },
         "<iq type='get' " + head + "<query xmlns='tavor:gs:auth'/></iq>", 125, nullptr, "-"},
        {"creation", [&] { return process_.createGroupWithNametitlememberJIDs("a&b'c>d<e\"f]]>g", "T<", "u1,u&2"); },
         "<iq type='set' " + head + "<query xmlns='tavor:gs:manage'><action type='create_group'/><group name='a&amp;b"
         "&apos;c&gt;d&lt;e&quot;f]]&gt;g'><title>T&lt;</title><user>u1,u&amp;2</user></group></query></iq>",
         126, nullptr, "a&b'c>d<e\"f]]>g"},
        {"push states", [&] { return process_.groupPushStatusWithGIDs("g1,g'2"); },
         "<iq type='get' " + head + "<query xmlns='tavor:gs:mobile_push'><action type='poll_status'/><group "
         "ids='g1,g&apos;2'/></query></iq>",
         137, nullptr, "-"},
        {"acknowledgement", [&] { return process_.deleteGroupMsgWithTypemid(131, "m'1"); },
         "<iq type='set' " + head + "<query xmlns='tavor:event'><action type='receive' event='gs_user_invite_request' "
         "mid='m&apos;1'/></query></iq>",
         0, nullptr, "-"},
        {"acknowledgement of the last event", [&] { return process_.deleteGroupMsgWithTypemid(136, "m2"); },
         "<iq type='set' " + head + "<query xmlns='tavor:event'><action type='receive' event='gs_msg_offline' "
         "mid='m2'/></query></iq>",
         0, nullptr, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(), kEIMAccepted);
        // The whole stanza text is compared, so a changed attribute order, an extra element or a
        // different quote makes the wait run out and the row fail.
        const auto sent = server_->waitForStanza(
            [&](const ImStanza& s) { return s.name == "iq" && s.text == withId(c.golden, s.attribute("id")); },
            std::chrono::seconds(10));
        ASSERT_TRUE(sent.has_value());
        // Ties the matched stanza to the event number of the row, 0 for the two acknowledgements,
        // which complete no event.
        const auto pending = expectPending(*sent, c.event);
        // Without a pending event there is no input record to compare, so the row ends here.
        if (!pending) continue;
        if (c.inRecord) {
            // Comparing shared pointers compares addresses: a copy with equal text would fail.
            EXPECT_EQ(pending->in_pParam, c.inRecord);
        } else {
            EXPECT_EQ(textOf(pending->in_pParam), c.inText);
        }
    }
}

TEST_F(LoggedInChatTest, SettingPushStatesSendsOneGroupPerEntryAndReportsTheRecords)
{
    // Only the update request is answered here; anything else gets the default reply. The answer
    // echoes the request's id, and a group id containing "g-err" selects the refusal with code
    // 409.
    server_->setScript([](const ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (!s.contains("update_status")) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        reply.text = s.contains("g-err") ? "<iq type='error' id='" + s.attribute("id") + "'><error code='409'/></iq>"
                                         : "<iq type='result' id='" + s.attribute("id") + "'/>";
        return reply;
    });
    struct Case {
        const char* name;
        std::vector<ns::Value> entries;
        std::string groups;
        std::string records;
        int status;
        int error;
    };
    // The second row covers three things at once: g'2 is escaped in the stanza but plain in the
    // record, the text "1" becomes the number 1 in both, and the two groups keep the order of the
    // entries.
    const Case cases[] = {
        {"one group switched on", {pushEntry("g1", 1)}, "<group id='g1' status='1'/>", "g1=1;", kEventStatusDone, 0},
        {"order kept, escaped ids, numbers from text", {pushEntry("g'2", 0), pushEntry("g3", "1")},
         "<group id='g&apos;2' status='0'/><group id='g3' status='1'/>", "g'2=0;g3=1;", kEventStatusDone, 0},
        {"a refused change fails", {pushEntry("g-err", 1)}, "<group id='g-err' status='1'/>", "g-err=1;",
         kEventStatusFailed, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row waits for the same event 138, so a report heard in an earlier row must not
        // satisfy this one.
        listenAfresh();
        ASSERT_EQ(process_.setGroupPushStatus(c.entries), kEIMAccepted);
        const std::string golden = "<iq type='set' from='alice@company1/pip' to='es' id='{id}'><query "
                                   "xmlns='tavor:gs:mobile_push'><action type='update_status'/><groups>" +
                                   c.groups + "</groups></query></iq>";
        ASSERT_TRUE(server_
                        ->waitForStanza([&](const ImStanza& s) { return s.text == withId(golden, s.attribute("id")); },
                                        std::chrono::seconds(10))
                        .has_value());
        const HeardEvent heard = delegate_->waitFor(138, kWait);
        ASSERT_TRUE(chattest::isEvent(heard, 138, c.status, c.error));
        // The records come back as the event's input, even for the refused change, so a listener
        // can tell which settings failed; the output stays null in every row.
        EXPECT_EQ(states(heard.inParam), c.records);
        EXPECT_EQ(heard.outParam, nullptr);
    }
}

TEST_F(LoggedInChatTest, GroupAnswersCompleteTheirEvents)
{
    // The answer for each request is chosen by a text of the request: the group id, the name,
    // or the group ids.
    server_->setScript([](const ImStanza& s) {
        kvtest::ImServer::Reply reply;
        // The prefix tavor:gs covers the list, auth, manage and mobile_push namespaces together.
        // Other traffic keeps the default reply, so the script does not disturb the rest of the
        // session.
        if (s.name != "iq" || (!s.contains("tavor:gs") && !s.contains("tavor:event"))) return reply;
        // Shared opening of the successful answers; its {id} is filled in once at the end, after a
        // branch has been chosen.
        const std::string r = "<iq type='result' from='es' to='alice@company1/pip' id='{id}'>";
        std::string a;
        if (s.contains("nopush")) {
            // The unknown element between the two groups must be skipped without ending the list,
            // and &amp; in the first name must be read back as a plain &.
            a = r + "<query xmlns='tavor:gs:list'><resource total='50' avail='48'/><groups><group id='g1' name='One "
                    "&amp; only' addr='gs1.company1:8443'/><other/><group id='g2' name='Two' addr='gs2:1'/></groups>"
                    "</query></iq>";
        } else if (s.contains("id='inside'")) {
            // For a single group the reader expects the group directly under the query. Wrapped in
            // groups it is ignored, and the event still succeeds with an empty list, "0/0".
            a = r + "<query xmlns='tavor:gs:list'><groups><group id='inside'/></groups></query></iq>";
        } else if (s.contains("id='direct'")) {
            a = r + "<query xmlns='tavor:gs:list'><group id='direct' name='D' addr='gs3'/></query></iq>";
        } else if (s.contains("id='refused'")) {
            a = "<iq type='error' id='{id}'><error code='404'/></iq>";
        } else if (s.contains("type='poll'")) {
            // The closing quote in the text looked for keeps this branch from catching the push
            // state request, whose action type is poll_status.
            a = r + "<query xmlns='tavor:event'/></iq>";
        } else if (s.contains("tavor:gs:auth")) {
            a = r + "<query xmlns='tavor:gs:auth'><token>tok&amp;1</token></query></iq>";
        } else if (s.contains("name='made'")) {
            a = r + "<query xmlns='tavor:gs:manage'><group id='g9' code='C9' name='made' addr='gs9'/></query></iq>";
        } else if (s.contains("name='over'")) {
            // The reason inside the error element decides the code: user-over-limit gives 2, and
            // the unknown element after it does not change that.
            a = r + "<query xmlns='tavor:gs:manage'><error><user-over-limit/><whatever/></error></query></iq>";
        } else if (s.contains("name='late'")) {
            // Two known reasons in a row: the event reports 4, the code of the later one,
            // not-allowed.
            a = r + "<query xmlns='tavor:gs:manage'><error><not-authorized/><not-allowed/></error></query></iq>";
        } else if (s.contains("name='wrongns'")) {
            a = r + "<query xmlns='tavor:gs:list'/></iq>";
        } else if (s.contains("name='bare-error'")) {
            // The query has the right namespace, yet the iq is an error, so no group may be
            // reported. The 500 is not passed on either: creation fails with error 1, unlike the
            // one-group request, which reports its 404.
            a = "<iq type='error' id='{id}'><query xmlns='tavor:gs:manage'/><error code='500'/></iq>";
        } else if (s.contains("ids='three'")) {
            // The third status is 2, which shows that values other than 0 and 1 are handed on
            // unchanged.
            a = r + "<query xmlns='tavor:gs:mobile_push'><groups><group id='a' status='1'/><group id='b' status='0'/>"
                    "<group id='c' status='2'/></groups></query></iq>";
        } else if (s.contains("ids='err'")) {
            // An error element in the right namespace fails event 137 with error 0, whereas the
            // answer in a foreign namespace below fails it with error 1.
            a = r + "<query xmlns='tavor:gs:mobile_push'><error/></query></iq>";
        } else if (s.contains("ids='ns'")) {
            a = r + "<query xmlns='tavor:other'/></iq>";
        }
        if (a.empty()) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        reply.text = withId(a, s.attribute("id"));
        return reply;
    });
    // Writes a group list as total/available followed by ;id|name|address for each group. An
    // answer without a resource element reads as "0/0", as in "0/0;direct|D|gs3", while "-" means
    // that the event brought no list at all.
    auto groupsOf = [](const HeardEvent& e) {
        auto list = std::dynamic_pointer_cast<EIM_Group_List_Info>(e.outParam);
        if (!list) return std::string("-");
        std::string out = std::to_string(list->resourseInfo()->groupResourceTotalCount()) + "/" +
                          std::to_string(list->resourseInfo()->groupAvailableCount());
        for (const auto& g : list->groupList()) out += ";" + g->groupID() + "|" + g->groupName() + "|" + g->addr();
        return out;
    };
    auto createdOf = [](const HeardEvent& e) {
        auto g = std::dynamic_pointer_cast<EIM_Group_Info>(e.outParam);
        return g ? g->groupID() + "|" + g->code() + "|" + g->groupName() + "|" + g->addr() : std::string("-");
    };
    auto tokenOf = [](const HeardEvent& e) { return textOf(e.outParam); };
    auto statesOf = [](const HeardEvent& e) { return states(e.outParam); };
    // For an event that must carry no output: whatever record does arrive turns into "result" and
    // fails against the expected "-".
    auto none = [](const HeardEvent& e) { return e.outParam ? std::string("result") : std::string("-"); };
    struct Case {
        const char* name;
        std::function<int()> call;
        std::int16_t event;
        int status;
        int error;
        std::function<std::string(const HeardEvent&)> result;
        std::string expected;
    };
    // Status 0 marks the rows that must succeed and 1 those that must fail. A failed row also
    // expects "-", so a refusal that still delivered a record would be caught.
    const Case cases[] = {
        {"list with quota and two groups", [&] { return process_.fetchGroupList(); }, 122, 0, 0, groupsOf,
         "50/48;g1|One & only|gs1.company1:8443;g2|Two|gs2:1"},
        {"one group inside groups is not read", [&] { return process_.fetchGroupWithGroupIDaction("inside", nullptr); },
         123, 0, 0, groupsOf, "0/0"},
        {"one group", [&] { return process_.fetchGroupWithGroupIDaction("direct", nullptr); }, 123, 0, 0, groupsOf,
         "0/0;direct|D|gs3"},
        {"one group refused", [&] { return process_.fetchGroupWithGroupIDaction("refused", nullptr); }, 123, 1, 404,
         groupsOf, "-"},
        {"stored events poll answered", [&] { return process_.fetchGroupOfflineMsg(); }, 124, 0, 0, none, "-"},
        {"token", [&] { return process_.fetchGroupAuthCode(); }, 125, 0, 0, tokenOf, "tok&1"},
        {"created", [&] { return process_.createGroupWithNametitlememberJIDs("made", "t", "u"); }, 126, 0, 0, createdOf,
         "g9|C9|made|gs9"},
        {"over the user's limit", [&] { return process_.createGroupWithNametitlememberJIDs("over", "t", "u"); }, 126, 1,
         2, createdOf, "-"},
        {"last recognised reason decides", [&] { return process_.createGroupWithNametitlememberJIDs("late", "t", "u"); },
         126, 1, 4, createdOf, "-"},
        {"creation answered in another namespace",
         [&] { return process_.createGroupWithNametitlememberJIDs("wrongns", "t", "u"); }, 126, 1, 1, createdOf, "-"},
        {"error iq without reasons is no creation",
         [&] { return process_.createGroupWithNametitlememberJIDs("bare-error", "t", "u"); }, 126, 1, 1, createdOf, "-"},
        {"three push states", [&] { return process_.groupPushStatusWithGIDs("three"); }, 137, 0, 0, statesOf,
         "a=1;b=0;c=2;"},
        {"push states refused", [&] { return process_.groupPushStatusWithGIDs("err"); }, 137, 1, 0, statesOf, "-"},
        {"push states in another namespace", [&] { return process_.groupPushStatusWithGIDs("ns"); }, 137, 1, 1,
         statesOf, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeardEvent heard = hear(c.event, c.call);
        // Checked before the output is read, so a wrong event or code stops the test here and is
        // not reported as a wrong result text.
        ASSERT_TRUE(chattest::isEvent(heard, c.event, c.status, c.error));
        EXPECT_EQ(c.result(heard), c.expected);
    }
}

TEST_F(EngineTest, GroupRequestsRefusedBeforeLoginSendNothing)
{
    // A new engine that was neither opened nor signed in, so requests with valid arguments can
    // only be turned away for their state.
    CEIMProcess process;
    // An unknown event number is refused before the state is looked at.
    EXPECT_EQ(process.deleteGroupMsgWithTypemid(137, "m"), kEIMException);
    // 126 lies just below the acknowledgeable events, as 137 lies just above 136, the last one.
    // 130 in the next check is a known number, so it gets as far as the state check and returns
    // the other code.
    EXPECT_EQ(process.deleteGroupMsgWithTypemid(126, "m"), kEIMException);
    EXPECT_EQ(process.deleteGroupMsgWithTypemid(130, "m"), kEIMWrongState);
    EXPECT_EQ(process.fetchGroupList(), kEIMWrongState);
    // The entry is well formed, so the refusal comes from the state and not from the argument.
    EXPECT_EQ(process.setGroupPushStatus({pushEntry("g", 1)}), kEIMWrongState);
}
