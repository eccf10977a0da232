// Directory sync over the loopback IM server: the request's exact stanza, every kind of note in
// an answer read into the sync record, the statuses of odd answers, and notes the server pushes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using enginetest::HeardEvent;
using enginetest::RecordingDelegate;
using kvtest::ImStanza;

namespace {

// Every field of the note that differs from a fresh record, in declaration order.
std::string describe(const EIM_SyncInfo& r)
{
    std::string s;
    // Parts are joined by single spaces with none in front, so a fresh record gives an empty
    // string and a table row can state the whole expected record as one literal.
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    auto flag = [&](bool on, const char* name) {
        if (on) add(name);
    };
    auto text = [&](const std::string& v, const char* name) {
        if (!v.empty()) add(std::string(name) + "=" + v);
    };
    flag(r.Version(), "Version");
    // Compared with kOrgUpdateNone and not with zero, because zero is a reported value of its own:
    // a bare dept note reads "Flag=0".
    if (r.OrgUpdateFlag() != kOrgUpdateNone) add("Flag=" + std::to_string(r.OrgUpdateFlag()));
    text(r.OrgVersion(), "OrgVersion");
    // A sub-record is printed as soon as it exists, even if its fields are all defaults, so
    // "User{0,u,,0,0}" means a user note with an unmapped action and no orders. User, Dept and
    // Title come out in this fixed order, whatever their order in the note.
    if (auto u = r.Org_UserUpdate()) {
        add("User{" + std::to_string(u->ActionType()) + "," + u->UserID() + "," + u->DeptID() + "," +
            std::to_string(u->CompanyOrder()) + "," + std::to_string(u->DeptOrder()) + "}");
    }
    if (auto d = r.Org_DeptUpdate()) {
        add("Dept{" + std::to_string(d->ActionType()) + "," + d->DeptID() + "," + d->DeptName() + "," +
            d->ParentDeptID() + "," + d->DeptSortIDs() + "}");
    }
    // The sort ids may hold commas themselves: "Title{4,7,,3,1,2}" is action 4, id 7, an empty
    // name and the sort ids "3,1,2".
    if (auto t = r.Org_TitleUpdate()) {
        add("Title{" + std::to_string(t->ActionType()) + "," + t->TitleID() + "," + t->TitleName() + "," +
            t->TitleSortIDs() + "}");
    }
    flag(r.Gconf(), "Gconf");
    flag(r.Perm(), "Perm");
    flag(r.Advert(), "Advert");
    // Numbers print only when they are not zero, so an expected string without them also claims
    // that they stayed at zero.
    if (r.Udef_Type() != 0) add("Udef_Type=" + std::to_string(r.Udef_Type()));
    if (r.Udef_Action() != 0) add("Udef_Action=" + std::to_string(r.Udef_Action()));
    text(r.GIDs(), "GIDs");
    flag(r.CorpInfo(), "CorpInfo");
    text(r.CorpSyncType(), "CorpSyncType");
    flag(r.Msg(), "Msg");
    text(r.MsgIds(), "MsgIds");
    flag(r.Sms(), "Sms");
    text(r.SmsIds(), "SmsIds");
    flag(r.Sms_ZF(), "Sms_ZF");
    text(r.Sms_ZFIds(), "Sms_ZFIds");
    flag(r.Mail(), "Mail");
    if (r.MailType() != 0) add("MailType=" + std::to_string(r.MailType()));
    if (r.MailUnReadCount() != 0) add("MailUnRead=" + std::to_string(r.MailUnReadCount()));
    text(r.MailIds(), "MailIds");
    flag(r.File(), "File");
    text(r.Sids(), "Sids");
    flag(r.unList(), "unList");
    flag(r.unorgbuddy(), "unorgbuddy");
    text(r.unorgbuddy_cid(), "unorgbuddy_cid");
    flag(r.unorglocal(), "unorglocal");
    text(r.unorglocal_cid(), "unorglocal_cid");
    flag(r.unbuddyinfo(), "unbuddyinfo");
    text(r.unbuddyinfo_cid(), "unbuddyinfo_cid");
    flag(r.uncardinfo(), "uncardinfo");
    text(r.uncardinfo_userID(), "uncardinfo_userID");
    return s;
}

// Answers sync requests with whatever the running test has put into type_ and content_. The script
// reads the two when the request arrives, so one script set in SetUp serves every case of a table.
class SyncTest : public chattest::LoggedInChatTest {
protected:
    void SetUp() override
    {
        LoggedInChatTest::SetUp();
        server_->setScript([this](const ImStanza& s) {
            kvtest::ImServer::Reply reply;
            // Any stanza other than a sync iq gets the untouched default reply.
            if (s.name != "iq" || !s.contains("tavor:sync")) return reply;
            std::lock_guard<std::mutex> lock(mutex_);
            reply.action = kvtest::ImServer::Reply::Action::Answer;
            // The request's id is copied into the answer so that the client can match the two. The
            // content goes in as raw XML, so a case has to escape its own text, as in "R&amp;D".
            reply.text = "<iq type='" + type_ + "' id='" + s.attribute("id") + "' to='alice@company1/pip'>" +
                         content_ + "</iq>";
            return reply;
        });
    }

