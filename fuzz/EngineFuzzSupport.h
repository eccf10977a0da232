// A logged-in engine for the harnesses of the engine's inbound path, made afresh for each input:
// account alice@c1 of company c1 on server "es" over HTTPS (a validated stream without a
// socket), the iq id prefix of the tablet client, and one pending request of every kind made
// through the engine's own request calls, so that answers reach their readers. The requests wait
// in the send queue (it is not started), which is where the harness reads the id and the address
// each went out with.
//
// Inputs name the requests instead of spelling their ids:
//   $NN   the id of request NN (two decimal digits, an index of kRequests)
//   ~NN   the address request NN went to (its "to")
//   !NN   the response token of request NN (its "resp"; the room message)
//   ^…^   the text between the carets, zlib-compressed and base64-encoded (organisation data)
// so that the seeds keep working whatever form the ids take.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultOrg_GetAllOrgInfo.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "fuzz/QuietLog.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"

namespace fuzzengine {

// Every outcome the engine reports is copied, as a receiver on another thread would.
class CopyingReports : public EIMNetDelegate {
public:
    // Ends the process when an event number falls outside 1 to 142, then copies both objects and
    // drops the copies, since it is the act of copying that exercises them. Either object may be
    // null. The two integers, status and error code, are left unread.
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object> in,
                                                              int, int, std::shared_ptr<ns::Object> out) override
    {
        // 1 and 142 themselves pass; 0, a negative number or 143 aborts, which the fuzzer records
        // as a crash of the current input.
        if (event < 1 || event > 142) std::abort();
        if (in) (void)in->copy();
        if (out) (void)out->copy();
    }
};

// An organisation the download merges into: what is listed again is updated in place, the rest
// is marked removed.
inline constexpr std::string_view kKnownOrganisation =
    "<o><ds><d i='d1' n='Sales' p='-1'/><d i='d2' n='East' p='d1'/></ds><ts><t i='t1' n='Lead'/></ts>"
    "<us><u i='bob' n='Bob' d='d1' t='t1'/><u i='carl' n='Carl' d='d2'/></us></o>";

