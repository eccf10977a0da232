/*
 * Generates both halves of a relay by macro: an interface or the facade hands one of the expanders
 * below to a table, and each row becomes one virtual function or one override. The store raises a
 * callback on its own interface, the facade's generated override fetches the application's
 * delegate and calls the paired name, and the answer travels back the same way. The macros use
 * CoreData, KovaltService and KovaltServiceDelegate without declaring them, so the place of
 * expansion must make them known.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// The callbacks through which the account data store reports (CoreDataDelegate) that the
// facade only relays to the application's callback of the same shape (KovaltServiceDelegate):
// declared once here, as a table, and expanded into both interfaces and into the facade's
// forwards, so that a pair can never disagree on its arguments.
//
// KS_RELAYED_CALLBACKS(X): X(Result, storeCallback, serviceCallback, (parameters), (arguments)).
// The store's callback takes the store first (CoreData&), the application's the facade
// (KovaltService&); the parameters that follow are the same.
//
// KS_RELAYED_BARE_CALLBACKS(X): the same for the callbacks that carry neither argument.
//
// Callbacks with logic of their own in the facade (login steps, start-up, account switch,
// version check, service errors, the room query-cache entry) are declared by each interface
// itself. Ids are JIDs, room ids, group ids and message ids; lists are passed as the store
// holds them.

class CEIMBrtMsg;
// The record classes can stay incomplete here because the rows name them only inside shared_ptr,
// which may be declared, copied and passed without the full definition; a receiver that reads a
// record includes its header itself. This one travels with the room in the enter and quit rows,
// contact first, and alone in didUpdateContactOnlineStatus. The plural
// didUpdateContactsOnlineStatus carries no contact, so its receiver cannot tell from the call who
// changed.
class CEIMContact;
// The begin row passes the group alone, while the finish row for its contacts puts an int code
// before it. The other finish row, coreDatafinishDownloadUdefGroupDataudefGroup, carries a
// KSUdefGroup instead, so the two finish callbacks are not interchangeable.
class CEIMGroup;
// Shared, not copied: the row passes a shared_ptr to a non-const list, so the receiver holds the
// same object as the sender and later changes by either side are visible to both. A receiver that
// needs a fixed snapshot has to copy the contents.
class CEIMList;
// The code changes place between the two rows of this type: the download callback passes (code,
// company), the company-info callback (company, code). CEIMunCompany has the same difference. An
// application method written in the wrong order and without the override keyword compiles as a
// separate function, and the empty default body runs in its place.
class CEIMLocCompany;
// Reaches the relayed callbacks only inside KSLoginInfoList, in the start-up row that hands over
// the login history.
class CEIMLoginInfo;
class CEIMMUCMsg;
class CEIMMUCRoom;
class CEIMObject;
// Three rows pass a single entry, and coreDatadidUpdateMessageListmsgListisAllLoaded passes
// several as a KSRecentMsgArray. coreDatamessageStatusChanged is typed as the general ns::Object
// instead, so its receiver must check for null and then find out the concrete type before using
// the entry.
class CEIMRecentMsg;
class CEIMSUCMsg;
// Four receive rows carry this same type, so only the callback's name tells the kinds of system
// message apart. A row that paired the wrong two names would still compile, because the compiler
// compares the arguments and not the meaning.
class CEIMSysMsg;
class CEIMunCompany;
class CEIMvCard;
class KSUdefGroup;
class KSUnCorp;

using KSLoginInfoList = std::vector<std::shared_ptr<CEIMLoginInfo>>;
using KSRoomList = std::vector<std::shared_ptr<CEIMMUCRoom>>;
using KSSUCMsgList = std::vector<std::shared_ptr<CEIMSUCMsg>>;
using KSMUCMsgList = std::vector<std::shared_ptr<CEIMMUCMsg>>;
using KSSysMsgList = std::vector<std::shared_ptr<CEIMSysMsg>>;
using KSRecentMsgArray = std::vector<std::shared_ptr<CEIMRecentMsg>>;
using KSObjectList = std::vector<std::shared_ptr<ns::Object>>;

// Strips the parentheses from a parameter or argument column. The table needs them because the
// preprocessor splits macro arguments at each comma outside parentheses: a list of int code and
// company would otherwise count as two columns. In KS_PARAMS P, P is first replaced by the
// parenthesised list; the rescan then sees a call of KS_PARAMS and yields the bare list. The
// result column has no such protection, so a type with a comma between its template arguments,
// such as a std::map, needs an alias before it can stand there.
#define KS_PARAMS(...) __VA_ARGS__

// clang-format off
#define KS_RELAYED_CALLBACKS(X)                                                                                   \
    /* The questions: answered synchronously; NO or nil when not answered. */                                   \
    X(std::optional<std::string>, coreDatatranslateString, kovaltServicetranslateString,                          \
      (const std::string& key), (key))                                                                            \
    X(bool, coreDataisCurrentSUCView, kovaltServiceisCurrentSUCView, (const std::string& peerJid), (peerJid))     \
    X(bool, coreDataisCurrentMUCView, kovaltServiceisCurrentMUCView, (const std::string& roomId), (roomId))       \
    X(bool, coreDataisCurrentGroupView, kovaltServiceisCurrentGroupView, (const std::string& groupId), (groupId)) \
    X(bool, coreDataisCurrentExtmsgView, kovaltServiceisCurrentExtmsgView,                                        \
      (const std::shared_ptr<CEIMBrtMsg>& brtMsg), (brtMsg))                                                      \
    /* Start-up and directory loads. */                                                                         \
    X(void, coreDatadeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy,                                 \
      kovaltServicedeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy,                                  \
      (const KSLoginInfoList& loginHistory), (loginHistory))                                                      \
    X(void, coreDatabeginLoadUdefGroupData, kovaltServicebeginLoadUdefGroupData,                                  \
      (const std::shared_ptr<CEIMGroup>& group), (group))                                                         \
    X(void, coreDatabeginLoadUnCorpData, kovaltServicebeginLoadUnCorpData,                                        \
      (const std::shared_ptr<CEIMunCompany>& company), (company))                                                 \
    X(void, coreDatafinishDownloadCompanyDatacompany, kovaltServicefinishLoadCompanyDatacompany,                  \
      (int code, const std::shared_ptr<CEIMLocCompany>& company), (code, company))                                \
    X(void, coreDatafinishDownloadUdefGroupDataudefGroup, kovaltServicefinishLoadUdefGroupDataudefGroup,          \
      (int code, const std::shared_ptr<KSUdefGroup>& udefGroup), (code, udefGroup))                               \
    X(void, coreDatafinishDownloadUnCorpDataunCorp, kovaltServicefinishLoadUnCorpDataunCorp,                      \
      (int code, const std::shared_ptr<KSUnCorp>& unCorp), (code, unCorp))                                        \
    X(void, coreDatafinishDownloadUdefGroupContactsgroup, kovaltServicefinishLoadUdefGroupContactsgroup,          \
      (int code, const std::shared_ptr<CEIMGroup>& group), (code, group))                                         \
    X(void, coreDatafinishDownloadUnCorpContactunCompany, kovaltServicefinishLoadUnCorpContactunCompany,          \
      (int code, const std::shared_ptr<CEIMunCompany>& company), (code, company))                                 \
    /* Messages received and sent. */                                                                           \
    X(void, coreDatadidReceiveExgmsg, kovaltServicedidReceiveExgmsg, (const std::shared_ptr<CEIMBrtMsg>& brtMsg), \
      (brtMsg))                                                                                                   \
    X(void, coreDatadidReceiveSUCMsg, kovaltServicedidReceiveSUCMsg, (const std::shared_ptr<CEIMSUCMsg>& msg),    \
      (msg))                                                                                                      \
    X(void, coreDatadidReceiveMUCMsg, kovaltServicedidReceiveMUCMsg, (const std::shared_ptr<CEIMMUCMsg>& msg),    \
      (msg))                                                                                                      \
    /* Rooms. */                                                                                                \
    X(void, coreDataroomCreatedstatus, kovaltServiceroomCreatedstatus,                                            \
      (const std::shared_ptr<CEIMMUCRoom>& room, int status), (room, status))                                     \
    X(void, coreDatacurrentContactInvitedToRoom, kovaltServicecurrentContactInvitedToRoom,                        \
      (const std::shared_ptr<CEIMMUCRoom>& room), (room))                                                         \
    X(void, coreDatacurrentContactJoinRoomstatus, kovaltServicecurrentContactJoinRoomstatus,                      \
      (const std::shared_ptr<CEIMMUCRoom>& room, int status), (room, status))                                     \
    X(void, coreDataotherContactenterRoom, kovaltServiceotherContactenterRoom,                                    \
      (const std::shared_ptr<CEIMContact>& contact, const std::shared_ptr<CEIMMUCRoom>& room), (contact, room))   \
    X(void, coreDataotherContactquitRoom, kovaltServiceotherContactquitRoom,                                      \
      (const std::shared_ptr<CEIMContact>& contact, const std::shared_ptr<CEIMMUCRoom>& room), (contact, room))   \
    X(void, coreDatamucRoomMemberListDidUpdate, kovaltServicedidReceiveMemberListForMucRoom,                      \
      (const std::shared_ptr<CEIMMUCRoom>& room), (room))                                                         \
    X(void, coreDataupdateFailToEnterRoomMembersList, kovaltServiceupdateFailToEnterRoomMembersList,              \
      (const std::shared_ptr<CEIMMUCRoom>& room), (room))                                                         \
    X(void, coreDataroomClosedbyCurrentContactstatus, kovaltServiceroomClosedbyCurrentContactstatus,              \
      (const std::shared_ptr<CEIMMUCRoom>& room, bool byCurrentContact, int status),                              \
      (room, byCurrentContact, status))                                                                           \
    X(void, coreDataupdateMucRoomListmucRoomList, kovaltServiceupdateMucRoomListmucRoomList,                      \
      (int code, const KSRoomList& rooms), (code, rooms))                                                         \
    /* the room query cache: a dictionary of room id to member names */                                         \
    X(void, coreDatadidUpdatemucRoomQueryCache, kovaltServicedidUpdatemucRoomQueryCache,                          \
      (const ns::Value& cache), (cache))                                                                          \
    /* nil when every entry went */                                                                             \
    X(void, coreDatadidRemoveMucRoomQueryCacheWithRoomID, kovaltServicedidRemoveMucRoomQueryCacheWithRoomID,      \
      (const std::optional<std::string>& roomId), (roomId))                                                       \
    /* Cards. */                                                                                                \
    X(void, coreDatafinishLoadVCardcode, kovaltServicefinishLoadVCardcode,                                        \
      (const std::shared_ptr<CEIMvCard>& card, int code), (card, code))                                           \
    X(void, coreDatafinishLoadCompanyInfocode, kovaltServicefinishLoadCompanyInfocode,                            \
      (const std::shared_ptr<CEIMLocCompany>& company, int code), (company, code))                                \
    X(void, coreDatafinishLoadUnCompanyInfocode, kovaltServicefinishLoadUnCompanyInfocode,                        \
      (const std::shared_ptr<CEIMunCompany>& company, int code), (company, code))                                 \
    /* Broadcasts and system messages. */                                                                       \
    X(void, coreDataextMsgsentStatus, kovaltServiceextMsgsentStatus, (std::int64_t recordId, bool sent),          \
      (recordId, sent))                                                                                           \
    X(void, coreDatadidReceiveUnionSystemMsg, kovaltServicedidReceiveUnionSystemMsg,                              \
      (const std::shared_ptr<CEIMSysMsg>& msg), (msg))                                                            \
    X(void, coreDatadidReceiveKovaltSystemMsg, kovaltServicedidReceiveKovaltSystemMsg,                            \
      (const std::shared_ptr<CEIMSysMsg>& msg), (msg))                                                            \
    X(void, coreDatadidReceiveOrgUpdateSystemMsg, kovaltServicedidReceiveOrgUpdateSystemMsg,                      \
      (const std::shared_ptr<CEIMSysMsg>& msg), (msg))                                                            \
    X(void, coreDatadidReceiveMemoSystemMsg, kovaltServicedidReceiveMemoSystemMsg,                                \
      (const std::shared_ptr<CEIMSysMsg>& msg), (msg))                                                            \
    /* Recent conversations. */                                                                                 \
    X(void, coreDatadidSendMessage, kovaltServicedidSendMessage, (const std::shared_ptr<CEIMRecentMsg>& recent),  \
      (recent))                                                                                                   \
    X(void, coreDatadidReceiveNewMessage, kovaltServicedidReceiveNewMessage,                                      \
      (const std::shared_ptr<CEIMRecentMsg>& recent), (recent))                                                   \
    X(void, coreDatareceiveMUCMsgForRecentMsg, kovaltServicereceiveMUCMsgForRecentMsg,                            \
      (const std::shared_ptr<CEIMRecentMsg>& recent), (recent))                                                   \
    /* the changed entry, or nil: redraw everything */                                                          \
    X(void, coreDatamessageStatusChanged, kovaltServicemessageStatusChanged,                                      \
      (const std::shared_ptr<ns::Object>& changed), (changed))                                                    \
    X(void, coreDatadidUpdateRecentMsgList, kovaltServicedidUpdateRecentMsgList,                                  \
      (const std::shared_ptr<CEIMList>& recentList), (recentList))                                                \
    X(void, coreDatadidReceiveWapTokentoken, kovaltServicedidReceiveWapTokentoken,                                \
      (int code, const std::optional<std::string>& token), (code, token))                                         \
    /* History pages: allLoaded when the page was short. */                                                     \
    X(void, coreDatadidLoadSUCMsgListisAllLoaded, kovaltServicedidLoadSUCMsgListisAllLoaded,                      \
      (const KSSUCMsgList& msgs, bool allLoaded), (msgs, allLoaded))                                              \
    X(void, coreDatadidLoadMUCMsgListisAllLoaded, kovaltServicedidLoadMUCMsgListisAllLoaded,                      \
      (const KSMUCMsgList& msgs, bool allLoaded), (msgs, allLoaded))                                              \
    X(void, coreDatadidLoadSYSMsgListisAllLoaded, kovaltServicedidLoadSYSMsgListisAllLoaded,                      \
      (const KSSysMsgList& msgs, bool allLoaded), (msgs, allLoaded))                                              \
    X(void, coreDatadidUpdateMessageListmsgListisAllLoaded, kovaltServicedidUpdateMessageListmsgListisAllLoaded,  \
      (int listKind, const KSRecentMsgArray& rows, bool allLoaded), (listKind, rows, allLoaded))                  \
    /* Version, work log, own photo, mail. */                                                                   \
    X(void, coreDatacodeappVersionChangedversionalertUser, kovaltServicecodeappVersionChangedversionalertUser,    \
      (int code, bool changed, const std::optional<std::string>& version, bool alertUser),                        \
      (code, changed, version, alertUser))                                                                        \
    X(void, coreDatafinishUpdateWorklogListcode, kovaltServicefinishUpdateWorklogListcode,                        \
      (const KSObjectList& worklogs, int code), (worklogs, code))                                                 \
    X(void, coreDatafinishCreateWorklogcode, kovaltServicefinishCreateWorklogcode,                                \
      (const std::optional<std::string>& worklog, int code), (worklog, code))                                     \
    X(void, coreDatafinishEditWorklogcode, kovaltServicefinishEditWorklogcode,                                    \
      (const std::optional<std::string>& worklog, int code), (worklog, code))                                     \
    X(void, coreDatafinishUpdateMyPhotophotoPath, kovaltServicefinishUpdateMyPhotophotoPath,                      \
      (bool success, const std::optional<std::string>& photoPath), (success, photoPath))                           \
    X(void, coreDatafinishDeleteMyPhotophotoPath, kovaltServicefinishDeleteMyPhotophotoPath,                      \
      (bool success, const std::optional<std::string>& photoPath), (success, photoPath))                           \
    X(void, coreDataupdateUnreadMailCount, kovaltServiceupdateUnreadMailCount, (int count), (count))

