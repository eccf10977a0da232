#include "KovaltService/serviceimpl/Module/IM/IM.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

// How a failure is contained. Every handler reads its notification's records by dynamic cast
// and returns at once when one is missing or of another kind, so an event the engine reports
// without its record changes nothing. The server's ids are read by separator positions with
// bounds checked; a short or odd id gives "none" values, never an exception. No operation here
// reports an error to its caller: the store and the database report their own failures.

namespace {

// Business type of a stored location.
constexpr int kImLocationSingleChat = 1;
constexpr int kImLocationRoom = 2;
// Kind of a recent-conversation row: a room.
constexpr std::int32_t kRecentRoom = 2;
// Room member states used here besides those the model names.
constexpr std::int32_t kMemberNotCome = 101;
constexpr std::int32_t kMemberAdded = 0;
// Why a room is joined.
constexpr unsigned kJoinCreated = 1;
constexpr unsigned kJoinAdded = 2;
constexpr unsigned kJoinMessage = 3;
constexpr unsigned kImJoinClosedRoom = 5;
// History asked for by an automatic join.
constexpr std::uint32_t kJoinUnreadLimit = 20;
// Failed room-list queries retried before the failure is reported.
constexpr std::uint32_t kRoomListRetries = 6;
// Delays of a created room's checks, in seconds.
constexpr double kCreateRefusedDelay = 0.5;
constexpr double kMembersWaitDelay = 10.0;

struct EventOf {
    std::shared_ptr<NetCenterData> data;
    explicit operator bool() const { return data != nullptr; }
};

EventOf eventOf(const ns::Notification& n) { return {std::dynamic_pointer_cast<NetCenterData>(n.object)}; }

bool imSucceeded(const NetCenterData& data) { return data.out_status() == 0 && data.out_errorcode() == 0; }

std::int32_t locationTypeOf(const std::shared_ptr<CEIMUserLocation>& location)
{
    return location ? location->locationType() : kNoLocation;
}

// Whether the server's answer decides the status of a sent single-chat message.
bool answerDecidesStatus(std::int32_t face)
{
    return face == kFaceText || face == kFaceEmoticon || face == kFaceLocation;
}

std::optional<std::string> imNonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string myJID(CoreData& core)
{
    const auto me = core.curContact();
    return me ? me->JID() : std::string();
}

CMobileDB& imUserDB(const std::shared_ptr<Database>& front) { return front->database(); }

int execute(const std::shared_ptr<NetCommand>& command) { return NetCenter::sharedNetCenter()->excuteCmd(command); }

// Visits every member of the room's list.
template <class Fn>
void forEachMember(const CEIMMUCRoom& room, Fn&& fn)
{
    const auto& list = room.MembersList();
    const auto array = list ? list->ElementList_Array() : nullptr;
    if (!array) return;
    for (const auto& element : *array)
        if (auto member = std::dynamic_pointer_cast<CEIMMUCContact>(element)) fn(*member);
}

icu::RegexPattern* tokenPattern(const char* kind)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    const std::string pattern = std::string("(/") + kind + ":)[a-zA-Z0-9\\-_]{0,}(/)";
    icu::RegexPattern* compiled = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), error, status);
    if (U_FAILURE(status)) {
        delete compiled;
        return nullptr;
    }
    return compiled;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The module object

IM::IM(Token) {}

IM::~IM() { removeObservers(); }

std::shared_ptr<IM> IM::sharedIM()
{
    // Never destroyed: handlers may still run on worker threads while the process exits.
    static const auto* instance = new std::shared_ptr<IM>(std::make_shared<IM>(Token{}));
    return *instance;
}

void IM::initObservers()
{
    removeObservers();
    auto center = NetCenter::sharedNetCenter();
    using Handler = void (IM::*)(const ns::Notification&);
    struct Row {
        const char* name;
        Handler handler;
    };
    static constexpr Row kRows[] = {
        {kNCSUCReceiveMsgNotification, &IM::processSUCMsg},
        {kNCMUCRecvMsgNotification, &IM::processMUCMsg},
        {kNCSUCSendMsgResponseNotification, &IM::processSUCMsgResponse},
        {kNCMUCSendMsgResponseNotification, &IM::processMUCMsgResponse},
        {kNCMUCCreateTempRoomNotification, &IM::processICreateRoom},
        {kNCMUCIDestroyRoomNotification, &IM::processIDestroyRoom},
        {kNCMUCIJoinRoomNotification, &IM::processIJoinRoom},
        {kNCMUCIQuitRoomNotification, &IM::processIQuitRoom},
        {kNCMUCOtherUserJoinNotification, &IM::processOtherUserJoin},
        {kNCMUCOtherUserQuitNotification, &IM::processOtherUserQuit},
        {kNCMUCMeAddNotification, &IM::processMeAdd},
        {kNCMUCRoomDestroyedNotification, &IM::processRoomDestroyed},
        {kNCMUCQueryRoomNotification, &IM::processRoomQuery},
        {kNCMUCQueryRoomListNotification, &IM::processQueryRoomList},
        {kNCMUCRoomMemberListNotification, &IM::processRoomMemberList},
    };
    for (const Row& row : kRows) {
        const Handler handler = row.handler;
        center->addObserverselectornameobject(this, [this, handler](const ns::Notification& n) { (this->*handler)(n); },
                                              row.name);
    }
}

