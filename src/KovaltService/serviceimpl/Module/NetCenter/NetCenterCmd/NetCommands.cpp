/*
 * Turns the service layer's commands into engine requests. The command table is expanded at the
 * end into one excute() per requesting command, which takes the engine set on the command,
 * evaluates its request expression and hands back the engine's result. The helpers before it build
 * the argument records for requests with many fields, copying values from a notice or from the
 * command itself. Control runs one way, from command to record to engine call, and nothing here
 * waits for or handles the later answer.
 */
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

#include <fmt/format.h>

#include <optional>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"

// A second call replaces all three values. Since the observer is held weakly, observer() gives
// null once its last owner has let go of it.
void NetCommand::setObserverselectorname(const std::shared_ptr<ns::Object>& observer, std::string selector,
                                         std::string notificationName)
{
    observer_ = observer;
    selector_ = std::move(selector);
    notificationName_ = std::move(notificationName);
}

int NetCommand::excute() { return 0; }

// The template body lives in this source file, so other sources can link only against the
// instantiations listed below it. A further record type needs its own line there, or its callers
// fail to link.
template <class Record>
std::shared_ptr<Record> newNetCommandRecord()
{
    return std::make_shared<Record>();
}
template std::shared_ptr<EIM_MUC_AddUserToRoom> newNetCommandRecord<EIM_MUC_AddUserToRoom>();
template std::shared_ptr<EIM_FT_SendFile> newNetCommandRecord<EIM_FT_SendFile>();

namespace {

// The engine's broadcast form of a notice's FormType: several recipients (2) send as 0, a room
// (3) as 1, any other form as 2 (which the engine writes as several recipients too).
std::uint8_t brtTypeOf(int formType)
{
    switch (formType) {
    case kBrtFormMulti: return kBRTTypeMulti;
    case kBrtFormMuc: return kBRTTypeRoom;
    // Unknown values are not rejected: a FormType of 7, for example, also goes out as 2.
    default: return 2;
    }
}

// The argument of a notice to chosen recipients; null without a notice (the engine refuses it).
std::shared_ptr<EIM_BRT_MsgSendPart> brtSendPartRecord(const std::shared_ptr<CEIMBrtMsg>& msg)
{
    if (!msg) return nullptr;
    auto record = std::make_shared<EIM_BRT_MsgSendPart>();
    record->setRecordID(msg->RecordID());
    record->setBRTType(brtTypeOf(msg->FormType()));
    // A flag, not the type itself: every NcType other than kNcTypeAsksReply is sent as false.
    record->setNC(msg->NcType() == kNcTypeAsksReply);
    record->setToInfo(msg->Tos());
    record->setSubject(msg->Subject());
    record->setFace(msg->Face());
    record->setBody(msg->Msg());
    return record;
}

// A reply to a received notice. A reply without a recipient element could never be
// delivered: it is refused with -1 before the engine is asked.
int sendBrtRevert(CEIMProcess& e, const std::shared_ptr<CEIMBrtMsg>& reply)
{
    if (!reply) return e.BRT_Revert(nullptr);
    const std::shared_ptr<CEIMToInfo> tos = reply->Tos();
    // The order of the tests matters, because front() on an empty list is undefined. Only the
    // first element is examined and used; further recipients are ignored.
    if (!tos || tos->ToElementList().empty() || !tos->ToElementList().front()) return -1;
    const CEIMToElementInfo& to = *tos->ToElementList().front();

    auto record = std::make_shared<EIM_BRT_MsgRevert>();
    record->setBRTType(brtTypeOf(reply->FormType()));
    record->setRecordID(reply->RecordID());
    record->setRoomID(reply->RoomID());
    // User "1001" of company "20" becomes "1001@20".
    record->setToJID(fmt::format("{}@{}", to.ToUsers(), to.CompanyID()));
    record->setSubject(reply->Subject());
    record->setFace(reply->Face());
    record->setBody(reply->Msg());
    record->setSendTime(reply->Stamp());
    // Without a quoted notice the Mid and Require_ fields keep the record's defaults, and the
    // reply is still sent.
    if (const std::shared_ptr<CEIMBrtReMsg> quoted = reply->ReBrtMsg()) {
        record->setMid(quoted->Mid());
        record->setRequire_Stamp(quoted->Stamp());
        record->setRequire_Mid(quoted->Mid());
        record->setRequire_RoomID(quoted->RoomID().value_or(std::string()));
        // The quoted form is passed on raw, not through brtTypeOf: a value of 3 stays 3 here,
        // while the reply's own form 3 was sent as 1. The cast keeps the low eight bits, so 256
        // would become 0.
        record->setRequire_FormType(static_cast<std::uint8_t>(quoted->FormType()));
        record->setRequire_Subject(quoted->Subject());
        record->setbRequire_Face(static_cast<std::uint8_t>(quoted->Face()));
        record->setRequire_Body(quoted->Msg());
    }
    return e.BRT_Revert(record);
}

// Values are handed over as the command holds them, with no check here, so an unset room or nick
// reaches the engine as it is.
std::shared_ptr<EIM_MUC_IJoinRoom> joinRoomRecord(const NetCmd_IJoinRoom& c)
{
    auto record = std::make_shared<EIM_MUC_IJoinRoom>();
    record->setNick(c.nick());
    record->setPassword(c.password());
    record->setRoomID(c.roomID());
    record->setIsCreateMan(c.isCreateMan());
    record->setrecordTime(c.recordTime());
    record->settrigger(c.trigger());
    record->setisLocalCreate(c.isLocalCreate());
    record->setisMUCRoomEnd(c.isMUCRoomEnd());
    record->setunReadCountLimit(c.unreadCountLimit());
    return record;
}

std::shared_ptr<EIM_Org_RequestUser> requestUserRecord(const NetCmd_GetContactData& c)
{
    auto record = std::make_shared<EIM_Org_RequestUser>();
    record->setUserType(c.userType());
    record->setUserID(c.userID());
    record->setCompanyOrder(c.companyOrder());
    return record;
}

std::shared_ptr<EIM_RequestToken> requestTokenRecord(const NetCmd_GetToken& c)
{
    auto record = std::make_shared<EIM_RequestToken>();
    record->setType(c.type());
    record->setID(c.tokenid());
    return record;
}

std::shared_ptr<EIM_ReSendFileArg> reSendFileRecord(const NetCmd_RestartSend& c)
{
    auto record = std::make_shared<EIM_ReSendFileArg>();
    record->setsid(c.sid());
    record->settaskid(c.taskid());
    record->setfileType(c.fileType());
    return record;
}

}  // namespace

// excute() of every command that makes a request: the table's request on the net center's
// engine, its result unchanged.
#define NETCMD_DETAIL_EXCUTE(Class, Params, Request)                                           \
    int Class::excute()                                                                        \
    {                                                                                          \
        CEIMProcess* engine = eimProcess();                                                    \
        if (engine == nullptr) return kNoEngine;                                               \
        CEIMProcess& e = *engine;                                                              \
        return Request;                                                                        \
    }
#define NETCMD_DETAIL_NONE(...)

// The expansion must follow the helpers, since a request expression can only call what is declared
// above it. Each expression is evaluated inside the member function, where e is the engine and the
// command's own accessors are in scope. With no engine set, the function returns -20 before the
// expression runs, so no record is built.
NET_COMMANDS(NETCMD_DETAIL_EXCUTE, NETCMD_DETAIL_NONE, NETCMD_DETAIL_NONE)
