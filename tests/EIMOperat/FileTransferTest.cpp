// File-transfer control on the wire of the loopback IM server over TLS: the exact stanza of
// every request in both transfer forms (values escaped once), refusals that send nothing, the
// answers completing events 82-92 (errors and incomplete answers failing them instead of
// timing out), and the pushed offers and recipients' results (events 90 and 87).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultFileTransfer.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using enginetest::HeardEvent;
using kvtest::ImStanza;

namespace {

// Checks file-transfer requests, their answers and the server's pushes against a loopback server
// over TLS. For requests, a process_ call queues a stanza, the server's copy is compared with a
// golden text, and the entry in the pending table is examined. For answers, a scripted server
// replies, or a parser is called directly for the HTTP forms, and the reported event is checked.
// Pushes go the other way, from the server to the delegate, followed by a sentinel that marks the
// end. The TCP and HTTP forms are chosen by the connect type in the CGlbParam singleton, so tests
// that change it set it back.
constexpr const char* kFileHostile = "a&b'c>d<e\"f]]>g";
// The same text with each of the five special characters replaced once. Escaping it a second time
// would turn &amp; into &amp;amp; and break the comparison; the ]]> inside becomes ]]&gt;.
constexpr const char* kFileHostileEscaped = "a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g";
// Start of the set requests; the poll is a get and spells out its own. {id} is filled in from the
// stanza that the server received.
constexpr const char* kFileHead = "<iq type='set' from='alice@company1/pip' to='es' id='{id}'><query xmlns='tavor:ft'>";
constexpr const char* kFileStamp = "20261214T08:30:00";

// Replaces each occurrence of key. The search goes on behind the inserted value, so a value that
// contains the key is not replaced again and the loop ends. The key must not be empty, since an
// empty one matches at every position.
std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

// A list passed as an empty string is expected to leave no element in the stanza, as with the
// titles of the own company in the first golden text.
std::shared_ptr<CEIMToElementInfo> element(std::int16_t type, const std::string& company, const std::string& depts,
                                           const std::string& titles, const std::string& users)
{
    auto e = std::make_shared<CEIMToElementInfo>();
    e->setCompanyType(type);
    e->setCompanyID(company);
    e->setToDepts(depts);
    e->setToTitles(titles);
    e->setToUsers(users);
    return e;
}

// The record gets a path and a different name on purpose. The golden texts show that the last part
// of the path is sent: /docs/plan.txt goes out as plan.txt, and not-sent.txt must not appear.
std::shared_ptr<EIM_FT_SendFile> upload(std::uint8_t form, std::int32_t kind, const std::string& path)
{
    auto send = std::make_shared<EIM_FT_SendFile>();
    send->setformType(form);
    send->setsendType(kind);
    send->fileInfo()->setpathName(path);
    send->fileInfo()->setname("not-sent.txt");
    return send;
}

// Recipients of the first upload row: a second own-company element and a partner with id "0"
// must not be sent.
std::shared_ptr<EIM_FT_SendFile> imageToRecipients()
{
    // The hostile text has no slash, so all of it belongs to the last part of the path and has to
    // show up, escaped, as the file name.
    auto send = upload(kFTFormChat, kFTSendImage, std::string("/var/data/") + kFileHostile + ".png");
    send->setdesc(kFileHostile);
    send->fileInfo()->setsize(123456);
    send->fileInfo()->sethash("h<1>");
    send->fileInfo()->setimageID("IMG'1");
    // The description sent is the one of the request, set above. This text differs so that a
    // mix-up of the two would show.
    send->fileInfo()->setdesc("file desc is not sent");
    auto to = send->ToInfo();
    to->setToStrangers("s1,s2");
    // The partner comes first here, but the golden text has the own company's lists first, then
    // the strangers, then the partners in their given order. C8 has no users, so its buddy element
    // holds just depts and titles.
    to->setToElementList({element(kToPartnerCompany, "C9", "", "", "p<1"), element(kToOwnCompany, "", "d1,d2", "", "u&1"),
                          element(kToOwnCompany, "", "second", "second", "second"),
                          element(kToPartnerCompany, "0", "", "", "skipped"),
                          element(kToPartnerCompany, "C8", "d8", "t8", "")});
    return send;
}

// Adds the helpers for both directions: callWith makes a request under a chosen connect type and
// writes it, sentWith finds it on the server, and pushAndCollect sends a stanza to the client and
// gathers the events it causes.
class FileTransferTest : public LoggedInChatTest {
protected:
    // Runs `call` with the connect type `connectType` and writes what it queued over the TLS
    // connection (the stanza's form is chosen when the request is made; the loopback server
    // speaks only TCP). Returns the call's result.
    int callWith(int connectType, const std::function<int()>& call)
    {
        CGlbParam& glb = CGlbParam::instance();
        // The running queue is held here while it is replaced, so it can be put back at the end.
        auto real = glb.SendQueue();
        auto byHand = std::make_shared<CQueue>();  // never opened: written below, on this thread
        // With the hand-driven queue in place nothing is written while the call runs, so the
        // changed connect type is gone again before the stanza reaches the transport.
        glb.setSendQueue(byHand);
        glb.setConnectType(connectType);
        const int rc = call();
        // Must come before the ticks below: the text is already built, and it has to leave over
        // the real connection, which is TCP.
        glb.setConnectType(kConnectTypeTcp);
        // A tick returns false once the queue is empty, so this writes whatever the call queued.
        // After a refused call it ends at once.
        while (byHand->ProcessOneTick()) {
        }
        glb.setSendQueue(real);
        return rc;
    }