// zlib, then base64: how the server packs organisation data.
inline std::string packed(std::string_view text)
{
    // compressBound gives the largest size zlib can need for this input, so the output buffer
    // cannot turn out too small. The variable has two roles: compress2 reads it as the capacity of
    // the buffer and overwrites it with the number of bytes produced.
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(length);
    // Level 1 is zlib's fastest, which suits a call made for every input. On failure the result is
    // an empty string, so expand() puts nothing in place of the text between the carets.
    if (compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  1) != Z_OK)
        return {};
    // Cuts the buffer from its worst-case capacity to the bytes really written; otherwise the zero
    // bytes left at the end would be encoded as well.
    out.resize(length);
    return KArith::base64Encoding(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

// Builds a new company on every call by loading the packed organisation into it, so changes that
// one input's answers merge into it do not carry over to the next input.
inline std::shared_ptr<CEIMLocCompany> knownCompany()
{
    auto company = std::make_shared<CEIMLocCompany>();
    OrgCompanyHeader header;
    // The same id as the current company that LoggedInEngine sets, so the organisation belongs to
    // the account's own company.
    header.id = "c1";
    header.ver = "1";
    (void)IqResultOrg_GetAllOrgInfo::LoadPayload(company, header, packed(kKnownOrganisation), false);
    return company;
}

using Request = std::function<int(CEIMProcess&)>;

// The requests of the engine whose answers come back by id (or, for the two messages, by echo).
inline const std::vector<Request>& requests()
{
    // Built once, on the first call, and shared by every engine: the entries take the CEIMProcess
    // as an argument and hold none themselves. The position in the list is the NN of $NN, ~NN and
    // !NN, so a new request belongs at the end; one inserted in the middle would shift the numbers
    // after it and make existing seeds name other requests.
    static const std::vector<Request> list = [] {
        std::vector<Request> r;
        r.push_back([](CEIMProcess& p) { return p.GetvCarduserPhoto("bob@c1", true); });               // 00
        r.push_back([](CEIMProcess& p) { return p.un_GetvCarduserPhoto("dan@p2", true); });            // 01
        r.push_back([](CEIMProcess& p) { return p.updateUserVCardPhototypephotoPath("aGk=", "png", "a.png"); });
        r.push_back([](CEIMProcess& p) { return p.deleteUserVCardPhoto(); });                          // 03
        r.push_back([](CEIMProcess& p) { return p.SendMobileVer(std::make_shared<EIM_ClinteVersionInfo>()); });
        r.push_back([](CEIMProcess& p) { return p.GetCfgInfo(); });                                    // 05
        r.push_back([](CEIMProcess& p) { return p.GetUserPerm(); });                                   // 06
        r.push_back([](CEIMProcess& p) { return p.GetCorpInfo(""); });                                 // 07
        r.push_back([](CEIMProcess& p) { return p.GetToken(std::make_shared<EIM_RequestToken>()); });  // 08
        r.push_back([](CEIMProcess& p) { return p.Org_GetVersion("t"); });                             // 09
        // Number 10. knownCompany() runs when the request is made, not when the list is built, so
        // each engine asks with a company of its own.
        r.push_back([](CEIMProcess& p) { return p.Org_GetAllOrgInfogetUserPresence(knownCompany(), true); });
        r.push_back([](CEIMProcess& p) { return p.Org_GetDept(); });                                   // 11
        // Here and in the entries below, the argument record is created inside the lambda, so each
        // call hands the engine a new one and nothing is shared between inputs through this static
        // list.
        r.push_back([](CEIMProcess& p) {
            auto request = std::make_shared<EIM_Org_RequestUser>();
            request->setDeptID("d1");
            request->setUserID("bob");
            return p.Org_GetUser(request);
        });  // 12
        r.push_back([](CEIMProcess& p) { return p.Sync_QueryUpdate("a"); });  // 13
        r.push_back([](CEIMProcess& p) {
            auto msg = std::make_shared<EIM_BRT_MsgSendAll>();
            msg->setSubject("s");
            msg->setBody("b");
            return p.BRT_SendAll(msg);
        });  // 14
        r.push_back([](CEIMProcess& p) {
            auto msg = std::make_shared<EIM_BRT_MsgSendPart>();
            msg->setSubject("s");
            msg->setBody("b");
            return p.BRT_SendPart(msg);
        });  // 15
        r.push_back([](CEIMProcess& p) {
            auto msg = std::make_shared<EIM_BRT_MsgRevert>();
            msg->setMid("M1");
            msg->setToJID("bob@c1");
            msg->setBody("b");
            return p.BRT_Revert(msg);
        });  // 16
        r.push_back([](CEIMProcess& p) { return p.Msg_GetTypeCount(); });               // 17
        r.push_back([](CEIMProcess& p) { return p.Msg_GetMsgByNumNum(1, 5); });         // 18
        r.push_back([](CEIMProcess& p) { return p.Msg_GetMsgByIdsMsgIds(1, "a,b"); });  // 19
        r.push_back([](CEIMProcess& p) { return p.Offline_GetNum(); });                 // 20
        r.push_back([](CEIMProcess& p) { return p.Offline_GetHead(); });                // 21
        r.push_back([](CEIMProcess& p) { return p.Offline_GetMsg("m1"); });             // 22
        r.push_back([](CEIMProcess& p) { return p.Offline_GetAllMsg(); });              // 23
        r.push_back([](CEIMProcess& p) { return p.Offline_DelMsg("m1,m2"); });          // 24
        r.push_back([](CEIMProcess& p) { return p.Offline_DelAllMsg(); });              // 25
        r.push_back([](CEIMProcess& p) {
            auto send = std::make_shared<EIM_FT_SendFile>();
            send->settaskID("t1");
            send->fileInfo()->setpathName("/tmp/a.txt");
            send->fileInfo()->setsize(10);
            return p.FT_FS_RequestSend(send);
        });  // 26
        r.push_back([](CEIMProcess& p) {
            auto arg = std::make_shared<EIM_ReSendFileArg>();
            arg->setsid("s1");
            arg->settaskid("t1");
            return p.FT_FS_RestartSend(arg);
        });  // 27
        r.push_back([](CEIMProcess& p) { return p.FT_FR_PollFileBySids("s1,s2"); });            // 28
        r.push_back([](CEIMProcess& p) { return p.FT_FR_RequestRecvFiletaskID("s1", "t1"); });  // 29
        r.push_back([](CEIMProcess& p) { return p.fetchGroupList(); });                         // 30
        r.push_back([](CEIMProcess& p) { return p.fetchGroupWithGroupIDaction("g1", nullptr); });
        r.push_back([](CEIMProcess& p) { return p.fetchGroupOfflineMsg(); });  // 32
        r.push_back([](CEIMProcess& p) { return p.fetchGroupAuthCode(); });    // 33
        r.push_back([](CEIMProcess& p) { return p.createGroupWithNametitlememberJIDs("n", "t", "bob@c1"); });
        r.push_back([](CEIMProcess& p) { return p.groupPushStatusWithGIDs("g1,g2"); });  // 35
        // The argument is a list with a single dictionary in it, which pairs a group id with the
        // status wanted for it.
        r.push_back([](CEIMProcess& p) {
            ns::Dictionary entry;
            entry.set("gid", ns::Value("g1"));
            entry.set("status", ns::Value(1));
            return p.setGroupPushStatus({ns::Value(std::move(entry))});
        });  // 36
        r.push_back([](CEIMProcess& p) { return p.Udef_GetVersion(); });                                    // 37
        r.push_back([](CEIMProcess& p) { return p.Udef_GetGroupList(); });                                  // 38
        r.push_back([](CEIMProcess& p) { return p.Udef_GetGroupUser(std::string()); });                     // 39
        r.push_back([](CEIMProcess& p) { return p.Udef_CreateUdefGroup("n"); });                            // 40
        r.push_back([](CEIMProcess& p) { return p.Udef_EditUdefGruopNamenewGroupName("g1", "n"); });        // 41
        r.push_back([](CEIMProcess& p) { return p.Udef_DeleteUdefGroup("g1"); });                           // 42
        r.push_back([](CEIMProcess& p) { return p.Udef_MoveUdefGroupfromRanktoRank("g1", 1, 2); });         // 43
        r.push_back([](CEIMProcess& p) {
            auto user = std::make_shared<Udef_UserArg>();
            user->setgroupID("g1");
            user->setuserID("bob");
            user->setuserName("Bob");
            return p.Udef_AddUsersuserList("g1", {user});
        });  // 44
        r.push_back([](CEIMProcess& p) {
            auto user = std::make_shared<Udef_UserArg>();
            user->setgroupID("g1");
            user->setuserID("bob");
            return p.Udef_DeleteUsersuserIDList("g1", {user});
        });  // 45
        r.push_back([](CEIMProcess& p) { return p.Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank("bob", "g1", "g2", 1, 2); });
        r.push_back([](CEIMProcess& p) { return p.un_GetVersion(""); });                                  // 47
        r.push_back([](CEIMProcess& p) { return p.un_GetList(); });                                       // 48
        r.push_back([](CEIMProcess& p) { return p.un_GetOrgBuddy("p2"); });                               // 49
        r.push_back([](CEIMProcess& p) { return p.un_GetBuddyCorpInfo("p2"); });                          // 50
        r.push_back([](CEIMProcess& p) { return p.GetContactPresencerequestTotalPresence("bob@c1", true); });
        r.push_back([](CEIMProcess& p) { return p.GetUnCorpContactPresence("p2"); });  // 52
        r.push_back([](CEIMProcess& p) { return p.PS_GetContactsPushStatus("c1"); });  // 53
        r.push_back([](CEIMProcess& p) { return p.fetchSignature(); });                // 54
        r.push_back([](CEIMProcess& p) { return p.fetchUnCorpSignature("p2"); });      // 55
        r.push_back([](CEIMProcess& p) { return p.MUC_QueryRoom("room@cf.c1"); });     // 56
        r.push_back([](CEIMProcess& p) { return p.MUC_QueryRoomList(); });             // 57
        r.push_back([](CEIMProcess& p) { return p.MUC_CreateRoom("new@cf.c1"); });     // 58
        r.push_back([](CEIMProcess& p) { return p.MUC_DestroyRoomReason("old@cf.c1", ""); });  // 59
        r.push_back([](CEIMProcess& p) {
            auto room = std::make_shared<EIM_MUC_IJoinRoom>();
            room->setRoomID("room@cf.c1");
            return p.MUC_IJoinRoom(room);
        });  // 60
        // Quitting takes the same record type as joining, and names the same room as request 60.
        r.push_back([](CEIMProcess& p) {
            auto room = std::make_shared<EIM_MUC_IJoinRoom>();
            room->setRoomID("room@cf.c1");
            return p.MUC_IQuitRoom(room);
        });  // 61
        r.push_back([](CEIMProcess& p) {
            return p.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("room@cf.c1", "bob@c1", "pip", 10);
        });  // 62
        r.push_back([](CEIMProcess& p) {
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setFromJID("bob@c1");
            msg->setMsg("hi");
            // This call signals success by a positive number, while askAll() takes anything from 0
            // up as success. The mapping turns 0 into -1, so that a result of 0 counts as refused,
            // and any positive result into 0.
            return p.SUC_SendMsglocation(msg, nullptr) > 0 ? 0 : -1;
        });  // 63
        r.push_back([](CEIMProcess& p) {
            auto msg = std::make_shared<CEIMMUCMsg>();
            msg->setRoomID("room@cf.c1");
            msg->setMsg("hi");
            return p.MUC_SendMsglocation(msg, nullptr);
        });  // 64
        // The activations exist over TCP only: asked with the TCP connect type for the moment.
        const auto overTcp = [](const std::function<int()>& ask) {
            // The connect type is process-wide, so it must go back to HTTPS, the type the
            // constructor sets, before the next request is made. The result is kept in a variable
            // because the switch back comes between the call and the return.
            CGlbParam::instance().setConnectType(kConnectTypeTcp);
            const int result = ask();
            CGlbParam::instance().setConnectType(kConnectTypeHttps);
            return result;
        };
        // overTcp is captured by value because the stored lambda outlives the initializer it is
        // declared in. The inner lambda may capture by reference, as it runs before this call
        // returns.
        r.push_back([overTcp](CEIMProcess& p) {
            return overTcp([&] { return p.FT_FS_RequestSendActiveFilesidhostID("t1", "s1", "h1"); });
        });  // 65
        r.push_back([overTcp](CEIMProcess& p) {
            return overTcp([&] { return p.FT_FR_RequestActiveFilesidhostIDoffsetlength("t1", "s1", "h1", 0, 100); });
        });  // 66
        return r;
    }();
    return list;
}

// The value of attribute `name` in the first tag of `stanza` (anywhere in it when `anywhere`),
// "" when it has none.
inline std::string firstTagAttribute(const std::string& stanza, std::string_view name, bool anywhere = false)
{
    // Without a '>' in the stanza, find gives npos and substr then keeps the whole text, so an
    // unfinished tag is searched too.
    const std::string head = anywhere ? stanza : stanza.substr(0, stanza.find('>'));
    // Both quote styles are tried, single quotes first. A value whose closing quote is missing is
    // passed over, and the search goes on with the other style.
    for (const char quote : {'\'', '"'}) {
        // The leading space makes the name match as a whole: " id='" is not found inside " sid='".
        // For <iq id='a1' to='es'> and the name id, the value starts right after this key and runs
        // to the next single quote, which gives a1.
        const std::string key = " " + std::string(name) + "=" + quote;
        const std::size_t at = head.find(key);
        if (at == std::string::npos) continue;
        const std::size_t from = at + key.size();
        const std::size_t to = head.find(quote, from);
        if (to != std::string::npos) return head.substr(from, to - from);
    }
    return {};
}

// The request as it went out: what its answer must name.
struct Sent {
    // Each of the three is empty when the request was refused or its stanza lacks the attribute;
    // expand() then replaces the token with nothing.
    std::string id;
    std::string to;
    std::string resp;
};

// Sets up the process-wide engine state in its constructor and tears it down in its destructor, so
// one instance may live at a time. A harness constructs it, calls askAll() or askLoginSteps() to
// fill sent_, passes the input through expand() and hands the result to receive(). Expanding
// before asking leaves the $, ~ and ! tokens as they are, because sent_ is still empty.
class LoggedInEngine {
public:
    LoggedInEngine()
    {
        fuzzsupport::silenceLogOnce();
        CGlbParam& glb = CGlbParam::instance();
        // Comes before all the setters, as it clears what an earlier input left in the singleton
        // and would wipe their values if it came later.
        glb.resetForTesting();
        glb.setConnectType(kConnectTypeHttps);
        glb.setServerName("es");
        glb.setCurCompanyID("c1");
        glb.setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
        process_.setClientResource(1);
        auto login = std::make_shared<CEIMLoginInfo>();
        login->setLoginName("alice");
        login->setAccount("alice");
        login->setJID("alice@c1");
        login->setUID("alice");
        login->setResource("pip");
        login->setName("Alice");
        // Kept here as well as in the global parameters, because receive() passes the raw pointer
        // to the parser state and login() hands it out; this reference keeps the object alive for
        // both.
        login_ = login;
        glb.setLoginInfo(login);
        glb.setEventProcess(std::make_shared<CEventProcess>());
        glb.setSendQueue(std::make_shared<CQueue>());
        glb.setNetProcess(std::make_shared<CNetDataProcess>());
        glb.setEIMNetDataDelegate(reports_);
        CMUCRoomList::instance().clear();
        IqProcess::Open();
        // Set last, so that the engine does not count as logged in until its login info, queues,
        // router and delegate are in place.
        glb.setEIMStatus(kEIMStatusLoggedIn);
    }

    ~LoggedInEngine()
    {
        CGlbParam& glb = CGlbParam::instance();
        // Due events are handled first, while the login, the queues and the delegate still exist,
        // so that their outcomes are part of this input's run.
        if (auto events = glb.EventProcess()) (void)events->ProcessDueEvents();
        glb.setEIMStatus(kEIMStatusClosed);
        IqProcess::Close();
        dispatch::drainMain();  // what the handlers left for the main queue (it finds no transport)
        CMUCRoomList::instance().clear();
        // Last, since the steps above still work on the engine's global state.
        glb.resetForTesting();
    }

    // A copy would share the same global state, and the destructor of either one would reset it
    // under the other.
    LoggedInEngine(const LoggedInEngine&) = delete;
    LoggedInEngine& operator=(const LoggedInEngine&) = delete;

    // Makes every request, in order, and records how each went out (nothing for one refused).
    void askAll()
    {
        // One entry per request from the start, so that a refused request keeps its empty place
        // and the numbers of those after it do not move.
        sent_.assign(requests().size(), Sent{});
        auto queue = CGlbParam::instance().SendQueue();
        if (!queue) return;
        // SIZE_MAX marks a request that queued nothing.
        std::vector<std::size_t> positions(requests().size(), SIZE_MAX);
        for (std::size_t i = 0; i < requests().size(); ++i) {
            // The count before the call is the index its first stanza gets: with three waiting,
            // the new one lands at index 3. This holds because the queue is not started and
            // nothing is taken from it meanwhile. A request that queues several stanzas is
            // represented by the first of them.
            const std::size_t before = queue->count();
            if (requests()[i](process_) >= 0 && queue->count() > before) positions[i] = before;
        }
        // Read once, after all requests, rather than after each; the positions noted above index
        // into this list.
        const auto waiting = queue->queued();
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Also skips the refused requests, as SIZE_MAX is not below any queue size.
            if (positions[i] >= waiting.size()) continue;
            const std::string& stanza = waiting[positions[i]]._Buffer;
            // id and to must stand in the opening tag, so that those of nested elements are not
            // mistaken for the stanza's own; resp is looked for in the whole stanza.
            sent_[i] = {firstTagAttribute(stanza, "id"), firstTagAttribute(stanza, "to"),
                        firstTagAttribute(stanza, "resp", true)};
        }
    }

    // Starts a login instead: state logging in, the login part made (its thread not started)
    // and every step of the TCP and the HTTP logins asked, in this order: stream head (00),
    // STARTTLS (01), non-SASL auth get (02) and set (03), resource binding (04), HTTP sign-in (05).
    void askLoginSteps()
    {
        CGlbParam& glb = CGlbParam::instance();
        // Replaces the logged-in status the constructor set, and comes before the steps so that
        // they are asked in the login state.
        glb.setEIMStatus(kEIMStatusLoggingIn);
        auto login = std::make_shared<CEIMLogin>();
        glb.setEIMLogin(login);
        // The numbers start again at 00 and now name login steps, so $04 is the id of the resource
        // binding and no longer that of request 04.
        sent_.clear();
        // Runs one step and appends exactly one entry to sent_, whether or not the step queued a
        // text, which keeps the numbers fixed. When a step queues several texts the last is read,
        // unlike askAll(), which takes the first.
        const auto step = [&](const std::function<void()>& ask) {
            const std::size_t before = login->count();
            ask();
            const auto texts = login->queuedTexts();
            // No growth means the step sent nothing, so it gets an empty entry.
            if (texts.size() <= before) {
                sent_.push_back({});
                return;
            }
            const std::string& stanza = texts.back();
            sent_.push_back({firstTagAttribute(stanza, "id"), firstTagAttribute(stanza, "to"), {}});
        };
        step([&] { (void)login->TcpLogin_OpenStream(); });
        step([&] { (void)login->TcpLogin_RequestTSL(); });
        step([&] { (void)login->StartLogin_NonSASL(); });
        step([&] { (void)login->Login_GetAuthResult("<digest>0</digest>"); });
        step([&] { login->RequestXmppBind(); });
        step([&] { (void)login->StartHttpLogin(0); });
    }

    // `input` with its request names and packed texts replaced (see the top of this file).
    std::string expand(std::string_view input) const
    {
        // Copies the input in a single pass, replacing tokens as they come up. Inserted text is
        // not scanned again, so an id that happens to contain '$' or '^' stays as it is. Anything
        // that is not a complete token is copied literally, which keeps every input usable,
        // however the fuzzer mangles it.
        std::string out;
        out.reserve(input.size() + 64);
        for (std::size_t i = 0; i < input.size(); ++i) {
            const char c = input[i];
            // i + 2 must be a valid index, as two digits have to follow: "$07" at the very end is
            // still read (with i = 0 and size 3, 2 < 3), while "$0" is copied as plain text.
            if ((c == '$' || c == '~' || c == '!') && i + 2 < input.size() && isDigit(input[i + 1]) &&
                isDigit(input[i + 2])) {
                // For "$12" this is 1 * 10 + 2 = 12.
                const std::size_t n = static_cast<std::size_t>((input[i + 1] - '0') * 10 + (input[i + 2] - '0'));
                // A number past the last entry leaves the token as text. After askAll() there are
                // 67 entries, so $66 is replaced and $67 is not; after askLoginSteps() the last
                // one is $05.
                if (n < sent_.size()) {
                    const Sent& s = sent_[n];
                    out += c == '$' ? s.id : c == '~' ? s.to : s.resp;
                    // Skips the two digits; the loop's own increment then steps past the marker.
                    i += 2;
                    continue;
                }
            }
            if (c == '^') {
                const std::size_t close = input.find('^', i + 1);
                // A caret with no partner is copied as an ordinary character.
                if (close != std::string_view::npos) {
                    // The text between the carets is packed as it stands, so a $NN inside it is
                    // not replaced.
                    out += packed(input.substr(i + 1, close - i - 1));
                    // Moves to the closing caret, which the loop's increment then passes, so that
                    // it cannot open another pair.
                    i = close;
                    continue;
                }
            }
            out += c;
        }
        return out;
    }

    // Hands `body` (one HTTPS reply of the server) to the router as the HTTP transport does.
    void receive(std::string_view body)
    {
        // Declared first and therefore destroyed last, after the parse is over and the parser
        // state has been torn down.
        EIMDeferredReports deferred;
        // The local reference keeps the router alive during the parse, as the state below holds it
        // as a raw pointer.
        auto router = CGlbParam::instance().NetProcess();
        // A new state for each reply, so an unfinished element in one body does not run on into
        // the next. The handler is set at depth 1, the outermost element, because an HTTPS reply
        // carries its stanzas without an enclosing stream element.
        tagXmlState state;
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
            &state, 1, CXmlNodeOperat::kXmlCallbackClose, router.get(), login_.get());
        {
            // The inner scope destroys the parser before the state it points to is destroyed
            // below. The result of the parse is ignored, since malformed input is expected here
            // and elements closed before an error have already reached the router.
            CXmlParser parser;
            parser.SetXmlProState(&state);
            (void)parser.ParseData(body);
        }
        CXmlNodeOperat::XmlDestroyState(&state);
    }

    // Indexed by the NN of the tokens; empty until askAll() or askLoginSteps() has run, and
    // refilled by each of them.
    const std::vector<Sent>& sent() const { return sent_; }
    // The engine keeps ownership, so the pointer must not be used after it is gone.
    CEIMLoginInfo* login() const { return login_.get(); }
    CEIMProcess& process() { return process_; }

private:
    // Compares characters directly, so it does not depend on the locale and is well defined for
    // bytes above 127, which std::isdigit is not when char is signed.
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    CEIMProcess process_;
    // Made by its initializer, before the constructor body runs and installs it as the delegate.
    std::shared_ptr<CopyingReports> reports_ = std::make_shared<CopyingReports>();
    std::shared_ptr<CEIMLoginInfo> login_;
    std::vector<Sent> sent_;
};

}  // namespace fuzzengine