// Rows keep the five columns of the other table, though both callback names are spelled the same
// here, so expanders for either table have one shape. Five of the seven rows have an empty
// parameter list and could not use the other expanders: the comma after the leading CoreData or
// KovaltService parameter would have nothing behind it. The last column must repeat the parameter
// names in their order. Each line but the last needs its trailing backslash, and notes between
// rows must be block comments, since a line comment would swallow the rows joined after it.
#define KS_RELAYED_BARE_CALLBACKS(X)                                                                              \
    X(void, didUpdateContactsOnlineStatus, didUpdateContactsOnlineStatus, (), ())                                 \
    X(void, didUpdateContactOnlineStatus, didUpdateContactOnlineStatus,                                           \
      (const std::shared_ptr<CEIMContact>& contact), (contact))                                                   \
    X(void, didUpdateUdefGroupList, didUpdateUdefGroupList, (), ())                                               \
    X(void, didReceiveOrgVersionChangeMessage, didReceiveOrgVersionChangeMessage, (), ())                         \
    X(void, didReceiveUdefVersionChangeMessage, didReceiveUdefVersionChangeMessage, (), ())                       \
    X(void, didReceiveUnCorpVersionChangeMessage, didReceiveUnCorpVersionChangeMessage, (), ())                   \
    X(void, didReceiveOrgChangeMessageobject, didReceiveOrgChangeMessageobject,                                   \
      (int changeKind, const std::shared_ptr<CEIMObject>& object), (changeKind, object))
