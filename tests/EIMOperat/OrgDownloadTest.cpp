// The organisation requests on the wire of the loopback IM server: their exact stanzas, the
// answers to the version, users-by-id and whole-organisation requests, a compressed
// organisation merged into an existing tree (moves, removals, member order, counts), and
// payloads that cannot be read leaving the tree untouched.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/IqResultOrg_GetAllOrgInfo.h"
#include "PubArith/KArith.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using enginetest::HeardEvent;
using enginetest::RecordingDelegate;
using kvtest::ImStanza;

namespace {

// The payload as the server sends it: the document zlib-compressed, then base64.
std::string payload(const std::string& document)
{
    // compressBound gives the largest size the result can have. compress2 then overwrites `size`
    // with the length really used, and the buffer is cut to it; without the cut the unused tail
    // would be encoded too. EXPECT is used because ASSERT cannot be used in a function that
    // returns a value.
    uLongf size = compressBound(document.size());
    KArith::Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(document.data()), document.size(), 6), Z_OK);
    out.resize(size);
    return KArith::base64Encoding(out);
}

// `compress` changes only the label and never the data, so a row can send a good payload under a
// wrong label. The company's id and code reappear in the tests as the domains of "u1@c9" and
// "ann@kv".
std::string companyAnswer(const std::string& data, const std::string& compress = "zlib")
{
    return "<query xmlns='tavor:dept'><company id='c9' code='kv' num='8' ver='v2'><data compress='" + compress + "'>" +
           data + "</data></company></query>";
}

// The organisation of the first download.
constexpr const char* kFirstOrg =
    "<org><ts><t i='t1' n='Engineer' s='2'/><t i='t2' n='Manager' s='1'/></ts>"
    "<ds><d i='d1' n='HQ' s='1'><d i='d2' n='Dev' s='2'><d i='d3' n='QA' s='1'/></d><d i='d4' n='Sales' s='1'/></d></ds>"
    "<us><u i='u1' a='ann' n='Ann' m='123' d='d1' t='t2'/><u i='u2' a='bob' n='Bob' d='d2' t='t1'/>"
    "<u i='u3' a='cy' n='Cy' d='d2' t='t1'/><u i='u4' a='di' n='Di' d='d3'/><u i='u5' a='ed' n='Ed' d='d4'/></us></org>";

// The second: Dev (d2) moves under its former child QA (d3), which moves to the top; Sales
// (d4), Ed (u5) and the Manager title (t2) are gone; d5, t3, u6 and u7 are new; Ann (u1, online)
// moves into Dev, whose members are listed offline, online, offline, online.
constexpr const char* kSecondOrg =
    "<org><ts><t i='t1' n='Engineer' s='2'/><t i='t3' n='Lead' s='0'/></ts>"
    "<ds><d i='d1' n='HQ' s='0'><d i='d5' n='Ops &amp; &lt;Support&gt;' s='1'/></d>"
    "<d i='d3' n='QA' s='1'><d i='d2' n='Development' s='4'/></d></ds>"
    "<us><u i='u2' a='bob' n='Bob' d='d2' t='t1'/><u i='u3' a='cy' n='Cy' d='d2' t='t1'/>"
    "<u i='u6' a='fay' n='F&apos;ay &quot;]]&gt;' d='d2' t='t3'/><u i='u1' a='ann' n='Ann' d='d2' t='t2'/>"
    "<u i='u4' a='di' n='Di' d='d3'/><u i='u7' a='gus' n='Gus' d='nowhere' m=''/></us></org>";

// A null list gives a null pointer instead of a crash.
template <class T>
std::shared_ptr<T> at(const std::shared_ptr<CEIMList>& list, int index)
{
    return list ? list->objectAtIndexAs<T>(index) : nullptr;
}

// The ids of a list in array order, joined by ",".
std::string ids(const std::shared_ptr<CEIMList>& list)
{
    // An entry that is not a CEIMObject appears as "?", so it changes the string instead of
    // disappearing from it. A null list reads the same as an empty one.
    std::string out;
    for (int i = 0; list && i < list->count(); ++i) {
        auto object = std::dynamic_pointer_cast<CEIMObject>(list->getObjectByIndex(i));
        out += (out.empty() ? "" : ",") + (object ? object->ObjID() : std::string("?"));
    }
    return out;
}