    // Sends a sync request answered by an iq of `type` holding `content`; returns event 52.
    HeardEvent ask(const std::string& type, const std::string& content)
    {
        {
            // The lock ends with this inner block, before the request goes out. Held any longer,
            // it would block the script, which takes the same mutex, and the wait below would run
            // out unanswered.
            std::lock_guard<std::mutex> lock(mutex_);
            type_ = type;
            content_ = content;
        }
        // A new delegate for each request, set before sending, keeps an event of an earlier case
        // from satisfying this wait.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // Callers therefore check the event number of the returned record first.
        EXPECT_EQ(process_.Sync_QueryUpdate("mine"), kEIMAccepted);
        return delegate_->waitFor(kEventSyncQueryUpdate, kWait);
    }

    // Guards type_ and content_, which the test writes and the server's script reads.
    std::mutex mutex_;
    std::string type_ = "result";
    std::string content_;
};

}  // namespace

TEST_F(SyncTest, RequestStanzaIsExact)
{
    const HeardEvent heard = ask("result", "<query xmlns='tavor:sync'/>");
    const auto sent = server_->waitForStanza([](const ImStanza& s) { return s.contains("tavor:sync"); });
    ASSERT_TRUE(sent.has_value());
    const std::string id = sent->attribute("id");
    // The id is taken from the stanza itself, so its value is left open while every other
    // character is fixed, including the absence of the "mine" argument.
    EXPECT_EQ(sent->text, "<iq type='get' from='alice@company1/pip' to='es' id='" + id +
                              "'><query xmlns='tavor:sync'/></iq>");
    ASSERT_EQ(heard.event, kEventSyncQueryUpdate);
    // The argument of the call comes back with the event as its request record.
    auto action = std::dynamic_pointer_cast<EIM_StringRecord>(heard.inParam);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Text(), "mine");
}