// clang-format on

// Declares one side of a relayed pair as a virtual callback whose default body answers the
// value-initialised result (NO, nil, nothing).
#define KS_DECLARE_STORE_CALLBACK(R, S, V, P, A) \
    virtual R S(CoreData& coreData, KS_PARAMS P) { (void)coreData; return R(); }
// The row of kovaltServiceisCurrentSUCView becomes a virtual bool function taking the facade and
// peerJid, whose body returns bool(), which is false. The same return serves the other result
// types: a value-initialised std::optional is empty, and returning void() is legal in a void
// function, so void rows need no macro of their own. S and A are accepted only to fit the table.
// The leading parameter is named service, so no row may use that name for its own. The remaining
// parameters stay unused in the body, and the delegate header silences that warning around the
// expansion.
#define KS_DECLARE_SERVICE_CALLBACK(R, S, V, P, A) \
    virtual R V(KovaltService& service, KS_PARAMS P) { (void)service; return R(); }
// P is pasted with its parentheses still on, straight after the name, so an empty column gives
// didUpdateUdefGroupList() and the last row gives a function of changeKind and object. KS_PARAMS
// is not needed because nothing stands before the list. No store is passed, so an object that
// serves several stores cannot tell from these calls which one reported.
#define KS_DECLARE_BARE_STORE_CALLBACK(R, S, V, P, A) virtual R S P { return R(); }
// Takes its name from V where the store side takes S. The two agree in each bare row, so a class
// deriving from both interfaces would override both functions with a single method. The body is a
// default and not pure virtual, so an application class that misspells a callback still compiles
// and is simply not called; marking its methods override makes the compiler catch that.
#define KS_DECLARE_BARE_SERVICE_CALLBACK(R, S, V, P, A) virtual R V P { return R(); }