// The same for the plain vectors in the result record. Here the entries are dereferenced directly,
// so none may be null.
template <class T>
std::string ids(const std::vector<std::shared_ptr<T>>& list)
{
    std::string out;
    for (const auto& object : list) out += (out.empty() ? "" : ",") + object->ObjID();
    return out;
}

// What a failed download must leave as it was.
std::string snapshot(const CEIMLocCompany& c)
{
    // Joins the company's fields and lists into one string, so two states can be compared with a
    // single equality and a failure prints both.
    std::string s = c.ObjID() + "|" + c.Code() + "|" + c.OrgVersion() + "|" + std::to_string(c.ContactCount()) + "|" +
                    std::to_string(c.LoadStatus()) + "|" + ids(c.HeadDeptList()) + "|" + ids(c.AllDeptList()) + "|" +
                    ids(c.TitleList()) + "|" + ids(c.ContactList());
    // Goes through all departments, not just those reachable from the top, so changed parent
    // links, member lists and status values show up too.
    for (int i = 0; i < c.AllDeptList()->count(); ++i) {
        auto d = at<CEIMDept>(c.AllDeptList(), i);
        s += "|" + d->ObjID() + ":" + std::to_string(d->Status()) + ":" + ids(d->ChildDeptList()) + ":" +
             ids(d->ContactList());
    }
    for (int i = 0; i < c.ContactList()->count(); ++i) {
        auto u = at<CEIMContact>(c.ContactList(), i);
        s += "|" + u->ObjID() + ":" + std::to_string(u->Status()) + ":" + u->Name();
    }
    return s;
}

// Each test decides what the server answers by setting answer_, which the script installed in
// SetUp consults for every organisation request. Until a test sets it, those requests get the
// server's default reply.
class OrgDownloadTest : public chattest::LoggedInChatTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the script is installed on its server_.
        LoggedInChatTest::SetUp();
        // Anything that is not an iq mentioning "tavor:dept" gets an untouched Reply, so the
        // script does not interfere with other traffic.
        server_->setScript([this](const ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (s.name != "iq" || !s.contains("tavor:dept")) return reply;
            // Held while answer_ runs, so the function cannot be swapped in the middle of a call.
            // For the same reason an answer function must not call answerWith itself: the mutex is
            // not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!answer_) return reply;
            reply.action = kvtest::ImServer::Reply::Action::Answer;
            reply.text = answer_(s);
            return reply;
        });
    }

    // Answers every "tavor:dept" request with `fn(request)`.
    void answerWith(std::function<std::string(const ImStanza&)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(fn);
    }
    // Answers with a result iq around `content`.
    void answerResult(const std::string& content)
    {
        // The content is captured by value because the lambda is stored and used after this call
        // has returned. The request's id is echoed so that the engine can match the answer to its
        // request.
        answerWith([content](const ImStanza& s) {
            return "<iq type='result' id='" + s.attribute("id") + "' to='alice@company1/pip'>" + content + "</iq>";
        });
    }

    // Runs `request` with a fresh delegate and returns event `event` as heard.
    HeardEvent run(std::int16_t event, const std::function<int()>& request)
    {
        // Replaced before the request is made, so an event left over from an earlier request
        // cannot satisfy the wait.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        EXPECT_EQ(request(), kEIMAccepted);
        return delegate_->waitFor(event, kWait);
    }

    // Pass null to have the download create a company, or an existing one to merge into it. The
    // answer is installed before the request goes out, since the server may reply at once.
    HeardEvent download(const std::shared_ptr<CEIMLocCompany>& company, const std::string& content)
    {
        answerResult(content);
        return run(kEventOrgAll, [&] { return process_.Org_GetAllOrgInfogetUserPresence(company, true); });
    }

    // Guards answer_, which the test replaces while the server's script may be reading it.
    std::mutex mutex_;
    std::function<std::string(const ImStanza&)> answer_;
};

}  // namespace