    // Looks for a file-transfer iq that contains the marker and gives up after ten seconds with an
    // empty result, which callers have to check.
    std::optional<ImStanza> sentWith(const std::string& marker)
    {
        return server_->waitForStanza(
            [&](const ImStanza& s) { return s.name == "iq" && s.contains("tavor:ft") && s.contains(marker); },
            std::chrono::seconds(10));
    }

    // Pushes `stanza`, then a sentinel notice, and returns every event heard before the
    // sentinel's (a dropped push leaves the list empty).
    std::vector<HeardEvent> pushAndCollect(const std::string& stanza)
    {
        // The sentinel raises event 112. Since it is sent after the stanza under test, its arrival
        // shows that the stanza has been dealt with, so a dropped push is proved without waiting
        // for a time-out.
        return LoggedInChatTest::pushAndCollect(stanza,
                                                "<iq type='set' from='es' to='alice@company1/pip' id='s'><query "
                                                "xmlns='tavor:sys_msg'><category>general</category><payload/></query></iq>",
                                                112);
    }
};

}  // namespace

// Makes each request once and compares the whole stanza, so a changed order of elements or
// attributes fails as well. It then checks the entry recorded for the request: its event, its
// delay and its input record.
TEST_F(FileTransferTest, RequestStanzasAreExactAndEscapedOnce)
{
    // Gives ranged='1' in the first row. The rows run in order, and the second one turns the flag
    // off.
    CGlbParam::instance().setFT_Ranged(true);
    auto image = imageToRecipients();
    // A voice clip travels as form type audio, and the text set as imageID below becomes its
    // imgid.
    auto voice = upload(kFTFormMuc, kFTSendVoice, "voice.amr");
    voice->setroomID("r'1@conference.company1");
    voice->fileInfo()->setimageID("T7");
    auto plain = upload(kFTFormMan, kFTSendFile, "/docs/plan.txt");
    plain->fileInfo()->sethash("HTTPFORM");
    plain->setdesc("d");
    auto restart = std::make_shared<EIM_ReSendFileArg>();
    restart->setsid("S<2>");
    // One request with the stanza and the pending entry it should produce. An inText of "-" says
    // that the entry has no input record at all, while an empty inText goes with a row that gives
    // inRecord or records no event.
    struct Case {
        const char* name;
        int connectType;
        std::function<int()> call;
        std::string marker;  // a text only this row's stanza holds
        std::string golden;  // "{id}" the request's id, "{date}" the request time
        std::int16_t event;  // the pending event recorded for it (0: none)
        std::shared_ptr<ns::Object> inRecord;
        std::string inText;  // the request record's text when it is a string record
    };
    // The task id given to activations and downloads never appears in the stanza; it is kept as
    // the text of the pending entry. The notification maps result 1 to cancel and file type 3 to
    // image, and is the one row without a pending event.
    const Case cases[] = {
        {"TCP ranged image to recipients", kConnectTypeTcp, [&] { return process_.FT_FS_RequestSend(image); },
         "h&lt;1&gt;",
         std::string(kFileHead) + "<action type='upload' ranged='1'/><range job='new'/><form type='simg' imgid='IMG&apos;1'>"
             "chat</form><file name='" + kFileHostileEscaped + ".png' size='123456' hash='h&lt;1&gt;' date='{date}' num='1' "
             "pack='0'><desc>" + kFileHostileEscaped + "</desc></file><receiver><depts>d1,d2</depts><users>u&amp;1</users>"
             "<none>s1,s2</none><buddy id='C9'><users>p&lt;1</users></buddy><buddy id='C8'><depts>d8</depts><titles>t8"
             "</titles></buddy></receiver></query></iq>",
         82, image, ""},
        {"TCP room voice clip without recipients", kConnectTypeTcp,
         [&] {
             // Switched inside the call because the lambdas run later, in the loop; done while the
             // table is built, it would change the first row too. The flag stays off afterwards,
             // and the restart rows still expect ranged='1', so restarts do not follow it.
             CGlbParam::instance().setFT_Ranged(false);
             return process_.FT_FS_RequestSend(voice);
         },
         "voice.amr",
         std::string(kFileHead) + "<action type='upload' ranged='0'/><range job='new'/><form roomid='r&apos;1@conference."
             "company1' type='audio' imgid='T7'>muc</form><file name='voice.amr' size='0' hash='' date='{date}' num='1' "
             "pack='0'><desc></desc></file><receiver></receiver></query></iq>",
         82, voice, ""},
        {"HTTP plain file: no range, form after the file", kConnectTypeHttps,
         [&] { return process_.FT_FS_RequestSend(plain); }, "HTTPFORM",
         std::string(kFileHead) + "<action type='http-upload'/><file name='plan.txt' size='0' hash='HTTPFORM' date='{date}' "
             "num='1' pack='0'><desc>d</desc></file><form>man</form><receiver></receiver></query></iq>",
         82, plain, ""},
        {"upload activation", kConnectTypeTcp,
         [&] { return process_.FT_FS_RequestSendActiveFilesidhostID("task'1", "S1", "H&1"); }, "H&amp;1",
         std::string(kFileHead) + "<action type='upload'/><hostid>H&amp;1</hostid><sid>S1</sid><activate/></query></iq>", 83,
         nullptr, "task'1"},
        {"TCP restart names the session", kConnectTypeTcp, [&] { return process_.FT_FS_RestartSend(restart); },
         "<sid>S&lt;2&gt;",
         std::string(kFileHead) + "<action type='upload' ranged='1'/><range job='restart'/><sid>S&lt;2&gt;</sid></query></iq>",
         84, restart, ""},
        {"HTTP restart names the file", kConnectTypeHttp, [&] { return process_.FT_FS_RestartSend(restart); },
         "<fid>S&lt;2&gt;",
         std::string(kFileHead) + "<action type='http-upload' ranged='1'/><range job='restart'/><fid>S&lt;2&gt;</fid>"
             "</query></iq>",
         84, restart, ""},
        {"sender notification", kConnectTypeTcp,
         [&] { return process_.FT_FR_NotifySendersenderUIDsendResultfileType("S3", "bob's", 1, 3); }, "S3",
         std::string(kFileHead) + "<action type='notify'/><flag>image</flag><sid>S3</sid><status type='cancel'/><sender>"
             "bob&apos;s</sender></query></iq>",
         0, nullptr, ""},
        {"poll", kConnectTypeTcp, [&] { return process_.FT_FR_PollFileBySids("S4,<S5>"); }, "S4",
         "<iq type='get' from='alice@company1/pip' to='es' id='{id}'><query xmlns='tavor:ft'><action type='poll'/><ids>"
         "S4,&lt;S5&gt;</ids></query></iq>",
         89, nullptr, "-"},
        {"HTTP download", kConnectTypeHttp, [&] { return process_.FT_FR_RequestRecvFiletaskID("F6", "task6"); }, "F6",
         std::string(kFileHead) + "<action type='http-download'/><fid>F6</fid></query></iq>", 91, nullptr, "task6"},
        {"TCP download", kConnectTypeTcp, [&] { return process_.FT_FR_RequestRecvFiletaskID("S6", "task7"); }, "S6",
         std::string(kFileHead) + "<action type='download'/><sid>S6</sid></query></iq>", 91, nullptr, "task7"},
        {"download activation", kConnectTypeTcp,
         [&] { return process_.FT_FR_RequestActiveFilesidhostIDoffsetlength("task8", "S7", "H2", 100, 4096); }, "S7",
         std::string(kFileHead) + "<action type='download'/><hostid>H2</hostid><sid>S7</sid><activate/><range offset='100' "
             "length='4096'/></query></iq>",
         92, nullptr, "task8"},
    };
    // Matches a date and time down to the second. The time of the request cannot be known
    // beforehand, so its form is checked here and its value is copied into the golden text.
    const std::regex date("date='(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(callWith(c.connectType, c.call), kEIMAccepted);
        const auto sent = sentWith(c.marker);
        ASSERT_TRUE(sent.has_value());
        // The id is copied from the stanza, so the text comparison does not test it; the lookup of
        // the pending entry below does.
        std::string golden = chattest::withId(c.golden, sent->attribute("id"));
        std::smatch m;
        // Stanzas without a date leave the golden text as it is. If a date is expected but has
        // another form, {date} stays in the golden text and the comparison fails.
        if (std::regex_search(sent->text, m, date)) golden = replaced(golden, "{date}", m[1].str());
        EXPECT_EQ(sent->text, golden);
        const auto pending = expectPending(*sent, c.event);
        // Nothing more to check for the notification, which records no event.
        if (!pending) continue;
        EXPECT_EQ(pending->sys_iMaxDelayTime, kMaxDelayPublic);
        if (c.inRecord) {
            // Compares the pointers: the entry has to hold the caller's own record, not a copy
            // with the same content.
            EXPECT_EQ(pending->in_pParam, c.inRecord);
        } else if (c.inText == "-") {
            EXPECT_EQ(pending->in_pParam, nullptr);
        } else {
            // The remaining rows passed a task id, which has to come back unescaped, such as
            // task'1.
            auto text = std::dynamic_pointer_cast<EIM_StringRecord>(pending->in_pParam);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->Text(), c.inText);
        }
    }
}