// The facade's forwards: each store callback calls the application's callback of the pair with
// the same arguments, the facade first. `DELEGATE` is an expression giving a pointer to the
// KovaltServiceDelegate (null: nothing is called and the default answer is returned).
#define KS_DEFINE_RELAY(DELEGATE, R, S, V, P, A)                        \
    R S(CoreData& coreData, KS_PARAMS P) override                        \
    {                                                                    \
        (void)coreData;                                                  \
        if (KovaltServiceDelegate* relayTarget = (DELEGATE)) {           \
            return relayTarget->V(*this, KS_PARAMS A);                   \
        }                                                                \
        return R();                                                      \
    }
// Takes one argument more than a table row supplies, so the expanding class wraps it in a
// five-argument macro that fills in DELEGATE. That expression is evaluated once in each call, so a
// delegate set or cleared between two callbacks counts from the next one. The result is a raw
// pointer, and the delegate must stay alive until its method returns. An empty A leaves a call
// without arguments. A row parameter must not be called relayTarget, as the local pointer would
// hide it and be passed instead. The override keyword ties S and P to the store's declaration.
#define KS_DEFINE_BARE_RELAY(DELEGATE, R, S, V, P, A)                   \
    R S P override                                                       \
    {                                                                    \
        if (KovaltServiceDelegate* relayTarget = (DELEGATE)) {           \
            return relayTarget->V(KS_PARAMS A);                          \
        }                                                                \
        return R();                                                      \
    }