// No answer is installed in this test, as only the outgoing stanzas matter.
TEST_F(OrgDownloadTest, RequestStanzasAreExactAndEscapedOnce)
{
    struct Case {
        const char* name;
        std::function<int()> request;
        std::string query;  // the content of the query element on the wire
    };
    // Builds the request record; an id left empty must produce no element on the wire.
    auto users = [](std::string dept, std::string user, std::string title) {
        auto r = std::make_shared<EIM_Org_RequestUser>();
        r->setDeptID(std::move(dept));
        r->setUserID(std::move(user));
        r->setTitleID(std::move(title));
        return r;
    };
    // The text given to Org_GetVersion, "t<r>", must not appear in the stanza. The ids together
    // contain the characters that need escaping, and each must be escaped once: "d&1" becomes
    // "d&amp;1" and not "d&amp;amp;1".
    const Case cases[] = {
        {"version", [&] { return process_.Org_GetVersion("t<r>"); }, "<action type='ver'/>"},
        {"whole organisation", [&] { return process_.Org_GetAllOrgInfogetUserPresence(nullptr, false); },
         "<action type='m-company' compress='zlib'/>"},
        {"departments", [&] { return process_.Org_GetDept(); }, "<action type='m-depts'/>"},
        {"user id only", [&] { return process_.Org_GetUser(users("", "u'1", "")); },
         "<action type='m-users'/><user>u&apos;1</user>"},
        {"all three ids", [&] { return process_.Org_GetUser(users("d&1", "u<2>", "t\"3]]>")); },
         "<action type='m-users'/><dept>d&amp;1</dept><user>u&lt;2&gt;</user><title>t&quot;3]]&gt;</title>"},
        {"no ids", [&] { return process_.Org_GetUser(users("", "", "")); }, "<action type='m-users'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server_->stanzas().size();
        ASSERT_EQ(c.request(), kEIMAccepted);
        // The pattern includes the closing query tag, so the row without ids cannot match the
        // stanza of an earlier m-users row, where a dept or user element follows the action.
        const auto sent = server_->waitForStanza(
            [&](const ImStanza& s) { return s.contains("<query xmlns='tavor:dept'>" + c.query + "</query>"); },
            std::chrono::seconds(10));
        ASSERT_TRUE(sent.has_value());
        EXPECT_GT(server_->stanzas().size(), before);
        // The engine chooses the id, so it is read back from the stanza and only its "pip_" prefix
        // is checked.
        const std::string id = sent->attribute("id");
        EXPECT_EQ(id.rfind("pip_", 0), 0u);
        // Comparing the whole text also catches an extra attribute, a changed attribute order or
        // additional elements.
        EXPECT_EQ(sent->text, "<iq type='get' from='alice@company1/pip' to='es' id='" + id +
                                  "'><query xmlns='tavor:dept'>" + c.query + "</query></iq>");
    }
    // A null request is refused straight from the call, so there is no event to wait for.
    EXPECT_EQ(process_.Org_GetUser(nullptr), kEIMMissingArgument);
}

TEST_F(OrgDownloadTest, AnswersGiveTheirEventStatusAndRecord)
{
    struct Case {
        const char* name;
        std::int16_t event;
        std::string answer;  // the iq's content ("ERROR" for an error iq with code 404)
        int status;
        int error;
        // Null for rows that only check the status and error code.
        std::function<void(const HeardEvent&)> check;
    };
    // Only the opening tag; each row adds the content and closes it.
    const std::string deptQuery = "<query xmlns='tavor:dept'>";
    // A missing query gives status 1 with error 0, and an error iq gives status 1 with the
    // server's own code, here 404. A query without a company gives status 3. For the whole
    // organisation the error then tells the cases apart: 1 for no company, 2 for a company without
    // data.
    const Case cases[] = {
        {"version", kEventOrgVersion, deptQuery + "<company id='c&amp;9' ver='17'/></query>", 0, 0,
         [](const HeardEvent& h) {
             auto v = std::dynamic_pointer_cast<EIM_Org_Version>(h.outParam);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(v->CompanyID(), "c&9");
             EXPECT_EQ(v->Version(), "17");
             // The text handed to Org_GetVersion comes back as the event's input record, which
             // lets a listener see what prompted the request.
             auto trigger = std::dynamic_pointer_cast<EIM_StringRecord>(h.inParam);
             ASSERT_NE(trigger, nullptr);
             EXPECT_EQ(trigger->Text(), "login");
         }},
        {"version without query", kEventOrgVersion, "", 1, 0, nullptr},
        {"version without company", kEventOrgVersion, deptQuery + "</query>", 3, 0, nullptr},
        {"version refused", kEventOrgVersion, "ERROR", 1, 404, nullptr},
        {"users", kEventOrgUser,
         deptQuery + "<us><u i='u1' a='ann' n='A&lt;nn' m='' d='d1' t='t1'/><x/><u i='u2'/></us></query>", 0, 0,
         [](const HeardEvent& h) {
             auto r = std::dynamic_pointer_cast<EIM_Org_RequestUserResult>(h.outParam);
             ASSERT_NE(r, nullptr);
             // The unknown x element is skipped, while a user with nothing but an id still counts,
             // which leaves two.
             ASSERT_EQ(r->UserList().size(), 2u);
             EXPECT_EQ(r->UserList()[0]->ID(), "u1");
             EXPECT_EQ(r->UserList()[0]->Account(), "ann");
             EXPECT_EQ(r->UserList()[0]->Name(), "A<nn");
             EXPECT_EQ(r->UserList()[0]->Mobile(), "");
             EXPECT_EQ(r->UserList()[0]->DeptID(), "d1");
             EXPECT_EQ(r->UserList()[0]->TitleID(), "t1");
             EXPECT_EQ(r->UserList()[1]->ID(), "u2");
             EXPECT_NE(std::dynamic_pointer_cast<EIM_Org_RequestUser>(h.inParam), nullptr);
         }},
        {"users, empty list", kEventOrgUser, deptQuery + "</query>", 0, 0,
         [](const HeardEvent& h) {
             // A query without any user list is a successful answer with an empty record, not a
             // failure.
             auto r = std::dynamic_pointer_cast<EIM_Org_RequestUserResult>(h.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_TRUE(r->UserList().empty());
         }},
        {"users without query", kEventOrgUser, "", 1, 0, nullptr},
        {"organisation without query", kEventOrgAll, "", 1, 0, nullptr},
        {"organisation without company", kEventOrgAll, deptQuery + "</query>", 3, 1, nullptr},
        {"organisation without data", kEventOrgAll, deptQuery + "<company id='c9'/></query>", 3, 2, nullptr},
        {"organisation refused", kEventOrgAll, "ERROR", 1, 404, nullptr},
        {"organisation, first download", kEventOrgAll, companyAnswer(payload(kFirstOrg)), 0, 0,
         [](const HeardEvent& h) {
             auto out = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(h.outParam);
             ASSERT_NE(out, nullptr);
             ASSERT_NE(out->locCompany(), nullptr);
             EXPECT_EQ(out->locCompany()->Type(), kObjTypeLocCompany);
             // The order is that of the document read depth first: d3 lies inside d2 and so comes
             // before d4. Titles also keep document order, although their s values are 2 and 1.
             EXPECT_EQ(ids(out->addDeptList()), "d1,d2,d3,d4");
             EXPECT_EQ(ids(out->addTitleList()), "t1,t2");
             EXPECT_EQ(ids(out->addContactList()), "u1,u2,u3,u4,u5");
             EXPECT_TRUE(out->getUserPresence());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // answerResult can only build an iq of type result, so the refusal is written out here.
        if (c.answer == "ERROR") {
            answerWith([](const ImStanza& s) {
                return "<iq type='error' id='" + s.attribute("id") + "'><error code='404' type='cancel'/></iq>";
            });
        } else {
            answerResult(c.answer);
        }
        // Made for every row but used only by the users rows, which expect a request record back
        // as the input.
        auto request = std::make_shared<EIM_Org_RequestUser>();
        const HeardEvent heard = run(c.event, [&] {
            if (c.event == kEventOrgVersion) return process_.Org_GetVersion("login");
            if (c.event == kEventOrgUser) return process_.Org_GetUser(request);
            return process_.Org_GetAllOrgInfogetUserPresence(nullptr, true);
        });
        ASSERT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.error);
        // A failed request must not hand out a half-filled record.
        if (c.status != 0) {
            EXPECT_EQ(heard.outParam, nullptr);
        }
        if (c.check) c.check(heard);
    }
}

TEST_F(OrgDownloadTest, IgnoredAnswersLeaveTheRequestPending)
{
    // Both rows carry this readable payload, so the label or the namespace is the only reason for
    // it to be ignored.
    const std::string good = payload(kFirstOrg);
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"data labelled gzip", companyAnswer(good, "gzip")},
        {"another namespace", "<query xmlns='tavor:other'><company id='c9'><data compress='zlib'>" + good +
                                  "</data></company></query>"},
    };
    // Both rows send the same kind of download request, and the server keeps the earlier stanzas.
    // Leaving out the previous id makes the second wait find the new request.
    std::string lastId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The download gets the row's answer; the version request that follows it a plain one.
        answerWith([answer = c.answer](const ImStanza& s) {
            // Only the download contains "m-company", so one function can serve both requests. The
            // answer is copied into the lambda, which stays installed after the row has ended.
            const std::string content = s.contains("m-company")
                                            ? answer
                                            : std::string("<query xmlns='tavor:dept'><company id='c9' ver='1'/></query>");
            return "<iq type='result' id='" + s.attribute("id") + "' to='alice@company1/pip'>" + content + "</iq>";
        });
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        ASSERT_EQ(process_.Org_GetAllOrgInfogetUserPresence(nullptr, false), kEIMAccepted);
        const auto sent = server_->waitForStanza(
            [&](const ImStanza& s) { return s.contains("m-company") && s.attribute("id") != lastId; });
        ASSERT_TRUE(sent.has_value());
        lastId = sent->attribute("id");
        // The number in the id is the key under which the engine keeps the pending request.
        const int n = IqProcess::IqIdNumber(lastId, "pip_");
        // A later answer on the same stream proves the ignored one has been read.
        ASSERT_EQ(process_.Org_GetVersion("x"), kEIMAccepted);
        ASSERT_EQ(delegate_->waitFor(kEventOrgVersion, kWait).event, kEventOrgVersion);
        // An ignored answer raises no event at all, not even a failure.
        EXPECT_EQ(delegate_->count(kEventOrgAll), 0u);
        EXPECT_TRUE(CGlbParam::instance().EventProcess()->GetEventByID(n).has_value());
        // No answer will complete this request any more, so the test removes the entry itself
        // instead of leaving it for the next row.
        CGlbParam::instance().EventProcess()->DelEventInfoByID(n);
    }
}

