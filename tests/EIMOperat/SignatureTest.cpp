// Push status and signatures through the loopback IM server: the exact request stanzas (every
// value escaped once), the answers of the push-status and signature polls as events 120 and
// 121, and the device data that bypasses the send queue.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "tests/EIMOperat/IqAnswerFixture.h"

using iqanswer::IqAnswerTest;

namespace {

// An event in one line: "event status error in=<request record> <result>".
std::string describeSignature(const enginetest::HeardEvent& e)
{
    std::string out = iqanswer::eventLine(e);
    // The cast gives null both for another type and for a null outParam, so an event without a
    // result falls through every branch. Its line then ends after the request part, as in "120 1
    // 503 in=c1", while an empty but successful answer still shows "push:" or "sign:".
    if (auto r = std::dynamic_pointer_cast<EIM_ContactPushStatusResult>(e.outParam)) {
        out += " push:";
        for (const auto& p : r->pushStatusList()) out += " " + p->JID() + "=" + std::to_string(p->pushStatus());
    } else if (auto r = std::dynamic_pointer_cast<EIM_ContactSignatureResult>(e.outParam)) {
        out += " sign:";
        // The quotes keep an empty signature visible, as in eve@company1='', and an entry without
        // a JID prints as ='no id'.
        for (const auto& s : r->contactSignatureList()) out += " " + s->jid() + "='" + s->signature() + "'";
    } else if (e.outParam) {
        // No expected line holds a question mark, so a result record of an unforeseen type fails
        // the comparison instead of passing unseen.
        out += " ?";
    }
    return out;
}

}  // namespace

using SignatureTest = IqAnswerTest;

TEST_F(SignatureTest, RequestStanzasAreExactWithEveryValueEscaped)
{
    // Shared start of the iq requests, with {id} where the id stands. The two presence cases spell
    // out their own start because a signature edit carries neither a type nor an id.
    const std::string head = "<iq type='set' from='alice@company1/pip' to='es' id='{id}'>";
    // The values hold quotes, angle brackets and ampersands so that a missing or doubled escape
    // changes the text: to<k>& must become to&lt;k&gt;&amp; and nothing longer. An empty token
    // still writes token='', whereas an empty signature leaves out the sign element altogether.
    const iqanswer::SentCase cases[] = {
        {"device data, queued",
         [](CEIMProcess& p) { return p.PS_SendDeviceDatadeviceTokendeviceStatusinQueue("dev'1", "to<k>&", 1, true); },
         head + "<query xmlns='tavor:mobile_push'><action type='upload'/><device id='dev&apos;1' "
                "token='to&lt;k&gt;&amp;' status='1'/></query></iq>"},
        {"device data, written at once, no token",
         [](CEIMProcess& p) { return p.PS_SendDeviceDatadeviceTokendeviceStatusinQueue("dev2", "", 0, false); },
         head + "<query xmlns='tavor:mobile_push'><action type='upload'/><device id='dev2' token='' "
                "status='0'/></query></iq>"},
        {"push-status poll", [](CEIMProcess& p) { return p.PS_GetContactsPushStatus("c1,c'2"); },
         head + "<query xmlns='tavor:mobile_push'><action type='poll'><cid>c1,c&apos;2</cid></action></query></iq>"},
        {"own company signatures", [](CEIMProcess& p) { return p.fetchSignature(); },
         head + "<query xmlns='tavor:u_sign'/></iq>"},
        {"partner signatures", [](CEIMProcess& p) { return p.fetchUnCorpSignature("u1,<u2>"); },
         head + "<query xmlns='tavor:u_sign'><cid>u1,&lt;u2&gt;</cid></query></iq>"},
        {"own signature, hostile text", [](CEIMProcess& p) { return p.editSignature("a & <b> ]]> \"q\" 'x'"); },
         "<presence from='alice@company1/pip' to='es'><x xmlns='tavor:u_sign'><sign>a &amp; &lt;b&gt; ]]&gt; "
         "&quot;q&quot; &apos;x&apos;</sign></x></presence>"},
        {"own signature cleared", [](CEIMProcess& p) { return p.editSignature(""); },
         "<presence from='alice@company1/pip' to='es'><x xmlns='tavor:u_sign'></x></presence>"},
    };
    expectSent(cases);
}