// Makes requests that must be turned down before anything is queued or recorded, then proves the
// silence with one valid poll at the end.
TEST_F(FileTransferTest, RefusedRequestsSendNothing)
{
    auto groupFile = upload(3, kFTSendFile, "g.txt");  // group files do not travel through this request
    auto restart = std::make_shared<EIM_ReSendFileArg>();
    struct Case {
        const char* name;
        int connectType;
        std::function<int()> call;
        int rc;
    };
    // Activation exists for TCP only, so it is refused under HTTP and HTTPS with otherwise
    // complete arguments. A refused notification returns 1, while the other rows expect the
    // missing-argument code.
    const Case cases[] = {
        {"no upload record", kConnectTypeTcp, [&] { return process_.FT_FS_RequestSend(nullptr); }, kEIMMissingArgument},
        {"group form", kConnectTypeTcp, [&] { return process_.FT_FS_RequestSend(groupFile); }, kEIMMissingArgument},
        {"no restart record", kConnectTypeTcp, [&] { return process_.FT_FS_RestartSend(nullptr); },
         kEIMMissingArgument},
        {"upload activation over HTTP", kConnectTypeHttp,
         [&] { return process_.FT_FS_RequestSendActiveFilesidhostID("t", "s", "h"); }, kEIMMissingArgument},
        {"download activation over HTTPS", kConnectTypeHttps,
         [&] { return process_.FT_FR_RequestActiveFilesidhostIDoffsetlength("t", "s", "h", 0, 1); },
         kEIMMissingArgument},
        {"empty poll list", kConnectTypeTcp, [&] { return process_.FT_FR_PollFileBySids(""); }, kEIMMissingArgument},
        {"empty download session", kConnectTypeTcp, [&] { return process_.FT_FR_RequestRecvFiletaskID("", "t"); },
         kEIMMissingArgument},
        {"notification with an unknown result", kConnectTypeTcp,
         [&] { return process_.FT_FR_NotifySendersenderUIDsendResultfileType("s", "u", 3, 0); }, 1},
        {"notification without session", kConnectTypeTcp,
         [&] { return process_.FT_FR_NotifySendersenderUIDsendResultfileType("", "u", 0, 0); }, 1},
    };
    // Taken as a difference, because the logged-in engine may already have entries of its own in
    // the table.
    const std::size_t pendingBefore = CGlbParam::instance().EventProcess()->count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callWith(c.connectType, c.call), c.rc);
    }
    EXPECT_EQ(CGlbParam::instance().EventProcess()->count(), pendingBefore);
    // This poll goes out after the refused calls on the same connection. Once the server has it,
    // anything sent earlier would be in its list too, so the list can be searched without a
    // further wait.
    ASSERT_EQ(process_.FT_FR_PollFileBySids("LAST"), kEIMAccepted);
    ASSERT_TRUE(sentWith("LAST").has_value());
    for (const ImStanza& s : server_->stanzas()) {
        if (s.contains("tavor:ft")) {
            // The valid poll is the only file-transfer stanza allowed in the list.
            EXPECT_TRUE(s.contains("LAST")) << s.text;
        }
    }
}