// Uses one company object for three downloads. The later checks rely on the state set up between
// the first and the second, so the order of the blocks matters.
TEST_F(OrgDownloadTest, SecondDownloadMergesIntoTheExistingTree)
{
    const HeardEvent first = download(nullptr, companyAnswer(payload(kFirstOrg)));
    ASSERT_EQ(first.status, 0);
    auto firstOut = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(first.outParam);
    ASSERT_NE(firstOut, nullptr);
    const std::shared_ptr<CEIMLocCompany> company = firstOut->locCompany();
    ASSERT_NE(company, nullptr);
    // These look an object up by id on every call, so a result after the merge can be compared
    // with a pointer saved before it.
    auto dept = [&](const std::string& id) { return company->searchDept(id); };
    auto user = [&](const std::string& id) { return company->ContactList()->searchAs<CEIMContact>(id); };
    auto title = [&](const std::string& id) { return company->TitleList()->searchAs<CEIMTitle>(id); };
    EXPECT_EQ(ids(company->HeadDeptList()), "d1");
    EXPECT_EQ(ids(dept("d2")->ChildDeptList()), "d3");
    // Levels start at 1 for a top department: d1 is 1, d2 is 2 and d3 is 3.
    EXPECT_EQ(dept("d3")->Level(), 3);
    // The total includes all departments below: Ann in d1 itself, Bob and Cy in d2, Di in d3 and
    // Ed in d4.
    EXPECT_EQ(dept("d1")->TotalContactCount(), 5);
    // The id is joined to the company's id, while the account is joined to the company's code.
    EXPECT_EQ(user("u1")->JID(), "u1@c9");
    EXPECT_EQ(user("u1")->Account(), "ann@kv");
    EXPECT_EQ(user("u1")->Mobile(), "123");

    // What the data store changes between downloads: presence and a mobile number.
    auto u1 = user("u1");
    // The pointers are kept so that the checks can tell an updated object from a replacement with
    // the same id, and can still reach objects the merge detaches.
    auto u2 = user("u2");
    auto u3 = user("u3");
    auto u5 = user("u5");
    auto d1 = dept("d1");
    auto d2 = dept("d2");
    auto d3 = dept("d3");
    auto d4 = dept("d4");
    auto t1 = title("t1");
    auto t2 = title("t2");
    u1->setOnlineStatus(10);
    u3->setOnlineStatus(20);
    // Set by hand to agree with the two users just marked online.
    company->setOnlineContactCount(2);

    const HeardEvent second = download(company, companyAnswer(payload(kSecondOrg)));
    ASSERT_EQ(second.status, 0);
    auto out = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(second.outParam);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->locCompany(), company);
    // The lists of additions hold only what was not known before. Departments and users that
    // merely moved, such as d2, d3 and u1, are absent.
    EXPECT_EQ(ids(out->addDeptList()), "d5");
    EXPECT_EQ(ids(out->addTitleList()), "t3");
    EXPECT_EQ(ids(out->addContactList()), "u6,u7");

    // Objects found again keep their identity.
    EXPECT_EQ(user("u1"), u1);
    EXPECT_EQ(dept("d2"), d2);
    EXPECT_EQ(title("t1"), t1);

    // The tree: Dev under QA, QA on top keeping its old parent id, Sales detached but counted.
    EXPECT_EQ(ids(company->HeadDeptList()), "d1,d3");
    EXPECT_EQ(ids(d1->ChildDeptList()), "d5");
    // Parent and child change places in this document. If the old link from d2 to d3 survived,
    // each would contain the other and a walk through the tree would not end.
    EXPECT_EQ(ids(d3->ChildDeptList()), "d2");
    EXPECT_EQ(ids(d2->ChildDeptList()), "");
    EXPECT_EQ(d3->Level(), 1);
    // The link to the parent is cleared but the id text stays, so the id alone does not tell
    // whether a department has a parent.
    EXPECT_EQ(d3->ParentDept().lock(), nullptr);
    EXPECT_EQ(d3->ParentDeptID(), "d2");
    EXPECT_EQ(d2->Level(), 2);
    EXPECT_EQ(d2->ParentDept().lock(), d3);
    EXPECT_EQ(d2->ParentDeptID(), "d3");
    EXPECT_EQ(d2->Name(), "Development");
    EXPECT_EQ(dept("d5")->Name(), "Ops & <Support>");
    EXPECT_EQ(d4->Status(), kOrgStatusRemoved);
    EXPECT_EQ(ids(d4->ContactList()), "");
    EXPECT_EQ(ids(company->AllDeptList()), "d1,d2,d3,d4,d5");
    EXPECT_EQ(company->TotalDeptCount(), 5);
    EXPECT_EQ(d1->TotalContactCount(), 1);
    // Di in d3 itself, plus the four members of d2 that is now below it.
    EXPECT_EQ(d3->TotalContactCount(), 5);

    // Members: online ones first, each group in document order.
    EXPECT_EQ(ids(d2->ContactList()), "u3,u1,u2,u6");
    EXPECT_EQ(ids(d3->ContactList()), "u4");
    EXPECT_EQ(u1->Dept().lock(), d2);
    EXPECT_EQ(user("u6")->Name(), "F'ay \"]]>");
    // The department "nowhere" does not exist. The user is still added to the company but belongs
    // to no department.
    EXPECT_EQ(user("u7")->Dept().lock(), nullptr);
    EXPECT_EQ(user("u7")->Mobile(), "");
    EXPECT_EQ(user("u1")->Mobile(), "123");  // not sent again: kept

    // Titles: t2 is gone, so Ann keeps no title; t3 is new.
    EXPECT_EQ(t2->Status(), kOrgStatusRemoved);
    // The second document still gives Ann t='t2', but that title is no longer listed, so the
    // reference leads nowhere.
    EXPECT_EQ(u1->Title().lock(), nullptr);
    EXPECT_EQ(ids(t1->ContactList()), "u2,u3");
    EXPECT_EQ(ids(title("t3")->ContactList()), "u6");
    // The removed title is not counted, unlike the removed department, which is still part of
    // TotalDeptCount.
    EXPECT_EQ(company->TitleCount(), 2);

    // Ed is gone: stopped, detached, still listed; he was offline, so the online count stays.
    EXPECT_EQ(u5->Status(), kContactStatusStopped);
    EXPECT_EQ(u5->Dept().lock(), nullptr);
    // The stopped user can still be found by id and is the same object, so code holding on to u5
    // stays consistent with the list.
    EXPECT_EQ(user("u5"), u5);
    EXPECT_EQ(company->OnlineContactCount(), 2);
    // Existing contacts keep their places, including the stopped u5, and new ones are appended.
    EXPECT_EQ(ids(company->ContactList()), "u1,u2,u3,u4,u5,u6,u7");
    EXPECT_EQ(company->OrgVersion(), "v2");
    EXPECT_EQ(company->LoadStatus(), kOrgLoadLoaded);

    // The same data again adds nothing and keeps the order.
    const HeardEvent third = download(company, companyAnswer(payload(kSecondOrg)));
    ASSERT_EQ(third.status, 0);
    auto again = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(third.outParam);
    ASSERT_NE(again, nullptr);
    // Empty lists show that everything from the previous merge was found again by its id,
    // including d5, t3, u6 and u7.
    EXPECT_TRUE(again->addDeptList().empty());
    EXPECT_TRUE(again->addTitleList().empty());
    EXPECT_TRUE(again->addContactList().empty());
    EXPECT_EQ(ids(company->HeadDeptList()), "d1,d3");
    EXPECT_EQ(ids(d2->ContactList()), "u3,u1,u2,u6");
    EXPECT_EQ(u2, user("u2"));
}