void IM::removeObservers() { NetCenter::sharedNetCenter()->removeObserver(this); }

void IM::reset()
{
    queryMucRoomListCounter_.store(0);
    ns::synchronized(*this, [&] { unansweredRoomMsgs_.clear(); });
}

std::shared_ptr<CEIMList> IM::myRoomList() const
{
    std::lock_guard lock(myRoomListMutex_);
    return myRoomList_;
}

void IM::setMyRoomList(std::shared_ptr<CEIMList> list)
{
    std::lock_guard lock(myRoomListMutex_);
    myRoomList_ = std::move(list);
}

bool IM::isWhitespaceAndNewlines(std::string_view text) { return NSStringAdditions::isWhitespaceAndNewlines(text); }

std::string IM::removeAttachmentTokens(const std::string& text)
{
    // Compiled once; a compiled pattern is shared by every thread, each with its own matcher.
    static const std::unique_ptr<icu::RegexPattern> kPatterns[] = {
        std::unique_ptr<icu::RegexPattern>(tokenPattern("im")),
        std::unique_ptr<icu::RegexPattern>(tokenPattern("au")),
        std::unique_ptr<icu::RegexPattern>(tokenPattern("fu")),
    };
    icu::UnicodeString result = icu::UnicodeString::fromUTF8(text);
    for (const auto& pattern : kPatterns) {
        if (!pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(result, status));
        if (U_FAILURE(status)) continue;
        icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
        if (U_SUCCESS(status)) result = replaced;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

double IM::recordTimeOfMsgID(std::string_view msgId)
{
    const std::size_t underscore = msgId.find('_');
    if (underscore == std::string_view::npos) return 0;
    const std::string_view prefix = msgId.substr(0, underscore);
    double value = 0;
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

std::string IM::adminJIDOfRoomID(std::string_view roomId)
{
    const std::size_t underscore = roomId.rfind('_');
    const std::size_t at = roomId.find('@');
    const std::size_t dot = roomId.find('.');
    if (underscore == std::string_view::npos || at == std::string_view::npos || dot == std::string_view::npos ||
        underscore > at)
        return {};
    std::string jid(roomId.substr(underscore + 1, at - underscore - 1));
    jid += '@';
    jid += roomId.substr(dot + 1);
    return jid;
}

// ---------------------------------------------------------------------------------------------
// Single chat

std::int64_t IM::sendSucMsglocation(const std::shared_ptr<CEIMSUCMsg>& msg,
                                    const std::shared_ptr<CEIMUserLocation>& location)
{
    return sendSucMsg(msg, location, true);
}

std::int64_t IM::resendSucMsgForFTTask(const std::shared_ptr<CEIMSUCMsg>& msg) { return sendSucMsg(msg, nullptr, false); }

std::int64_t IM::sendSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location,
                            bool updateRecentMsg)
{
    if (!msg) return 0;
    auto core = CoreData::sharedCoreData();
    auto command = [&] {
        auto cmd = std::make_shared<NetCmd_SendSucMsg>();
        cmd->setsucmsg(msg);
        cmd->setlocation(location);
        return execute(cmd);
    };
    auto saveLocation = [&] {
        if (location) core->saveLocationbusinessTyperecordid(location, kImLocationSingleChat, msg->RecordID());
    };

    if (answerDecidesStatus(msg->Face())) {
        // Stored as sending before the engine can send it, so that the server's answer always
        // finds the row; the answer writes 6 or 5.
        msg->setStatus(kMsgStatusSending);
        core->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusSending, updateRecentMsg);
        saveLocation();
        if (command() < 0) {
            msg->setStatus(kMsgStatusFailed);
            core->sucMsgfromJIDsentStatus(msg, msg->FromJID(), false);
        }
        return msg->RecordID();
    }

    // A voice clip is sent when its upload ends; it counts as accepted here.
    const bool accepted = msg->Face() == kFaceVoice || command() >= 0;
    msg->setStatus(accepted ? kMsgStatusSending : kMsgStatusFailed);
    core->saveSucMsgstatusupdateRecentMsg(msg, accepted ? kMsgStatusSent : kMsgStatusFailed, updateRecentMsg);
    saveLocation();
    return msg->RecordID();
}

void IM::receivedExSUCMsg(const std::shared_ptr<CEIMSUCMsg>& msg)
{
    if (!msg) return;
    auto core = CoreData::sharedCoreData();
    const std::int32_t status = core->isCurrentSUCView(msg->FromJID()) ? kMsgStatusRead : kMsgStatusUnread;
    msg->setStatus(status);
    core->saveSucMsgstatusupdateRecentMsg(msg, status, true);
}

void IM::processSUCMsg(const ns::Notification& notification) { runLocked(notification, &IM::handleSUCMsgLocked); }

void IM::handleSUCMsgLocked(const NetCenterData& data)
{
    const auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(data.out_pParam());
    const auto msg = record ? record->sucmsg() : nullptr;
    if (!msg) return;
    const auto location = record->location();
    const bool noLocation = locationTypeOf(location) == kNoLocation;
    if (noLocation && msg->Msg().empty()) return;
    if (msg->Face() == kFaceEmoticon) msg->setMsg(removeAttachmentTokens(msg->Msg()));
    if (noLocation && isWhitespaceAndNewlines(msg->Msg())) return;

    auto core = CoreData::sharedCoreData();
    auto sender = core->contactnamecreateNewIfNotExist(msg->FromJID(), imNonEmpty(msg->FromName()), false);
    if (!sender) sender = core->createTemporaryContactname(msg->FromJID(), imNonEmpty(msg->FromName()));
    msg->setSenderContact(sender);

    std::int32_t status = kMsgStatusUnread;
    if (msg->Face() != kFaceVoice && msg->Face() != kFaceVideo && core->isCurrentSUCView(msg->FromJID()))
        status = kMsgStatusRead;
    msg->setStatus(status);
    core->saveSucMsgstatusupdateRecentMsg(msg, status, true);
    if (location) core->saveLocationbusinessTyperecordid(location, kImLocationSingleChat, msg->RecordID());
}

void IM::processSUCMsgResponse(const ns::Notification& notification)
{
    const auto event = eventOf(notification);
    if (!event) return;
    const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(event.data->in_pParam());
    if (!msg) return;
    const bool sent = imSucceeded(*event.data);
    if (!sent)
        msg->setStatus(kMsgStatusFailed);
    else if (answerDecidesStatus(msg->Face()))
        msg->setStatus(kMsgStatusSent);
    // Pictures, voice clips and videos keep their status: their transfer owns it.
    CoreData::sharedCoreData()->sucMsgfromJIDsentStatus(msg, msg->FromJID(), sent);
    if (msg->FTTask() && msg->FTTask()->TaskType() == kFTTaskSend)
        FileTransferCenter::sharedFTCenter()->removeErrorUserMessage(msg);
}

// ---------------------------------------------------------------------------------------------
// Room requests

void IM::iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
    const std::string& roomId, const std::string& nick, const std::string& password, std::uint32_t trigger,
    bool isCreator, double recordTime, bool isLocalCreate, bool isMUCRoomEnd)
{
    auto cmd = std::make_shared<NetCmd_IJoinRoom>();
    cmd->setroomID(roomId);
    cmd->setnick(nick);
    cmd->setpassword(password);
    cmd->setisCreateMan(isCreator);
    cmd->setrecordTime(recordTime);
    cmd->setisLocalCreate(isLocalCreate);
    cmd->setisMUCRoomEnd(isMUCRoomEnd);
    cmd->settrigger(trigger);
    cmd->setunreadCountLimit(kJoinUnreadLimit);
    // The answer comes as the join event; a refusal leaves the room as it is.
    (void)execute(cmd);
}