// The engine has not been opened here. The arguments are neither null nor empty, so the expected
// code is about the state and not about a missing argument.
TEST_F(EngineTest, FileTransferRequestsNeedALogin)
{
    CEIMProcess process;
    EXPECT_EQ(process.FT_FS_RequestSend(std::make_shared<EIM_FT_SendFile>()), kEIMWrongState);
    EXPECT_EQ(process.FT_FR_PollFileBySids("s"), kEIMWrongState);
    EXPECT_EQ(process.FT_FR_NotifySendersenderUIDsendResultfileType("s", "u", 0, 0), kEIMWrongState);
    EXPECT_EQ(process.FT_FR_RequestActiveFilesidhostIDoffsetlength("t", "s", "h", 0, 1), kEIMWrongState);
}

// The scripted server picks an answer by a marker in the request, and each row checks how its
// event completes. Errors and answers that lack a needed part must fail the event when they
// arrive, rather than leave it to time out.
TEST_F(FileTransferTest, TcpAnswersCompleteTheirEvents)
{
    // Maps each request to one canned answer. The markers are the texts which the rows below put
    // into their host id, poll list, session or description.
    server_->setScript([](const ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (s.name != "iq" || !s.contains("tavor:ft")) return reply;
        // An activation carries both a host id and a session, so the host id is read first: A1H is
        // the marker although the session is A1.
        std::string marker = s.childText("hostid");
        // These requests fill just one of the three, so joining them gives that one: ids for a
        // poll, sid for a restart or a TCP download, desc for an announcement.
        if (marker.empty()) marker = s.childText("ids") + s.childText("sid") + s.childText("desc");
        std::string answer;
        const std::string ok = "<iq type='result' from='es' to='alice@company1/pip' id='{id}'><query xmlns='tavor:ft'>";
        // The announcement and the restart get the same answer, as the same parser reads both.
        if (marker == "U0" || marker == "U1") {
            answer = ok + "<sid>" + marker + "</sid><stamp>" + kFileStamp + "</stamp><streamhost id='H1' host='fs.company1' port='9000' "
                     "ranged='1'/></query></iq>";
        } else if (marker == "U2") {  // no from
            answer = "<iq type='result' to='alice@company1/pip' id='{id}'><query xmlns='tavor:ft'><sid>U2</sid><stamp>" +
                     std::string(kFileStamp) + "</stamp><streamhost id='H' host='h' port='1'/></query></iq>";
        } else if (marker == "U3") {
            answer = "<iq type='error' from='es' to='alice@company1/pip' id='{id}'><error code='503'/></iq>";
        } else if (marker == "U4") {
            answer = "<iq type='result' from='es' to='alice@company1/pip' id='{id}'><query xmlns='tavor:other'><sid>U4"
                     "</sid></query></iq>";
        } else if (marker == "R1") {
            // A flag of 256 has to read as off. It would also come out as 0 if it were cut to
            // eight bits, and it must not count as on merely for being nonzero.
            answer = ok + "<sid>R1</sid><stamp>" + kFileStamp + "</stamp><streamhost id='H' host='h' port='2' ranged='256'/>"
                     "</query></iq>";
        } else if (marker == "A1H") {
            // Neither sender nor namespace is given, and the activation still succeeds. An upload
            // session is stricter: U2 without a sender and U4 with another namespace both fail.
            answer = "<iq type='result' id='{id}'><query><sid>A1</sid><range offset='100' length='200'/></query></iq>";
        } else if (marker == "A2H") {
            answer = "<iq type='error' id='{id}'><error code='500'/></iq>";
        } else if (marker == "A3H") {
            // The empty query lacks the session that an upload activation needs. For a poll or a
            // download activation, the bare result without any query is enough.
            answer = "<iq type='result' id='{id}'><query/></iq>";
        } else if (marker == "P1") {
            answer = "<iq type='result' id='{id}'/>";
        } else if (marker == "P2") {
            answer = "<iq type='error' id='{id}'><error code='404'/></iq>";
        } else if (marker == "D1") {
            answer = ok + "<sid>D1</sid><streamhost id='H3' host='fs2' port='7000' ranged='0'/></query></iq>";
        } else if (marker == "D2") {
            // Like D1 but without the port, so the client would have nowhere to connect.
            answer = ok + "<sid>D2</sid><streamhost id='H3' host='fs2'/></query></iq>";
        } else if (marker == "X1H") {
            answer = "<iq type='result' id='{id}'/>";
        } else if (marker == "X2H") {
            answer = "<iq type='error' id='{id}'><error code='403'/></iq>";
        }
        // No marker matched, so the reply goes back unchanged.
        if (answer.empty()) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        // The answer takes the id of the request; that is how the registry finds the handler
        // waiting for it.
        reply.text = chattest::withId(answer, s.attribute("id"));
        return reply;
    });
    // Upload answers are told apart by the session a restart names (the same parser reads the
    // answers of the announcement and of the restart).
    auto restartOf = [this](const char* sid) {
        return [this, sid] {
            auto arg = std::make_shared<EIM_ReSendFileArg>();
            arg->setsid(sid);
            return process_.FT_FS_RestartSend(arg);
        };
    };
    auto announced = upload(kFTFormMan, kFTSendFile, "f.txt");
    // An announcement has no session yet, so its description serves as the marker.
    announced->setdesc("U0");
    struct Case {
        const char* name;
        std::function<int()> call;
        std::int16_t event;
        int status;
        int error;
        std::function<void(const HeardEvent&)> check;
    };
    // Failures come in two kinds. An error stanza passes on its own code (503, 500, 404 or 403),
    // while a result that cannot be used gives kEventErrorUnusable.
    const Case cases[] = {
        {"announcement answered", [&] { return process_.FT_FS_RequestSend(announced); }, 82, kEventStatusDone,
         kEventErrorNone,
         [](const HeardEvent& e) {
             // The record type is the same for both transports; a TCP answer fills the
             // tcpSendResult part of it.
             auto r = std::dynamic_pointer_cast<EIM_FT_HttpUpLoad_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->tcpSendResult()->sid(), "U0");
         }},
        {"upload session over TCP", restartOf("U1"), 84, kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& e) {
             auto r = std::dynamic_pointer_cast<EIM_FT_HttpUpLoad_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->connectType(), kConnectTypeTcp);
             const auto tcp = r->tcpSendResult();
             EXPECT_EQ(tcp->sid(), "U1");
             // The stamp is converted without a shift to local time.
             EXPECT_EQ(tcp->sendTime(), KArith::IsoToUnixTime(kFileStamp));
             EXPECT_EQ(tcp->fsHostID(), "H1");
             EXPECT_EQ(tcp->fsHost(), "fs.company1");
             EXPECT_EQ(tcp->fsPort(), 9000);
             EXPECT_EQ(tcp->ranged(), 1);
         }},
        {"answer without from fails", restartOf("U2"), 84, kEventStatusFailed, kEventErrorUnusable, nullptr},
        {"error answer carries its code", restartOf("U3"), 84, kEventStatusFailed, 503, nullptr},
        {"answer in another namespace fails", restartOf("U4"), 84, kEventStatusFailed, kEventErrorUnusable, nullptr},
        {"ranged flag of 256 is off", restartOf("R1"), 84, kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& e) {
             auto r = std::dynamic_pointer_cast<EIM_FT_HttpUpLoad_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->tcpSendResult()->ranged(), 0);
         }},
        {"activation with range", [&] { return process_.FT_FS_RequestSendActiveFilesidhostID("t", "A1", "A1H"); }, 83,
         kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& e) {
             // Session and range both come from the answer: offset 100 and length 200.
             auto r = std::dynamic_pointer_cast<EIM_FT_SendFileActive_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->sid(), "A1");
             EXPECT_EQ(r->offset(), 100);
             EXPECT_EQ(r->length(), 200);
         }},
        {"activation refused fails at once", [&] { return process_.FT_FS_RequestSendActiveFilesidhostID("t", "A2", "A2H"); },
         83, kEventStatusFailed, 500, nullptr},
        {"activation without session fails at once",
         [&] { return process_.FT_FS_RequestSendActiveFilesidhostID("t", "A3", "A3H"); }, 83, kEventStatusFailed,
         kEventErrorUnusable, nullptr},
        {"poll answered", [&] { return process_.FT_FR_PollFileBySids("P1"); }, 89, kEventStatusDone, kEventErrorNone,
         nullptr},
        {"poll refused", [&] { return process_.FT_FR_PollFileBySids("P2"); }, 89, kEventStatusFailed, 404, nullptr},
        {"download session over TCP", [&] { return process_.FT_FR_RequestRecvFiletaskID("D1", "t"); }, 91,
         kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& e) {
             auto r = std::dynamic_pointer_cast<EIM_FT_RequestRecv_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             // A reader of this record needs the connect type to know which part is filled,
             // tcpRecvResult here and httpRecvResult after an HTTP answer.
             EXPECT_EQ(r->connectType(), kConnectTypeTcp);
             EXPECT_EQ(r->tcpRecvResult()->sid(), "D1");
             EXPECT_EQ(r->tcpRecvResult()->fsHostID(), "H3");
             EXPECT_EQ(r->tcpRecvResult()->fsHost(), "fs2");
             EXPECT_EQ(r->tcpRecvResult()->fsPort(), 7000);
             EXPECT_EQ(r->tcpRecvResult()->ranged(), 0);
         }},
        {"download without port fails", [&] { return process_.FT_FR_RequestRecvFiletaskID("D2", "t"); }, 91,
         kEventStatusFailed, kEventErrorUnusable, nullptr},
        {"download activation answered",
         [&] { return process_.FT_FR_RequestActiveFilesidhostIDoffsetlength("t", "X1", "X1H", 0, 10); }, 92,
         kEventStatusDone, kEventErrorNone, nullptr},
        {"download activation refused fails at once",
         [&] { return process_.FT_FR_RequestActiveFilesidhostIDoffsetlength("t", "X2", "X2H", 0, 10); }, 92,
         kEventStatusFailed, 403, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the call and waits for the event with this number, so the rows do not disturb each
        // other although several share one.
        const HeardEvent heard = hear(c.event, c.call);
        ASSERT_TRUE(chattest::isEvent(heard, c.event, c.status, c.error));
        if (c.status != kEventStatusDone) {
            // A failed event brings no output record, so a delegate must look at the status before
            // it uses one.
            EXPECT_EQ(heard.outParam, nullptr);
        }
        // Rows given nullptr have an empty function here, and calling that would throw.
        if (c.check) c.check(heard);
    }
}