TEST_F(OrgDownloadTest, UnreadablePayloadFailsAndLeavesTheTreeAsItWas)
{
    const HeardEvent first = download(nullptr, companyAnswer(payload(kFirstOrg)));
    ASSERT_EQ(first.status, 0);
    const auto company = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(first.outParam)->locCompany();
    ASSERT_NE(company, nullptr);
    // Every answer's header says "v2", which the first download has already stored. Setting
    // another version makes it visible if a failed download applies the header anyway.
    company->setOrgVersion("v1");
    // Taken after the version change, so it describes exactly the state each row must leave
    // behind.
    const std::string before = snapshot(*company);
    // The encoded form is damaged by some rows and the plain document by others, so that each
    // stage of reading fails in turn.
    const std::string second = payload(kSecondOrg);
    const std::string secondDoc = kSecondOrg;
    struct Case {
        const char* name;
        std::string data;
        int error;
    };
    // The error names the stage: 1 for base64, 2 for decompression, 3 for the document. Dividing
    // by four and multiplying again keeps the cut on a base64 boundary, so a half of 201
    // characters becomes 200 and only the zlib stream is damaged. Removing 7 characters takes the
    // closing org tag and the ">" before it. An empty payload gets as far as the document stage.
    const Case cases[] = {
        {"corrupt base64", "eJz@@@" + second, 1},
        {"zlib stream cut short", second.substr(0, second.size() / 2 / 4 * 4), 2},
        {"corrupt zlib stream", "AAAA" + second.substr(4), 2},
        {"document cut short", payload(secondDoc.substr(0, secondDoc.size() - 7)), 3},
        {"malformed document", payload("<org><us><u i='u9'></us></org>"), 3},
        {"empty payload", "", 3},
    };
    // All rows use the same company, which works because each must leave it unchanged; one
    // snapshot therefore serves them all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeardEvent heard = download(company, companyAnswer(c.data));
        ASSERT_EQ(heard.event, kEventOrgAll);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.error);
        EXPECT_EQ(heard.outParam, nullptr);
        EXPECT_EQ(snapshot(*company), before);
    }
}