void IM::autoJoin(const std::string& roomId, const std::string& password, std::uint32_t trigger)
{
    auto core = CoreData::sharedCoreData();
    const auto me = core->curContact();
    const auto latest = imUserDB(Database::sharedDatabase()).MU_MUCMsg_QueryLatestDataForRoom(roomId);
    iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
        roomId, me ? me->ObjID() : std::string(), password, trigger, false, recordTimeOfMsgID(latest.value_or("")),
        false, false);
}

void IM::createMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    auto core = CoreData::sharedCoreData();
    auto create = std::make_shared<NetCmd_CreateRoom>();
    create->setroomID(room->RoomID());
    const int result = execute(create);

    setIJoinTrigger(*room, kJoinCreated);
    room->setStatus(kRoomStatusEntering);
    forEachMember(*room, [](CEIMMUCContact& member) { member.setStatus(kRoomMemberInvited); });
    rebuildMembersNameAndJID(*room);
    room->setStartTime(KArith::localCurrentData());

    if (const auto recent = core->saveRoomInfo(room)) {
        if (const auto list = RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList())
            ns::synchronized(*list, [&] { list->insertanObjectaKey(0, recent, recent->MsgRecordID()); });
        (void)imUserDB(Database::sharedDatabase()).MU_RecentMsg_UpdateFlagWithRecordIDflag(recent->RecordID(), 1);
    }

    // The blocks hold the room and the store they report to until they have run.
    if (result != 0) {
        dispatch::after(kCreateRefusedDelay, dispatch::mainQueue(), [core, room] {
            core->updateMucRoomStatusstatusnetStatus(room->RoomID(), kRoomStatusFailed, 1);
        });
    }
    dispatch::after(kMembersWaitDelay, dispatch::mainQueue(), [core, room] {
        bool anyLate = false;
        forEachMember(*room, [&](CEIMMUCContact& member) {
            if (member.Status() != kRoomMemberInvited) return;
            member.setStatus(kMemberNotCome);
            anyLate = true;
        });
        if (!anyLate) return;
        (void)imUserDB(Database::sharedDatabase()).MU_MUCMember_UpdateMemberStatus(room);
        if (auto* delegate = core->delegate()) delegate->coreDataupdateFailToEnterRoomMembersList(*core, room);
    });
}