// The HTTP transfer answers, read as they would come over an HTTP transport.
TEST_F(FileTransferTest, HttpAnswersAreReadFromTheirOwnElements)
{
    // One HTTP answer with the parser that reads it. The parser is called directly, without the
    // registry, since the loopback server cannot answer over HTTP.
    struct Case {
        const char* name;
        std::shared_ptr<EIMIQDelegate> parser;
        std::int16_t event;
        std::string answer;
        int status;
        std::function<void(const HeardEvent&)> check;
    };
    const std::string head = "<iq type='result' from='es' to='alice@company1/pip' id='pip_1'><query xmlns='tavor:ft'>";
    // An upload answer needs its challenge, and a download answer has to keep its parts inside the
    // action element. The failing rows break just these rules.
    const Case cases[] = {
        {"upload address with every part", std::make_shared<IqResultFt_SendFile>(), 82,
         head + "<fid>F1</fid><desc>a &amp; b</desc><form roomid='r1'>muc</form><url>https://fs/u?a=1&amp;b=2</url>"
                "<challenge>C&lt;1</challenge><status>ready</status><range offset='5' length='6'/></query></iq>",
         kEventStatusDone,
         [](const HeardEvent& e) {
             auto r = std::dynamic_pointer_cast<EIM_FT_HttpUpLoad_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             // The upload record says 0 although the connect type is HTTPS, while the download
             // record below says HTTPS. Code that reads the two cannot use one test for both.
             EXPECT_EQ(r->connectType(), 0);
             const auto http = r->httpSendResult();
             // Over HTTP the fid takes the place of the session, and the record returns it through
             // the same sid().
             EXPECT_EQ(http->sid(), "F1");
             EXPECT_EQ(http->desc(), "a & b");
             EXPECT_EQ(http->formType(), kFTFormMuc);
             EXPECT_EQ(http->roomID(), "r1");
             EXPECT_EQ(http->httpURL(), "https://fs/u?a=1&b=2");
             EXPECT_EQ(http->httpChallenge(), "C<1");
             EXPECT_EQ(http->status(), kFTHttpStatusReady);
             // The answer has no ranged attribute; the flag is on because a range element was
             // given.
             EXPECT_EQ(http->ranged(), 1);
             EXPECT_EQ(http->offset(), 5);
             EXPECT_EQ(http->length(), 6);
         }},
        {"upload address without challenge fails", std::make_shared<IqResultFt_SendFile>(), 82,
         head + "<fid>F1</fid><url>u</url></query></iq>", kEventStatusFailed, nullptr},
        {"download address inside the action", std::make_shared<IqResultFt_RecvFile>(), 91,
         head + "<action><fid>F2</fid><url>https://fs/d</url><timeout>600</timeout></action></query></iq>",
         kEventStatusDone,
         [](const HeardEvent& e) {
             auto r = std::dynamic_pointer_cast<EIM_FT_RequestRecv_Result>(e.outParam);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->connectType(), kConnectTypeHttps);
             EXPECT_EQ(r->httpRecvResult()->sid(), "F2");
             EXPECT_EQ(r->httpRecvResult()->url(), "https://fs/d");
             EXPECT_EQ(r->httpRecvResult()->timeout(), 600);
         }},
        {"download address outside the action fails", std::make_shared<IqResultFt_RecvFile>(), 91,
         head + "<fid>F2</fid><url>u</url><timeout>600</timeout></query></iq>", kEventStatusFailed, nullptr},
    };
    auto events = CGlbParam::instance().EventProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events 82 and 91 come up twice each, so every row starts listening anew and cannot take
        // the report of the row before for its own.
        listenAfresh();
        const int n = IqProcess::NewIqId();
        // No request was made, so the entry the parser will complete is recorded by hand. Its
        // number goes to the parser as an argument, which is why the pip_1 in the text need not
        // match.
        events->AddEventInfoEventTypeInParamMaxDelayTime(n, c.event, nullptr, kMaxDelayPublic);
        // The parser chooses between the TCP and the HTTP elements by this value, so it is changed
        // just for the call and put back before the wait.
        CGlbParam::instance().setConnectType(kConnectTypeHttps);
        enginetest::withNode(c.answer, [&](tagXmlNode* node) { c.parser->IQCallbackIqNodeUserData(n, node, nullptr); });
        CGlbParam::instance().setConnectType(kConnectTypeTcp);
        const HeardEvent heard = delegate_->waitFor(c.event, kWait);
        ASSERT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, c.status);
        if (c.check) c.check(heard);
    }
}