// The merge without the wire: hostile and odd documents read through the same entry point.
TEST(OrgPayload, OddDocumentsMergeSoundly)
{
    struct Case {
        const char* name;
        std::string document;
        std::string heads;     // HeadDeptList after the merge
        std::string contacts;  // company ContactList
    };
    // All four documents count as success: oddities are skipped and do not fail the download. Even
    // an empty root of an unknown name merges, and leaves an empty company.
    const Case cases[] = {
        {"department listed twice keeps its first place", "<o><ds><d i='a'/><d i='a'/><d i='b'/></ds></o>", "a,b", ""},
        {"elements without id are skipped but counted",
         "<o><ds><d n='x'/><d i='b'/></ds><us><u n='nobody'/><u i='1'/></us></o>", "b", "1"},
        {"unknown elements and attributes are ignored", "<o z='1'><x/><ds><q/><d i='a' w='2'/></ds></o>", "a", ""},
        {"root of any name, lists optional", "<whatever/>", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto company = std::make_shared<CEIMLocCompany>();
        // Called directly with an empty header and without a request number, so no pending request
        // has to exist for the merge to go ahead.
        const auto outcome = IqResultOrg_GetAllOrgInfo::LoadPayload(company, {}, payload(c.document), false);
        ASSERT_EQ(outcome.status, kEventStatusDone);
        EXPECT_EQ(ids(company->HeadDeptList()), c.heads);
        EXPECT_EQ(ids(company->ContactList()), c.contacts);
    }
    // Documents that are refused whole: the company is left as it was.
    std::string deep = "<o><ds>";
    // Each department opens inside the one before, from n0 down to n299.
    for (int i = 0; i < 300; ++i) deep += "<d i='n" + std::to_string(i) + "'>";
    struct Refused {
        const char* name;
        std::string payload;
        int iqId;
        int error;
    };
    // A request number of -1 means there is no request to check. The short stream is cut at 8
    // characters, a whole number of base64 groups, so decoding works and decompression fails. The
    // last row's document is readable; only the unknown number 4242 gets it refused.
    const Refused refused[] = {
        {"nested deeper than the reader allows", payload(deep), -1, 3},
        {"tiny stream cut short", payload("<o/>").substr(0, 8), -1, 2},
        // No pending request of that number: the answer is too late to be merged.
        {"request no longer pending", payload("<o><us><u i='late'/></us></o>"), 4242, 3},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        auto untouched = std::make_shared<CEIMLocCompany>();
        OrgCompanyHeader header;
        // The new company has no version, so finding "v9" in it afterwards would mean the header
        // was applied before the payload had been accepted.
        header.ver = "v9";
        const auto outcome = IqResultOrg_GetAllOrgInfo::LoadPayload(untouched, header, r.payload, false, r.iqId);
        EXPECT_EQ(outcome.status, kEventStatusFailed);
        EXPECT_EQ(outcome.errorCode, r.error);
        // Tells an answer that came too late from one that could not be read; the error code is 3
        // for both.
        EXPECT_EQ(outcome.abandoned, r.iqId >= 0);
        EXPECT_EQ(untouched->OrgVersion(), "");
        EXPECT_EQ(untouched->ContactList()->count(), 0);
        EXPECT_EQ(untouched->AllDeptList()->count(), 0);
    }

    // A user listed second in the document gets FOrder 2 even when the first had no id.
    auto company = std::make_shared<CEIMLocCompany>();
    (void)IqResultOrg_GetAllOrgInfo::LoadPayload(company, {}, payload("<o><us><u/><u i='x'/></us></o>"), false);
    // Positions are counted over the u elements, not over the contacts kept, so the order values
    // may have gaps.
    EXPECT_EQ(company->ContactList()->searchAs<CEIMContact>("x")->FOrder(), 2);
}