void IM::closeMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    auto cmd = std::make_shared<NetCmd_CloseRoom>();
    cmd->setroomID(room->RoomID());
    (void)execute(cmd);
    CoreData::sharedCoreData()->updateMucRoomStatusstatusnetStatus(room->RoomID(), kRoomStatusClosed, 0);
}

void IM::quitMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    auto core = CoreData::sharedCoreData();
    const std::string me = myJID(*core);
    auto quit = std::make_shared<EIM_MUC_IJoinRoom>();
    quit->setRoomID(room->RoomID());
    quit->setIsCreateMan(room->AdminJID() == me);
    auto cmd = std::make_shared<NetCmd_QuitRoom>();
    cmd->setquitmsg(quit);
    (void)execute(cmd);
    setContactinRoomStatus(*room, me, kRoomPresenceOut);
    core->updateMucRoomStatusstatusnetStatus(room->RoomID(), kRoomStatusLeft, 0);
}

void IM::addContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts,
                           const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    auto cmd = std::make_shared<NetCmd_InviteUserToRoom>();
    cmd->addUserInfo()->setRoomID(room->RoomID());
    EIM_MUC_AddUserToRoom::Invitees invitees;
    for (const auto& contact : contacts) {
        if (!contact) continue;
        auto invitee = std::make_shared<EIM_MUC_AddUserToRoom_UserInfo>();
        invitee->setJID(contact->JID());
        invitees.push_back(std::move(invitee));
    }
    cmd->addUserInfo()->setUserInfoList(std::move(invitees));
    (void)execute(cmd);
    CoreData::sharedCoreData()->saveInvitedContactstoRoom(contacts, room);
}

std::int64_t IM::sendMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location,
                            bool send)
{
    if (!msg) return 0;
    auto core = CoreData::sharedCoreData();
    const auto room = core->fetchMUCRoomcheckDB(msg->RoomID(), true);
    const bool running = room && room->Status() == kRoomStatusIn;  // else not sent at all
    // Stored before the engine can send it, so that the room's echo, and the history that can
    // bring the message back right after it, always find the row; the answer writes 6 or 5.
    msg->setStatus(running ? kMsgStatusSending : kMsgStatusFailed);
    core->saveMucMsgisHistroy(msg, false);
    if (location) core->saveLocationbusinessTyperecordid(location, kImLocationRoom, msg->RecordID());
    if (!running || !send || msg->Face() == kFaceVoice) return msg->RecordID();  // a clip waits for its upload

    ns::synchronized(*this, [&] { unansweredRoomMsgs_.push_back(msg); });
    auto cmd = std::make_shared<NetCmd_SendMucMsg>();
    cmd->setmucmsg(msg);
    cmd->setlocation(location);
    if (execute(cmd) < 0) {
        ns::synchronized(*this, [&] { std::erase(unansweredRoomMsgs_, msg); });
        msg->setStatus(kMsgStatusFailed);
        core->mucMsgroomIDsentStatus(msg, msg->RoomID(), false);
    }
    return msg->RecordID();
}

std::int64_t IM::sendMucMsglocation(const std::shared_ptr<CEIMMUCMsg>& msg,
                                    const std::shared_ptr<CEIMUserLocation>& location)
{
    return sendMucMsg(msg, location, true);
}

std::int64_t IM::resendMucMsgForFTTask(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    // Only a message that failed before is sent again.
    return msg ? sendMucMsg(msg, nullptr, msg->Status() == kMsgStatusFailed) : 0;
}

// ---------------------------------------------------------------------------------------------
// Room answers and events

void IM::processICreateRoom(const ns::Notification& notification)
{
    const auto event = eventOf(notification);
    if (!event) return;
    const auto request = std::dynamic_pointer_cast<EIM_StringRecord>(event.data->in_pParam());
    if (!request) return;
    const std::string& roomId = request->Text();
    auto core = CoreData::sharedCoreData();
    const int status = event.data->out_status();
    if (status == 1 || status == 2) {
        core->updateMucRoomStatusstatusnetStatus(roomId, kRoomStatusFailed, status);
        return;
    }
    if (status != 0) return;
    const std::string me = myJID(*core);
    const auto room = core->fetchMUCRoomcheckDB(roomId, true);
    if (room) setContactstatus(*room, me, kRoomMemberEntered);
    core->updateMucRoomStatusstatusnetStatus(roomId, kRoomStatusIn, 0);
    if (room) setContactinRoomStatus(*room, me, kRoomPresenceJoining);
    const auto own = core->curContact();
    iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
        roomId, own ? own->ObjID() : std::string(), {}, room ? iJoinTrigger(*room) : 0, true, 0, true, false);
}