TEST_F(SignatureTest, DeviceDataWrittenAtOnceOvertakesTheQueue)
{
    constexpr int kQueued = 10;
    // The texts run from s0 to s9. The search for s9 below depends on kQueued being 10, so the two
    // must change together.
    for (int i = 0; i < kQueued; ++i) ASSERT_EQ(process_.editSignature("s" + std::to_string(i)), kEIMAccepted);
    ASSERT_EQ(process_.PS_SendDeviceDatadeviceTokendeviceStatusinQueue("now", "t", 0, false), kEIMAccepted);
    ASSERT_EQ(process_.PS_SendDeviceDatadeviceTokendeviceStatusinQueue("later", "t", 1, true), kEIMAccepted);
    // The upload named later is queued behind all ten signatures, so its arrival means the queue
    // has been written out and the recorded stanzas can be compared.
    ASSERT_TRUE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("id='later'"); }).has_value());
    int now = -1, last = -1, later = -1, index = 0;
    for (const auto& s : server_->stanzas()) {
        if (s.contains("id='now'")) now = index;
        if (s.contains("<sign>s9</sign>")) last = index;
        if (s.contains("id='later'")) later = index;
        ++index;
    }
    // The direct write is compared with the last queued signature, not the first, because the
    // queue may already have sent some of the ten before the call was made.
    EXPECT_LT(now, last);
    EXPECT_GT(later, last);
    // Neither upload waits for an answer: nothing is pending or reported.
    EXPECT_EQ(CGlbParam::instance().EventProcess()->count(), 0u);
}

TEST_F(SignatureTest, PollAnswersGiveEvents120And121)
{
    const std::string result = "<iq type='result' id='{id}'>";
    auto push = [](CEIMProcess& p) { return p.PS_GetContactsPushStatus("c1"); };
    auto own = [](CEIMProcess& p) { return p.fetchSignature(); };
    auto partner = [](CEIMProcess& p) { return p.fetchUnCorpSignature("c7,c8"); };
    // Expected lines read event, status, error, request record, result. Status 0 is a good answer
    // and 1 a failure, whose error is the server's code or -1 when a needed element is absent. The
    // list ",a@c1,,b@c1," splits into five parts, of which the three empty ones are dropped. In a
    // signature answer only the u elements count, and one without an i attribute is kept with an
    // empty JID.
    const iqanswer::AnswerCase cases[] = {
        {"three push JIDs in order", 120, push,
         result + "<query xmlns='tavor:mobile_push'><action type='poll'/><ids>b@c1,a@c1,c@c1</ids></query></iq>",
         "120 0 0 in=c1 push: b@c1=1 a@c1=1 c@c1=1"},
        {"empty parts are no JIDs", 120, push,
         result + "<query><action/><ids>,a@c1,,b@c1,</ids></query></iq>", "120 0 0 in=c1 push: a@c1=1 b@c1=1"},
        {"action without ids", 120, push, result + "<query><action/></query></iq>", "120 0 0 in=c1 push:"},
        {"push answer without action", 120, push, result + "<query><ids>a@c1</ids></query></iq>",
         "120 1 -1 in=c1"},
        {"push answer without query", 120, push, result + "</iq>", "120 1 -1 in=c1"},
        {"push error", 120, push, "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>",
         "120 1 503 in=c1"},
        {"own signatures, JIDs lower-cased, hostile text intact", 121, own,
         result + "<query xmlns='tavor:u_sign'><u i='Bob@Company1'>a &lt;b&gt; &amp; ]]&gt; &quot;q&quot; "
                  "&apos;x&apos;</u><u i='eve@company1'/><u>no id</u><x i='skip'/></query></iq>",
         "121 0 0 in=- sign: bob@company1='a <b> & ]]> \"q\" 'x'' eve@company1='' ='no id'"},
        {"partner signatures keep their company ids", 121, partner, result + "<query/></iq>", "121 0 0 in=c7,c8 sign:"},
        {"signature answer without query", 121, own, result + "</iq>", "121 1 -1 in=-"},
        {"signature error", 121, partner, "<iq type='error' id='{id}'><error code='404'/></iq>", "121 1 404 in=c7,c8"},
    };
    expectAnswers(cases, describeSignature);
}

TEST_F(SignatureTest, AnswersOfOtherTypesAreIgnoredUntilTheTimeOut)
{
    auto push = [](CEIMProcess& p) { return p.PS_GetContactsPushStatus("c1"); };
    // Both stanzas have the query and action that make a valid empty answer in the test above, so
    // the type alone decides. The request stays pending and ends with status 2.
    const iqanswer::AnswerCase cases[] = {
        {"no type", 120, push, "<iq id='{id}'><query><action/></query></iq>", "120 2 0 in=c1", 1},
        {"a set", 120, push, "<iq type='set' id='{id}'><query><action/></query></iq>", "120 2 0 in=c1", 1},
    };
    expectAnswers(cases, describeSignature);
}

TEST_F(SignatureTest, PresencePollsKeepTheirRequestRecord)
{
    const std::string refused = "<iq type='error' id='{id}'><error code='503'/></iq>";
    // An error answer is enough here, since only the request record in the event matters. The
    // colleague poll gives back its list as passed in, with the apostrophe unescaped.
    const iqanswer::AnswerCase cases[] = {
        {"colleague poll keeps its JID list", 99,
         [](CEIMProcess& p) { return p.GetContactPresencerequestTotalPresence("a@c1,b'@c1", true); }, refused,
         "99 1 503 in=a@c1,b'@c1"},
        {"partner poll keeps none", 99, [](CEIMProcess& p) { return p.GetUnCorpContactPresence("c1"); }, refused,
         "99 1 503 in=-"},
    };
    expectAnswers(cases, describeSignature);
}