// Sends four offers that share the sender and the file but differ in form and recipients, and
// checks the record delivered with event 90. The escaped texts must come back decoded exactly
// once.
TEST_F(FileTransferTest, PushedOffersBecomeEvent90)
{
    const std::string head = "<iq type='set' from='es' to='alice@company1/pip' id='ft1'><query xmlns='tavor:ft'>"
                             "<action type='push'/><sid>S1</sid><sender name='Bob &amp; Co'>bob@company1</sender>";
    const std::string stamp = std::string("<stamp>") + kFileStamp + "</stamp>";
    // The description is the escaped form of the hostile text, so reading it has to give back
    // kFileHostile.
    const std::string file = "<file name='a&lt;b&gt;.png' size='2048' hash='H1' date='20261201T00:00:00' num='3' "
                             "pack='1'><desc>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g</desc></file>";
    struct Case {
        const char* name;
        std::string form;
        std::string receiver;
        std::uint8_t formType;
        std::int32_t sendType;
        std::string roomID;
        std::string imageID;
        bool toCompany;
        std::string ownUsers;
        std::string strangers;
        // Each entry is compared as partner id, colon, user list. C8 has only departments, so its
        // entry is "C8:".
        std::vector<std::string> partners;  // "id:users"
    };
    // Unclear values fall back to the plainer case: a room form without a room id counts as
    // one-to-one, and an unknown or missing kind as an ordinary file. A company flag of 1 means
    // the whole company, and the user list beside it is not read; 256 does not count as 1, so
    // there the list is used.
    const Case cases[] = {
        {"chat emoticon to lists, strangers and partners",
         "<form type='uface' imgid='I&amp;1'>chat</form>",
         "<receiver><company>0</company><depts>d1</depts><users>u1,u2</users><none>s1</none><buddy id='C9'><users>p1"
         "</users></buddy><buddy id='C8'><depts>d8</depts></buddy></receiver>",
         kFTFormChat, kFTSendEmoticon, "", "I&1", false, "u1,u2", "s1", {"C9:p1", "C8:"}},
        {"room without room id counts as one-to-one", "<form type='simg'>muc</form>", "", kFTFormMan, kFTSendImage, "",
         "", false, "", "", {}},
        {"room with an unknown kind", "<form roomid='r1' type='hologram'>muc</form>",
         "<receiver><company>1</company><users>not read</users></receiver>", kFTFormMuc, kFTSendFile, "r1", "", true,
         "", "", {}},
        {"company 256 is not the whole company", "<form>man</form>",
         "<receiver><company>256</company><users>u9</users></receiver>", kFTFormMan, kFTSendFile, "", "", false, "u9",
         "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = pushAndCollect(head + c.form + stamp + file + c.receiver + "</query></iq>");
        // Exactly one event, so an offer is neither dropped nor reported twice.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event, 90);
        EXPECT_EQ(heard[0].status, kEventStatusDone);
        EXPECT_EQ(heard[0].errorCode, kEventErrorNone);
        // Nobody asked for this event, so there is no input record to hand back.
        EXPECT_EQ(heard[0].inParam, nullptr);
        auto info = std::dynamic_pointer_cast<EIM_FT_NewRecvFileInfo>(heard[0].outParam);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->sid(), "S1");
        EXPECT_EQ(info->senderJID(), "bob@company1");
        EXPECT_EQ(info->senderName(), "Bob & Co");
        EXPECT_EQ(info->formType(), c.formType);
        EXPECT_EQ(info->sendType(), c.sendType);
        EXPECT_EQ(info->roomID(), c.roomID);
        EXPECT_EQ(info->imageID(), c.imageID);
        // Offered files keep the protocol time unshifted.
        EXPECT_EQ(info->sendTime(), KArith::IsoToUnixTime(kFileStamp));
        EXPECT_EQ(info->fileInfo()->name(), "a<b>.png");
        EXPECT_EQ(info->fileInfo()->size(), 2048);
        EXPECT_EQ(info->fileInfo()->hash(), "H1");
        EXPECT_EQ(info->fileInfo()->modifyTime(), KArith::IsoToUnixTime("20261201T00:00:00"));
        EXPECT_EQ(info->fileInfo()->desc(), kFileHostile);
        EXPECT_EQ(info->fileNum(), 3);
        EXPECT_EQ(info->pack(), 1);
        const auto list = info->ToInfo()->ToElementList();
        // Without a receiver element there is not even an entry for the own company, so the checks
        // on list[0] below have to be skipped.
        if (c.receiver.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        // The own company comes first, followed by one element per partner in the order of the
        // stanza. This size check also guards the indexing below.
        ASSERT_EQ(list.size(), 1 + c.partners.size());
        EXPECT_EQ(list[0]->CompanyType(), kToOwnCompany);
        // Set in the row with company 1, where the user list stays empty.
        EXPECT_EQ(list[0]->ToCompany(), c.toCompany);
        EXPECT_EQ(list[0]->ToUsers(), c.ownUsers);
        EXPECT_EQ(info->ToInfo()->ToStrangers(), c.strangers);
        for (std::size_t i = 0; i < c.partners.size(); ++i) {
            EXPECT_EQ(list[i + 1]->CompanyType(), kToPartnerCompany);
            EXPECT_EQ(list[i + 1]->CompanyID() + ":" + list[i + 1]->ToUsers(), c.partners[i]);
        }
    }
}

// Sends results and damaged pushes. A result needs a hash and a status type, an offer needs a
// stamp and a file name that is not empty, and a push with an unknown action is ignored.
TEST_F(FileTransferTest, RecipientsResultsBecomeEvent87AndMalformedPushesAreDropped)
{
    const std::string head = "<iq type='set' from='es' to='alice@company1/pip' id='ft2'><query xmlns='tavor:ft'>";
    const std::string notify = head + "<action type='notify'/><sid>S2</sid><receiver>carol@company1</receiver><stamp>" +
                               kFileStamp + "</stamp>";
    // Stops before the stamp and the file, so each offer row can leave out or empty the part it is
    // about.
    const std::string offer = head + "<action type='push'/><sid>S1</sid><sender>bob@company1</sender><form>man</form>";
    struct Case {
        const char* name;
        std::string stanza;
        bool reported;
        std::uint8_t status;
        std::int32_t size;
    };
    // The three reported rows map success, cancel and error to kFTRecvSuccess, kFTRecvCancel and
    // kFTRecvOther. A missing size is allowed and reads as 0, unlike a missing hash, which drops
    // the push.
    const Case cases[] = {
        {"success", notify + "<status type='success'/><file name='n' size='10' hash='h' date='" + kFileStamp +
                        "'/></query></iq>",
         true, kFTRecvSuccess, 10},
        {"cancel", notify + "<status type='cancel'/><file name='n' size='1' hash='h' date='" + kFileStamp + "'/></query></iq>",
         true, kFTRecvCancel, 1},
        {"error without size", notify + "<status type='error'/><file name='n' hash='h' date='" + kFileStamp +
                                   "'/></query></iq>",
         true, kFTRecvOther, 0},
        {"result without hash", notify + "<status type='success'/><file name='n' date='" + kFileStamp + "'/></query></iq>",
         false, 0, 0},
        {"result without status type", notify + "<status/><file name='n' hash='h' date='x'/></query></iq>", false, 0, 0},
        {"offer with an empty file name", offer + "<stamp>" + kFileStamp + "</stamp><file name='' size='1' hash='h' date='" +
                                              kFileStamp + "'/></query></iq>",
         false, 0, 0},
        {"offer without stamp", offer + "<file name='f' size='1' hash='h' date='" + kFileStamp + "'/></query></iq>", false, 0,
         0},
        {"unknown action", head + "<action type='pull'/><sid>S</sid></query></iq>", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = pushAndCollect(c.stanza);
        if (!c.reported) {
            // The sentinel has arrived by now, so an empty list means that the push was dropped,
            // not that it is late.
            EXPECT_TRUE(heard.empty());
            continue;
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event, 87);
        EXPECT_EQ(heard[0].status, kEventStatusDone);
        // Event 87 has its own record type, naming the recipient who answered and not the sender.
        auto info = std::dynamic_pointer_cast<EIM_FT_RecvStatusInfo>(heard[0].outParam);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->sid(), "S2");
        EXPECT_EQ(info->receiverJID(), "carol@company1");
        EXPECT_EQ(info->status(), c.status);
        EXPECT_EQ(info->fileInfo()->size(), c.size);
        // Results are local-shifted, unlike offers.
        EXPECT_EQ(info->recvTime(), KArith::IsoToLocalTime(kFileStamp));
        // Needs the two conversions to differ for this stamp; where the local shift is zero, this
        // check cannot hold.
        EXPECT_NE(info->recvTime(), KArith::IsoToUnixTime(kFileStamp));
        // The file's date is shifted as well, whereas an offer reads the same attribute with
        // IsoToUnixTime.
        EXPECT_EQ(info->fileInfo()->modifyTime(), KArith::IsoToLocalTime(kFileStamp));
    }
}