void IM::processIJoinRoom(const ns::Notification& notification)
{
    const auto event = eventOf(notification);
    if (!event) return;
    const auto request = std::dynamic_pointer_cast<EIM_MUC_IJoinRoom>(event.data->in_pParam());
    if (!request) return;
    const std::string& roomId = request->RoomID();
    auto core = CoreData::sharedCoreData();
    const auto room = core->fetchMUCRoomcheckDB(roomId, true);
    if (room) setIJoinTrigger(*room, request->trigger());

    if (!imSucceeded(*event.data)) {
        if (room && room->Status() == kRoomStatusEntering) room->setStatus(kRoomStatusFailed);
    } else {
        ns::logInfo("[KovaltService] 我加入到房间({})成功！", roomId);
        bool invited = false;
        if (request->isLocalCreate() && room) {
            // Only now that this user is in are the chosen members invited.
            auto cmd = std::make_shared<NetCmd_InviteUserToRoom>();
            cmd->addUserInfo()->setRoomID(roomId);
            EIM_MUC_AddUserToRoom::Invitees invitees;
            forEachMember(*room, [&](CEIMMUCContact& member) {
                if (member.isAdmin()) return;
                auto invitee = std::make_shared<EIM_MUC_AddUserToRoom_UserInfo>();
                invitee->setJID(member.Contact() ? member.Contact()->JID() : std::string());
                invitees.push_back(std::move(invitee));
            });
            cmd->addUserInfo()->setUserInfoList(std::move(invitees));
            (void)execute(cmd);
            invited = true;
        }
        if (room) {
            room->setStatus(kRoomStatusIn);
            const std::string me = myJID(*core);
            setContactinRoomStatus(*room, me, kRoomPresenceIn);
            setContactstatus(*room, me, kRoomMemberEntered);
        }
        core->iJoinRoomnetStatuscheckOtherContactsJoinStatus(roomId, event.data->out_status(), invited);
    }
    core->updateMucRoomStatusstatusnetStatus(roomId, room ? room->Status() : kRoomStatusNone, event.data->out_status());
}

void IM::processMUCMsgResponse(const ns::Notification& notification)
{
    const auto event = eventOf(notification);
    if (!event) return;
    const auto msg = std::dynamic_pointer_cast<CEIMMUCMsg>(event.data->in_pParam());
    if (!msg) return;
    auto core = CoreData::sharedCoreData();
    auto front = Database::sharedDatabase();
    CMobileDB& db = imUserDB(front);
    const bool sent = imSucceeded(*event.data);
    // Under the lock only to write the row: the room's history handled meanwhile finds either
    // the message still waiting or its row with the id. One the history has already shown in
    // the room stays sent when the engine gives up waiting for its echo.
    bool completed = false;
    ns::synchronized(*this, [&] {
        const bool waiting = std::erase(unansweredRoomMsgs_, msg) > 0;
        completed = !waiting && !sent && msg->Status() == kMsgStatusSent;
        if (completed) return;
        if (sent) {
            msg->setStatus(kMsgStatusSent);
            (void)db.MU_MUCMsg_UpdateMsgID(msg);
            (void)db.MU_MUCMsg_UpdateStatusstatus(msg->RecordID(), kMsgStatusSent);
        } else {
            msg->setStatus(kMsgStatusFailed);
        }
    });
    if (completed) return;
    core->mucMsgroomIDsentStatus(msg, msg->RoomID(), sent);
    if (msg->FTTask() && msg->FTTask()->TaskType() == kFTTaskSend)
        FileTransferCenter::sharedFTCenter()->removeErrorUserMessage(msg);
    if (const auto room = core->fetchMUCRoomcheckDB(msg->RoomID(), true)) room->setMsgID(msg->MsgID());
    (void)db.MU_MUCMsg_UpdateStatusstatus(msg->RecordID(), sent ? kMsgStatusSent : kMsgStatusFailed);
}

std::shared_ptr<CEIMMUCRoom> IM::makeRoomFromMessage(CoreData& core, const CEIMMUCMsg& msg, std::int32_t status)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(msg.RoomID());
    room->setStatus(status);
    // The id begins with the creation time in the server's zone; the store reads it in the
    // device's zone, and the two shifts make it the in-memory local form.
    const ns::Date created = core.dateFromString(msg.RoomID().substr(0, 14));
    room->setStartTime(KArith::UTCToLocalData(created).dateByAddingTimeInterval(KArith::timeInterval()));
    const auto config = core.userConfig();
    room->setEnterPrompt(config ? config->mucNotifyEnabled() : true);
    auto front = Database::sharedDatabase();
    addStoredMember(imUserDB(front), room, core.curContact(), false, kRoomMemberEntered);
    rebuildMembersNameAndJID(*room);
    return room;
}