TEST_F(SyncTest, EveryKindOfNoteIsReadIntoTheRecord)
{
    struct Case {
        const char* note;  // the children of the query
        const char* record;
    };
    // Each expected string is the complete difference from a fresh record, so a row also proves
    // that nothing else was set. User text is split into company and department order: "5,17"
    // gives 5 and 17, while "5" gives 5 and 0. Action and type names are case-sensitive: "Sort"
    // leaves the action at 0 and "Unread" leaves MailType at 0. A title note gives flag 3 even
    // with a user note after it, and a later dept of type "all" brings the flag to 0.
    const Case cases[] = {
        {"", ""},
        {"<version/><gconf/><perm/><advert/><un_list/><unknown a='1'/>", "Version Gconf Perm Advert unList"},
        {"<dept type='update' ver='12'><title action='sort' id='7'>3,1,2</title></dept>",
         "Flag=3 OrgVersion=12 Title{4,7,,3,1,2}"},
        {"<dept type='update'><user action='new' id='u9' dept='d2'>5,17</user></dept>", "Flag=1 User{1,u9,d2,5,17}"},
        {"<dept type='update'><user action='stop' id='u9'>5</user></dept>", "Flag=1 User{3,u9,,5,0}"},
        {"<dept type='update'><title action='new' id='t'/><dept action='modify' id='d' name='R&amp;D' "
         "parentdept='p'>d,e</dept><user action='Sort' id='u'/></dept>",
         "Flag=3 User{0,u,,0,0} Dept{2,d,R&D,p,d,e} Title{1,t,,}"},
        {"<dept type='update'><dept id='a'/></dept><dept type='all'/>", "Flag=0 Dept{0,a,,,}"},
        {"<dept/>", "Flag=0"},
        {"<dept type='other'/><dept type='update' ver='3'/>", "OrgVersion=3"},
        {"<mail type='unread' u_num='4'><ids>m1,m2</ids></mail>", "Mail MailType=1 MailUnRead=4 MailIds=m1,m2"},
        {"<mail type='set-unread'/>", "Mail MailType=4"},
        {"<mail type='Unread' u_num='4'/>", "Mail"},
        {"<mail/><mail type='new'/><mail type='read'><ids></ids></mail>", "Mail MailType=3"},
        {"<sms type='zf'><ids>s1</ids></sms>", "Sms_ZF Sms_ZFIds=s1"},
        {"<sms type='other'><ids>s1</ids></sms>", ""},
        {"<sms><ids>s2</ids></sms><sms type='res'/>", "Sms SmsIds=s2"},
        {"<corp_info type='space'/>", "CorpInfo CorpSyncType=s"},
        {"<corp_info type='resource'/><corp_info/>", "CorpInfo"},
        {"<udef action='add'><gid>g1,g2</gid></udef>", "Udef_Action=1 GIDs=g1,g2"},
        {"<udef action='rename'/>", ""},
        {"<msg><ids>a&amp;b&lt;c</ids></msg><ft><ids>f1</ids></ft>", "Msg MsgIds=a&b<c File Sids=f1"},
        {"<un_org_buddy><id>c1</id></un_org_buddy><un_org_local><id>c2</id></un_org_local>"
         "<un_info_buddy><id>c3</id></un_info_buddy><un_info_card><id>u4</id></un_info_card>",
         "unorgbuddy unorgbuddy_cid=c1 unorglocal unorglocal_cid=c2 unbuddyinfo unbuddyinfo_cid=c3 uncardinfo "
         "uncardinfo_userID=u4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const HeardEvent heard = ask("result", std::string("<query xmlns='tavor:sync'>") + c.note + "</query>");
        ASSERT_EQ(heard.event, kEventSyncQueryUpdate);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        auto record = std::dynamic_pointer_cast<EIM_SyncInfo>(heard.outParam);
        // Holds for the empty note too: a query without children still yields a record, just one
        // with nothing set.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(describe(*record), c.record);
    }
}

TEST_F(SyncTest, OddAnswersGiveTheirStatus)
{
    struct Case {
        const char* name;
        std::string type;
        std::string content;
        int status;
        int error;
        // Whether the event carries an output record at all; its content is not compared here.
        bool record;
    };
    // A missing query still counts as done, only without a record, whereas a query in the wrong
    // namespace gives status 1 with error -1. For an error answer the code attribute becomes the
    // event's error, here 503.
    const Case cases[] = {
        {"set answer", "set", "<query xmlns='tavor:sync'><perm/></query>", 0, 0, true},
        {"no query", "result", "", 0, 0, false},
        // On the stream a query without its own xmlns is in the stream's default namespace.
        {"query in the stream's namespace", "result", "<query><perm/></query>", 1, -1, false},
        {"another namespace", "result", "<query xmlns='tavor:dept'/>", 1, -1, false},
        {"error answer", "error", "<error code='503' type='cancel'/>", 1, 503, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeardEvent heard = ask(c.type, c.content);
        ASSERT_EQ(heard.event, kEventSyncQueryUpdate);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.error);
        EXPECT_EQ(heard.outParam != nullptr, c.record);
    }
}

TEST_F(SyncTest, PushedNotesRaiseTheEventWithoutRequestRecord)
{
    // Notes without a sender or an addressee are dropped; the last note proves they were read.
    ASSERT_TRUE(server_->push("<iq type='set' to='alice@company1/pip' id='s1'><query xmlns='tavor:sync'><gconf/>"
                              "</query></iq>"));
    // The first note lacks the sender and this one the addressee. Both hold gconf and the valid
    // one below holds dept, so the described record tells which note raised the event.
    ASSERT_TRUE(server_->push("<iq type='set' from='es' id='s2'><query xmlns='tavor:sync'><gconf/></query></iq>"));
    ASSERT_TRUE(server_->push("<iq type='set' from='es' to='alice@company1/pip' id='s3'><query xmlns='tavor:sync'>"
                              "<dept type='update' ver='9'><user action='modify' id='u&apos;1'>2,3</user></dept>"
                              "</query></iq>"));
    const HeardEvent heard = delegate_->waitFor(kEventSyncQueryUpdate, kWait);
    ASSERT_EQ(heard.event, kEventSyncQueryUpdate);
    EXPECT_EQ(heard.status, kEventStatusDone);
    // No request stands behind a pushed note, so there is no record like the one that an answered
    // request hands back.
    EXPECT_EQ(heard.inParam, nullptr);
    auto record = std::dynamic_pointer_cast<EIM_SyncInfo>(heard.outParam);
    ASSERT_NE(record, nullptr);
    // The escaped apostrophe in the id arrives decoded as "u'1", and the text "2,3" fills the two
    // orders.
    EXPECT_EQ(describe(*record), "Flag=1 OrgVersion=9 User{2,u'1,,2,3}");
    // The valid note was pushed last, so an event raised by either of the earlier two would be
    // counted here.
    EXPECT_EQ(delegate_->count(kEventSyncQueryUpdate), 1u);
}