void IM::runLocked(const ns::Notification& notification, void (IM::*handler)(const NetCenterData&))
{
    const auto event = eventOf(notification);
    if (!event) return;
    ns::synchronized(*this, [&] { (this->*handler)(*event.data); });
}

bool IM::joinIfNotIn(CEIMMUCRoom& room)
{
    auto core = CoreData::sharedCoreData();
    const std::string me = myJID(*core);
    if (room.Status() != kRoomStatusIn || isContactInTheRoom(room, me) != kRoomPresenceOut || iJoinTrigger(room) != 0)
        return false;
    setIJoinTrigger(room, kJoinMessage);
    setContactinRoomStatus(room, me, kRoomPresenceJoining);
    autoJoin(room.RoomID(), {}, kJoinMessage);
    return true;
}

void IM::processMUCMsg(const ns::Notification& notification) { runLocked(notification, &IM::handleMUCMsgLocked); }

void IM::handleMUCMsgLocked(const NetCenterData& data)
{
    const auto record = std::dynamic_pointer_cast<EIM_MUC_Message>(data.out_pParam());
    const auto msg = record ? record->mucmsg() : nullptr;
    if (!msg) return;
    const auto location = record->location();
    const bool noLocation = locationTypeOf(location) == kNoLocation;
    if (noLocation && msg->Msg().empty()) return;
    // The room's echo of this user's own message is dropped live (it completes the send).
    if (msg->IsMe() && !msg->isHistroy()) return;
    auto front = Database::sharedDatabase();
    CMobileDB& db = imUserDB(front);
    if (db.MU_MUCMsg_QueryExistWithMsgID(imNonEmpty(msg->MsgID()))) return;
    // From the history it is stored as sent, unless it is one sent from here: that one has its
    // row.
    if (msg->IsMe()) {
        if (keepsOwnRoomMsgLocked(*msg)) return;
        msg->setMsgSubType(kMsgSubTypeSent);
    }

    auto core = CoreData::sharedCoreData();
    auto room = core->fetchMUCRoomcheckDB(msg->RoomID(), true);
    const bool history = msg->isHistroy();
    if (room && iJoinTrigger(*room) == kJoinMessage && history) msg->setisHistroy(false);
    if (!room) {
        room = makeRoomFromMessage(*core, *msg, kRoomStatusIn);
        RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList(
            [&](CEIMList& rooms) { rooms.insertanObjectaKey(0, room, room->RoomID()); });
        (void)db.MU_MUCRoom_InsertData(room);
    }

    // Not stored when it starts a join: the join brings the room's history back, this message
    // with it.
    if (joinIfNotIn(*room)) return;

    if (msg->Face() == kFaceEmoticon) msg->setMsg(removeAttachmentTokens(msg->Msg()));
    if (noLocation && isWhitespaceAndNewlines(msg->Msg())) return;
    // This user's own message from the history (sent from another device, or from here before
    // this store held its row) reached the room: it is sent, and never one of the room's unread.
    std::int32_t status = kMsgStatusUnread;
    if (msg->IsMe())
        status = kMsgStatusSent;
    else if (msg->Face() != kFaceVoice && msg->Face() != kFaceVideo && core->isCurrentMUCView(msg->RoomID()))
        status = kMsgStatusRead;
    msg->setStatus(status);
    core->saveMucMsgisHistroy(msg, history);
    if (location) core->saveLocationbusinessTyperecordid(location, kImLocationRoom, msg->RecordID());
    if (!msg->MsgID().empty()) room->setMsgID(msg->MsgID());
}

bool IM::keepsOwnRoomMsgLocked(const CEIMMUCMsg& msg)
{
    if (msg.MsgID().empty()) return false;
    // The message whose echo gave it this id; else, when the history comes first (a message
    // that reached the room before this user's entry is not echoed), the oldest one still
    // without an id that says the same in the same room.
    std::shared_ptr<CEIMMUCMsg> mine;
    bool echoed = false;
    for (const auto& waiting : unansweredRoomMsgs_) {
        std::string id;
        ns::synchronized(*waiting, [&] { id = waiting->MsgID(); });
        if (waiting->RoomID() != msg.RoomID()) continue;
        if (id == msg.MsgID()) {
            mine = waiting;
            echoed = true;
            break;
        }
        if (!mine && id.empty() && waiting->Msg() == msg.Msg()) mine = waiting;
    }
    auto front = Database::sharedDatabase();
    CMobileDB& db = imUserDB(front);
    if (!mine) return keepsStoredOwnRoomMsgLocked(db, msg);
    auto row = std::make_shared<CEIMMUCMsg>();
    row->setRecordID(mine->RecordID());
    row->setMsgID(msg.MsgID());
    // The id is written now, so that a second copy of the history finds the row too.
    (void)db.MU_MUCMsg_UpdateMsgID(row);
    if (echoed) return true;  // its answer, handled later, marks it sent

    // The room holds it: it is sent, whatever the engine reports of its wait for the echo.
    std::erase(unansweredRoomMsgs_, mine);
    ns::synchronized(*mine, [&] { mine->setMsgID(msg.MsgID()); });
    mine->setStatus(kMsgStatusSent);
    (void)db.MU_MUCMsg_UpdateStatusstatus(mine->RecordID(), kMsgStatusSent);
    CoreData::sharedCoreData()->mucMsgroomIDsentStatus(mine, mine->RoomID(), true);
    return true;
}

bool IM::keepsStoredOwnRoomMsgLocked(CMobileDB& db, const CEIMMUCMsg& msg)
{
    // A row sent from here whose echo came but whose answer was never stored: the client ended
    // (or the engine gave up waiting) in between, so the row has no id and reads failed. The
    // room holds the message all the same. Rows still waiting here are left to their answer.
    for (const std::int32_t recordId : db.MU_MUCMsg_QueryOwnWithoutMsgID(msg.RoomID(), msg.Msg())) {
        const bool waiting = std::any_of(unansweredRoomMsgs_.begin(), unansweredRoomMsgs_.end(),
                                         [&](const auto& w) { return w->RecordID() == recordId; });
        if (waiting) continue;
        auto row = std::make_shared<CEIMMUCMsg>();
        row->setRecordID(recordId);
        row->setRoomID(msg.RoomID());
        row->setMsgID(msg.MsgID());
        row->setStatus(kMsgStatusSent);
        (void)db.MU_MUCMsg_UpdateMsgID(row);
        (void)db.MU_MUCMsg_UpdateStatusstatus(recordId, kMsgStatusSent);
        // The room's conversation row shows the status of its latest message only.
        const auto latest = db.MU_MUCMsg_QueryLastMsgWithRoomID(msg.RoomID());
        if (latest && latest->RecordID() == recordId)
            CoreData::sharedCoreData()->mucMsgroomIDsentStatus(row, msg.RoomID(), true);
        return true;
    }
    return false;
}

void IM::receivedExMUCMsg(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    if (!msg || msg->IsMe()) return;
    ns::synchronized(*this, [&] { handleExMUCMsgLocked(msg); });
}

void IM::handleExMUCMsgLocked(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    auto core = CoreData::sharedCoreData();
    auto front = Database::sharedDatabase();
    CMobileDB& db = imUserDB(front);
    auto room = core->fetchMUCRoomcheckDB(msg->RoomID(), true);
    if (room) {
        if (!mucContact(*room, msg->FromJID())) {
            addStoredMember(db, room,
                            core->contactnamecreateStrangerIfNotExist(msg->FromJID(), imNonEmpty(msg->FromName()), true),
                            false, kRoomMemberEntered);
            rebuildMembersNameAndJID(*room);
            if (auto* delegate = core->delegate()) delegate->coreDatamucRoomMemberListDidUpdate(*core, room);
        }
    } else {
        // A room this user is no longer in: kept as left, outside the running-room list.
        room = makeRoomFromMessage(*core, *msg, kRoomStatusLeft);
        addStoredMember(db, room,
                        core->contactnamecreateStrangerIfNotExist(msg->FromJID(), imNonEmpty(msg->FromName()), true),
                        false, kRoomMemberEntered);
        rebuildMembersNameAndJID(*room);
        (void)db.MU_MUCRoom_InsertData(room);
    }

    // A join started here still leaves this message to be stored below.
    if (!joinIfNotIn(*room) && room->Status() == kRoomStatusClosedByOther) {
        // Asks again for the messages and members of a room someone else closed, unless a
        // message is stored and the room knows no later one.
        const std::string me = myJID(*core);
        const auto kept = db.MU_MUCRoom_QueryMsgIDWithRoomID(room->RoomID()).value_or("");
        const auto latest = db.MU_MUCMsg_QueryLatestDataForRoom(room->RoomID()).value_or("");
        if (latest.empty() || (!kept.empty() && kept != latest)) {
            setIJoinTrigger(*room, kImJoinClosedRoom);
            const auto own = core->curContact();
            iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
                room->RoomID(), own ? own->ObjID() : std::string(), {}, kImJoinClosedRoom, room->AdminJID() == me,
                recordTimeOfMsgID(latest), false, true);
        }
    }
    msg->setStatus(core->isCurrentMUCView(msg->RoomID()) ? kMsgStatusRead : kMsgStatusUnread);
    core->saveMucMsgisHistroy(msg, false);
}

void IM::processMeAdd(const ns::Notification& notification) { runLocked(notification, &IM::handleMeAddLocked); }

void IM::handleMeAddLocked(const NetCenterData& data)
{
    const auto info = std::dynamic_pointer_cast<EIM_MUC_MeAddedToRoomInfo>(data.out_pParam());
    if (!info) return;
    auto core = CoreData::sharedCoreData();
    const std::string me = myJID(*core);
    if (info->InviteUserJID() == me) return;

    const std::string& roomId = info->RoomJID();
    auto room = core->fetchMUCRoomcheckDB(roomId, true);
    if (!room) room = std::make_shared<CEIMMUCRoom>();
    const auto own = mucContact(*room, me);
    if (own && own->isIn() != kRoomPresenceOut) return;  // already in, or joining
    if (own) own->setStatus(kMemberAdded);

    room->setAdminJID(adminJIDOfRoomID(roomId));
    setIJoinTrigger(*room, kJoinAdded);
    room->setRoomID(roomId);
    room->setSubject(info->Topic());
    room->setStartTime(KArith::localCurrentData());
    room->setEndTime(std::nullopt);
    room->setStatus(kRoomStatusIn);
    const auto config = core->userConfig();
    room->setEnterPrompt(config ? config->mucNotifyEnabled() : true);

    auto front = Database::sharedDatabase();
    CMobileDB& db = imUserDB(front);
    if (!mucContact(*room, info->InviteUserJID())) {
        const auto inviter =
            core->contactnamecreateStrangerIfNotExist(info->InviteUserJID(), imNonEmpty(info->InviteUserName()), true);
        addStoredMember(db, room, inviter, room->AdminJID() == info->InviteUserJID(), kRoomMemberEntered);
        rebuildMembersNameAndJID(*room);
        if (inviter) (void)checkVCardIsExistAndDownloadIfNot(*inviter, true);
    }
    if (own) own->setisIn(kRoomPresenceJoining);

    const std::int32_t visible = db.MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(kRecentRoom, roomId);
    const auto recent = core->saveRoomInfo(room);
    core->updateMucRoomStatusstatusnetStatus(roomId, kRoomStatusIn, 0);
    // A room new to this device stays out of the recent list until it has a message.
    if (visible == -1 && recent) (void)db.MU_RecentMsg_UpdateFlagWithRecordIDflag(recent->RecordID(), 0);
    autoJoin(roomId, info->Password(), kJoinAdded);
}

void IM::processQueryRoomList(const ns::Notification& notification)
{
    runLocked(notification, &IM::handleQueryRoomListLocked);
}

void IM::handleQueryRoomListLocked(const NetCenterData& data)
{
    auto core = CoreData::sharedCoreData();
    if (data.out_status() == 0) {
        core->handleServerRoomList(std::dynamic_pointer_cast<EIM_MUC_QueryRoomListResult>(data.out_pParam()));
        return;
    }
    const std::uint32_t failed = queryMucRoomListCounter_.fetch_add(1);
    if (failed < kRoomListRetries && NetCenter::sharedNetCenter()->eimProcess().MUC_QueryRoomList() == 0) return;
    if (auto* delegate = core->delegate()) delegate->coreDataupdateMucRoomListmucRoomList(*core, 1, {});
    queryMucRoomListCounter_.store(0);
}

void IM::processOtherUserJoin(const ns::Notification& notification)
{
    if (const auto event = eventOf(notification))
        CoreData::sharedCoreData()->otherContactEnterMucRoom(
            std::dynamic_pointer_cast<EIM_MUC_OtherUserStatus>(event.data->out_pParam()));
}

void IM::processOtherUserQuit(const ns::Notification& notification)
{
    if (const auto event = eventOf(notification))
        CoreData::sharedCoreData()->otherContactQuitMucRoom(
            std::dynamic_pointer_cast<EIM_MUC_OtherUserStatus>(event.data->out_pParam()));
}

void IM::processRoomMemberList(const ns::Notification& notification)
{
    if (const auto event = eventOf(notification))
        CoreData::sharedCoreData()->handleServerRoomMemberList(
            std::dynamic_pointer_cast<EIM_MUC_RoomMemberList>(event.data->out_pParam()));
}

void IM::processRoomDestroyed(const ns::Notification& notification)
{
    const auto event = eventOf(notification);
    if (!event) return;
    const auto record = std::dynamic_pointer_cast<EIM_MUC_RoomDestroyed>(event.data->out_pParam());
    if (!record) return;
    CoreData::sharedCoreData()->roomClosedbyMereasonnetStatus(record->RoomID(), record->DestroyByMe(), record->reason(),
                                                              event.data->out_status());
}

void IM::processIDestroyRoom(const ns::Notification&) {}
void IM::processIQuitRoom(const ns::Notification&) {}
void IM::processRoomQuery(const ns::Notification&) {}
