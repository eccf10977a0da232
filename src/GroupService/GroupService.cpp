/*
 * Turns each group operation into one stanza and reacts to what the group-server connections
 * report. A request method picks its row of the format table and gives the values to send, which
 * draws an event id, fills the body, wraps it in its envelope and passes it through the group
 * centre to the pool. Results come back through the connection callbacks, which follow a group
 * move or resend lost requests where needed and tell the delegate. The mutex guards only the
 * service's own fields and is released before the centre, the pool or the delegate is called. JID
 * and resource are read while a stanza is written, so they must be set before the first request.
 */
#include "GroupService/GroupService.h"

#include <fmt/format.h>

#include <concepts>
#include <utility>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSConnectionPool.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSServerConnection.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupServiceDelegate.h"
#include "PubArith/KArith.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/SystemLog.h"

// What becomes a request's input record (handed back with its result).
enum class GSInput {
    GroupID,  // none given: the pool stores the group id
    Caller,   // the caller's record (the group id when the caller gives none)
    Text,     // a text of the request (id list, task id) as a string record
};

// One request of the group-server protocol. An iq is written as
//   <iq type='KIND' from='JID/RES' to='SRV' id='RES_ID'><query xmlns='XMLNS'>
//     <action type='ACTION'ACTIONATTRS/>BODY</query></iq>
// (`to` is the group id where toGroup is set); the group message as
//   <message type='group' from='JID/RES' gid='GID' id='RES_ID'>BODY</message>.
// In BODY each {} takes the next value of the request, XML-escaped for its place; {idtag} is
// "sid" over TCP and "fid" over HTTP; {jid} and {id} are the service's JID and the event id.
// Where httpAction is set the connection's transport is asked just before writing.
struct GSRequestFormat {
    // Event type that travels with the request and is reported to the delegate with its result. It
    // need not be unique: two rows use 26.
    int type;
    // Type attribute of an iq. The message form writes its own fixed type and does not read this
    // field.
    const char* kind;
    // Null selects the message envelope instead of the iq; kMessage is the one row that does so.
    const char* xmlns;
    const char* action;
    // Null means the row reads the same over every transport: the action word stays and {idtag}
    // would give "sid".
    const char* httpAction;
    // Pasted directly after the closing quote of the action's type, so a text that is not empty
    // must begin with a space, as kRanged does.
    const char* actionAttrs;
    // The order of the {} places must match the order of the values in the send call that uses the
    // row. Most values are strings, so two swapped ones still compile and simply land in the wrong
    // place.
    const char* body;
    GSInput input;
    bool toGroup;
};

namespace {

constexpr const char* kInfo = "tavor:gs:info";
constexpr const char* kUser = "tavor:gs:user";
constexpr const char* kHistory = "tavor:gs:history";
constexpr const char* kManage = "tavor:gs:manage";
constexpr const char* kFiles = "tavor:gs:fs_list";
constexpr const char* kTransfer = "tavor:gs:ft";
constexpr const char* kRanged = " ranged='1'";

// clang-format off
constexpr GSRequestFormat kGroupInfo      {1,  "get", kInfo, "poll", nullptr, "", "<group id='{}'/>", GSInput::GroupID, false};
constexpr GSRequestFormat kEditGroup      {2,  "set", kInfo, "update", nullptr, "",
    "<group id='{}' name='{}'><title>{}</title><notice>{}</notice></group>", GSInput::Caller, false};
constexpr GSRequestFormat kGroupMembers   {3,  "get", kUser, "poll", nullptr, "", "<group id='{}'/>", GSInput::GroupID, false};
// The one row with toGroup set: its iq is addressed to the group id, while the other iq rows go to
// the server name.
constexpr GSRequestFormat kHistoryRequest {6,  "get", kHistory, "poll", nullptr, "",
    "<group id='{}'/><msg recv_id='{}' number='{}'/>", GSInput::GroupID, true};
constexpr GSRequestFormat kInvite         {7,  "set", kUser, "invite", nullptr, "", "<group id='{}'/><request/><to>{}</to>", GSInput::GroupID, false};
constexpr GSRequestFormat kReject         {8,  "set", kUser, "invite", nullptr, "",
    "<group id='{}'/><from name='{}'/><reject/><to>{}</to><reason>{}</reason>", GSInput::Caller, false};
// Takes the name before the group id, the reverse of kReject;
// acceptToJoinGroupWithGIDfromNamemsgObj passes its values in this order.
constexpr GSRequestFormat kAccept         {9,  "set", kUser, "invite", nullptr, "", "<from name='{}'/><group id='{}'/><accept/>", GSInput::Caller, false};
constexpr GSRequestFormat kQuit           {10, "set", kUser, "exit", nullptr, "", "<group id='{}'/>", GSInput::GroupID, false};
constexpr GSRequestFormat kRemoveMembers  {11, "set", kUser, "remove_member", nullptr, "", "<group id='{}'/><user>{}</user>", GSInput::GroupID, false};
constexpr GSRequestFormat kAddAdmin       {12, "set", kUser, "add_admin", nullptr, "", "<group id='{}'/><admin id='{}'/>", GSInput::GroupID, false};
constexpr GSRequestFormat kDeleteAdmin    {13, "set", kUser, "delete_admin", nullptr, "", "<group id='{}'/><admin id='{}'/>", GSInput::GroupID, false};
constexpr GSRequestFormat kAssignGroup    {14, "set", kManage, "assign_group", nullptr, "",
    "<group id='{}'/><new_owner name='{}'>{}</new_owner>", GSInput::GroupID, false};
constexpr GSRequestFormat kDestroyGroup   {15, "set", kManage, "destroy_group", nullptr, "", "<group id='{}'/><reason>{}</reason>", GSInput::GroupID, false};
// The body has no place for the group id because the message envelope carries it as its gid
// attribute. Kind and action are not written in this form.
constexpr GSRequestFormat kMessage        {16, "message", nullptr, nullptr, nullptr, "",
    "<from name='{}'/><body face='{}' resp='{jid}_{id}'>{}</body>", GSInput::Caller, false};
constexpr GSRequestFormat kFilesByVersion {17, "get", kFiles, "poll", nullptr, "", "<group id='{}'><files ver='{}'/></group>", GSInput::Caller, false};
constexpr GSRequestFormat kFilesByIds     {18, "get", kFiles, "poll", nullptr, "", "<group id='{}'><files ids='{}'/></group>", GSInput::Text, false};
constexpr GSRequestFormat kUpload         {19, "set", kTransfer, "upload", "http-upload", kRanged,
    "<range job='new'/><group id='{}'/><file name='{}' size='{}' hash='{}' date='{}' type='{}' imgid='{}'>{}</file>",
    GSInput::Caller, false};
// Over TCP this asks for "upload" and names the file in a sid element; over HTTP it asks for
// "http-upload" and names it in a fid element. Both tags of the pair use {idtag}, so they always
// match.
constexpr GSRequestFormat kRestartUpload  {20, "set", kTransfer, "upload", "http-upload", kRanged,
    "<range job='restart'/><group id='{}'/><{idtag}>{}</{idtag}>", GSInput::GroupID, false};
constexpr GSRequestFormat kDownloadShared {21, "set", kTransfer, "download", "http-download", "",
    "<group id='{}'/><{idtag}>{}</{idtag}>", GSInput::Text, false};
// Only the action word depends on the transport here. The file is named by its imgid either way,
// and fmt ignores the idtag argument that the body does not use.
constexpr GSRequestFormat kDownloadMsgFile{22, "set", kTransfer, "download_msg_file", "http_download_msg_file", "",
    "<group id='{}'/><imgid>{}</imgid>", GSInput::Text, false};
constexpr GSRequestFormat kFileInfoBySid  {25, "get", kTransfer, "poll_file_info", nullptr, "", "<group id='{}'/><sid>{}</sid>", GSInput::GroupID, false};
constexpr GSRequestFormat kFileInfoByImg  {26, "get", kTransfer, "poll_file_info", nullptr, "", "<group id='{}'/><imgid>{}</imgid>", GSInput::GroupID, false};
// Has the same event type as kFileInfoByImg, and both leave the group id as input record, so a
// receiver cannot tell the two apart by type and input alone. The sid tag is fixed, since this row
// has no HTTP action.
constexpr GSRequestFormat kActivateDown   {26, "set", kTransfer, "download", nullptr, "",
    "<group id='{}'/><hostid>{}</hostid><sid>{}</sid><activate/><range offset='{}' length='{}'/>", GSInput::GroupID, false};
constexpr GSRequestFormat kActivateUp     {27, "set", kTransfer, "upload", nullptr, "",
    "<group id='{}'/><hostid>{}</hostid><sid>{}</sid><activate/>", GSInput::Caller, false};
// clang-format on

// The kind words of an uploaded file, by its fileType; any other value is "normal".
constexpr const char* kFileKinds[] = {"normal", "uface", "simg", "audio", "video"};

// A value written into a stanza as it stands (already made of escaped parts).
struct Raw {
    // Goes into the body without further escaping, so whoever fills it must already have escaped
    // the variable parts. uploadFilewithGID uses it for the optional desc element, whose own tags
    // must survive.
    std::string text;
};

// Overload resolution picks the treatment of each value handed to send: strings are encoded here,
// Raw passes unchanged and integers go to fmt as numbers. A new kind of value needs its own
// overload if none of these fits.
std::string stanzaValue(const std::string& value)
{
    return KArith::URLEncode(value);
}
const std::string& stanzaValue(const Raw& value)
{
    return value.text;
}
template <std::integral T>
T stanzaValue(T value)
{
    return value;
}

// Joins with commas and leaves the encoding to send, which treats the result as one value: "a" and
// "b" give "a,b", and an empty list gives an empty string. A comma is added only once the output
// holds text, so an empty first entry leaves no leading comma.
std::string joined(const std::vector<std::string>& values)
{
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) out += ',';
        out += value;
    }
    return out;
}

}  // namespace

// Extra data for the input record. The row's GSInput decides which field is read: record for
// Caller, text for Text, neither for GroupID, whose callers pass an empty Input.
struct GroupService::Input {
    std::shared_ptr<ns::Object> record;
    std::string text;
};

GroupService::GroupService() = default;

// The centre keeps only a weak reference, so the caller must hold the returned pointer for as long
// as the service is to receive events. A service built by its constructor alone is not known to
// the centre.
std::shared_ptr<GroupService> GroupService::make()
{
    auto service = std::make_shared<GroupService>();
    GroupCenter::defaultCenter()->setService(service);
    return service;
}

// ---- configuration and control ----

std::string GroupService::jid() const
{
    std::lock_guard lock(mutex_);
    return jid_;
}

// The lock ends before the pool is called, so the pool never runs under this mutex. Without a pool
// the JID is still kept here and used for stanzas written later; stanzas already written keep the
// old one.
void GroupService::setJid(const std::string& jid)
{
    {
        std::lock_guard lock(mutex_);
        jid_ = jid;
    }
    if (const auto pool = GroupCenter::defaultCenter()->connectionPool()) pool->setJid(jid);
}

std::string GroupService::serverName() const
{
    std::lock_guard lock(mutex_);
    return serverName_;
}

std::string GroupService::clientResourse() const
{
    std::lock_guard lock(mutex_);
    return clientResourse_;
}

void GroupService::setClientResourse(const std::string& resource)
{
    std::lock_guard lock(mutex_);
    clientResourse_ = resource;
}

// Gives a strong reference that keeps the delegate alive during a callback, or null once it is
// gone. The callbacks below test for null and then drop the report.
std::shared_ptr<GroupServiceDelegate> GroupService::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void GroupService::setDelegate(std::weak_ptr<GroupServiceDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void GroupService::setToken(const std::string& token)
{
    GroupCenter::defaultCenter()->open(token);
}

// JID, resource and delegate stay as they are; only the centre's token and its connections are
// affected.
void GroupService::reset()
{
    GroupCenter::defaultCenter()->reset();
}

// Pending requests are finished before the connections are closed, so they end with the sleep code
// rather than with whatever closing would do to them. Unlike after a lost connection, nothing is
// sent again. With no pool there is nothing to fail or close.
void GroupService::sleep()
{
    const auto pool = GroupCenter::defaultCenter()->connectionPool();
    if (!pool) return;
    for (const auto& connection : pool->connections()) {
        const auto processor = connection->server()->eventProcessor();
        for (const auto& info : connection->unfinishEventArray()) {
            // Status 1 marks a failure, and code 8 differs from the transfer code 5, so
            // isGroupTransferEvent does not take these results for a group move.
            processor->finishEventWithEventIDstatuserrorCodeoutParam(std::to_string(info->sys_iqID()), 1,
                                                                     kSleepErrorCode, nullptr);
        }
    }
    pool->closeAllConnections();
}

void GroupService::updateGSAddrforGroupWithGID(const std::string& addr, const std::string& gid)
{
    if (const auto pool = GroupCenter::defaultCenter()->connectionPool()) pool->updateAddrforGroupWithGroupID(addr, gid);
}

void GroupService::removeGroupWithGID(const std::string& gid)
{
    if (const auto pool = GroupCenter::defaultCenter()->connectionPool()) pool->removeGroup(gid);
}

void GroupService::cancelWithRequestID(const std::string& /*requestID*/) {}

// ---- writing a request ----

template <class... Values>
unsigned GroupService::send(const GSRequestFormat& format, const std::string& gid, Input input,
                            const Values&... values)
{
    // Drawn before any text is formatted, because the id appears in the envelope and, for a group
    // message, also inside the body's resp attribute.
    const unsigned id = static_cast<unsigned>(XSEventProcessor::newEventID());
    // Over HTTP(S) the transfer requests take other action words and name files by fid.
    const bool http = format.httpAction != nullptr && GroupCenter::defaultCenter()->connectionProtocolForGroup(gid) != 1;
    // The transport is asked only for rows with an HTTP action, as asking may create the group's
    // connection. A group without a connection reports 1 and so gets the TCP wording.
    const std::string action = http ? format.httpAction : (format.action ? format.action : "");
    // Encoded once here and used for both the envelope and {jid}. It enters the body through
    // fmt::arg, which bypasses stanzaValue, so it is not encoded twice.
    const std::string jid = stanzaValue(this->jid());
    const std::string resource = stanzaValue(clientResourse());
    // fmt::runtime moves the check of the body against its values to run time, so a {} left
    // without an argument throws there instead of failing to compile. Braces in a caller's text do
    // no harm: values are arguments, and the finished body is in turn an argument of the
    // envelope's format.
    const std::string body = fmt::format(fmt::runtime(format.body), stanzaValue(values)...,
                                         fmt::arg("idtag", http ? "fid" : "sid"), fmt::arg("jid", jid),
                                         fmt::arg("id", id));
    std::string stanza;
    if (format.xmlns == nullptr) {
        stanza = fmt::format("<message type='group' from='{}/{}' gid='{}' id='{}_{}'>{}</message>", jid, resource,
                             stanzaValue(gid), resource, id, body);
    } else {
        // For updateGroupInfoForGID("g1") with JID "u", resource "pc" and event id 7, the iq is of
        // type get, from u/pc, to gs, with id pc_7, and its body names group g1.
        const std::string to = format.toGroup ? stanzaValue(gid) : stanzaValue(serverName());
        stanza = fmt::format("<iq type='{}' from='{}/{}' to='{}' id='{}_{}'><query xmlns='{}'><action type='{}'{}/>{}"
                             "</query></iq>",
                             format.kind, jid, resource, to, resource, id, format.xmlns, action, format.actionAttrs,
                             body);
    }
    // Stays null for GroupID, and for Caller when no record was given; the pool then stores the
    // group id instead.
    std::shared_ptr<ns::Object> inParam;
    if (format.input == GSInput::Caller) inParam = std::move(input.record);
    if (format.input == GSInput::Text) inParam = EIM_StringRecord::make(std::move(input.text));
    // The centre reports nothing back, so the returned id says only that the request was handed
    // over. Its success or failure arrives later through the delegate.
    GroupCenter::defaultCenter()->sendDatatoGIDeventIQIDeventTypeinParam(stanza, gid, id, format.type,
                                                                         std::move(inParam));
    return id;
}

// ---- requests ----

unsigned GroupService::updateGroupInfoForGID(const std::string& gid)
{
    // The one request method that returns the event id to its caller; the others discard it.
    return send(kGroupInfo, gid, {}, gid);
}

void GroupService::editGroupForGIDwithNametitlenotice(const std::string& gid, const std::string& name,
                                                      const std::string& title, const std::string& notice)
{
    // The caller gives no record of its own, so the new values are packed into one. The delegate
    // gets it back with the result and can tell which edit succeeded or failed.
    auto edit = std::make_shared<GSGroupEditInfo>();
    edit->setgid(gid);
    edit->setname(name);
    edit->settitle(title);
    edit->setnotice(notice);
    send(kEditGroup, gid, {edit, {}}, gid, name, title, notice);
}

void GroupService::updateGroupMembersForGID(const std::string& gid)
{
    send(kGroupMembers, gid, {}, gid);
}

void GroupService::sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj(const std::string& text,
                                                                          const std::string& fromName, bool face,
                                                                          const std::string& /*font*/,
                                                                          const std::string& gid,
                                                                          std::shared_ptr<ns::Object> msgObj)
{
    // The flag is turned into 1 or 0 because fmt would write a bool as true or false. The font is
    // not part of the stanza.
    send(kMessage, gid, {std::move(msgObj), {}}, fromName, face ? 1 : 0, text);
}

void GroupService::fetchHistroyMessageFromGroupWithGIDlastMessageIDnumberLimit(const std::string& gid,
                                                                              const std::string& lastMessageID,
                                                                              unsigned count)
{
    send(kHistoryRequest, gid, {}, gid, lastMessageID, count);
}

void GroupService::initContactstoGroupWithGID(const std::vector<std::string>& jids, const std::string& gid)
{
    send(kInvite, gid, {}, gid, joined(jids));
}

void GroupService::rejectToJoinGroupWithGIDfromNametoJIDreasonmsgObj(const std::string& gid,
                                                                    const std::string& fromName,
                                                                    const std::string& toJID,
                                                                    const std::string& reason,
                                                                    std::shared_ptr<ns::Object> msgObj)
{
    send(kReject, gid, {std::move(msgObj), {}}, gid, fromName, toJID, reason);
}

void GroupService::acceptToJoinGroupWithGIDfromNamemsgObj(const std::string& gid, const std::string& fromName,
                                                         std::shared_ptr<ns::Object> msgObj)
{
    send(kAccept, gid, {std::move(msgObj), {}}, fromName, gid);
}

void GroupService::requestQuitGroupWithGID(const std::string& gid)
{
    send(kQuit, gid, {}, gid);
}

void GroupService::removeMembersfromGroupWithGID(const std::vector<std::string>& jids, const std::string& gid)
{
    send(kRemoveMembers, gid, {}, gid, joined(jids));
}

void GroupService::setAdministratorWithJIDforGroupWithGID(const std::string& jid, const std::string& gid)
{
    send(kAddAdmin, gid, {}, gid, jid);
}

void GroupService::cancelAdministratorWithJIDforGroupWithGID(const std::string& jid, const std::string& gid)
{
    send(kDeleteAdmin, gid, {}, gid, jid);
}

void GroupService::transferGroupWithGIDtoOwnerNameownerJID(const std::string& gid, const std::string& ownerName,
                                                          const std::string& ownerJID)
{
    send(kAssignGroup, gid, {}, gid, ownerName, ownerJID);
}

void GroupService::disbandGroupWithGIDreason(const std::string& gid, const std::string& reason)
{
    send(kDestroyGroup, gid, {}, gid, reason);
}

void GroupService::sharedFileListWithGIDversionuserInfo(const std::string& gid, const std::string& version,
                                                       std::shared_ptr<ns::Object> userInfo)
{
    send(kFilesByVersion, gid, {std::move(userInfo), {}}, gid, version);
}

void GroupService::sharedFileListWithGIDfilesids(const std::string& gid, const std::string& ids)
{
    // The id list is used twice: in the stanza, and as a string record that comes back with the
    // result.
    send(kFilesByIds, gid, {nullptr, ids}, gid, ids);
}

void GroupService::uploadFilewithGID(const std::shared_ptr<GSGroupUploadFile>& file, const std::string& gid)
{
    // A null file sends nothing and produces no result for the delegate.
    if (!file) return;
    const std::string date = KArith::LocalTimeToProtocalFormat(ns::Date::now());
    const std::uint32_t kind = file->fileType();
    // The bound check keeps an unknown type from reading past the table: 2 gives "simg", while 5
    // or more falls back to "normal".
    const char* word = kind < std::size(kFileKinds) ? kFileKinds[kind] : kFileKinds[0];
    // A file without a description gets no desc element at all. The description text is encoded
    // here, while Raw keeps the surrounding tags from being encoded along with it.
    const Raw desc{file->desc() ? "<desc>" + stanzaValue(*file->desc()) + "</desc>" : std::string()};
    send(kUpload, gid, {file, {}}, gid, file->name(), static_cast<long>(file->size()), file->hash(), date,
         std::string(word), file->imageID(), desc);
}

void GroupService::restartUploadFilewithGID(const std::string& fileID, const std::string& gid)
{
    send(kRestartUpload, gid, {}, gid, fileID);
}

void GroupService::downloadWithSIDwithGIDwithTaskID(const std::string& sid, const std::string& gid,
                                                    const std::string& taskID)
{
    // The task id is not written into the stanza. It travels as the input record, so the receiver
    // can match the result to its download task.
    send(kDownloadShared, gid, {nullptr, taskID}, gid, sid);
}

void GroupService::downloadWithImgIDwithGIDwithTaskID(const std::string& imgID, const std::string& gid,
                                                      const std::string& taskID)
{
    send(kDownloadMsgFile, gid, {nullptr, taskID}, gid, imgID);
}

void GroupService::fileInfoWithSIDwithGID(const std::string& sid, const std::string& gid)
{
    send(kFileInfoBySid, gid, {}, gid, sid);
}

void GroupService::fileInfoWithImgIDwithGID(const std::string& imgID, const std::string& gid)
{
    send(kFileInfoByImg, gid, {}, gid, imgID);
}

void GroupService::requestActiveDownloadFilesidhostidoffsetlengthgid(const std::string& /*taskID*/,
                                                                    const std::string& sid,
                                                                    const std::string& hostID, long offset,
                                                                    int length, const std::string& gid)
{
    // The body wants the host id before the sid, the reverse of this method's parameters. The task
    // id is not used, so the result carries the group id as its input.
    send(kActivateDown, gid, {}, gid, hostID, sid, offset, length);
}

void GroupService::requestActiveUploadFile(const std::shared_ptr<GSGroupActiveUploadFileRequest>& request)
{
    // Nothing is sent and nothing reported for a null request. Otherwise the request object itself
    // is the input record, and the group id is taken from it.
    if (!request) return;
    const std::string gid = request->groupid();
    send(kActivateUp, gid, {request, {}}, gid, request->hostid(), request->sid());
}

// ---- connection reports ----

bool GroupService::isGroupTransferEvent(const XSEventInfo& info)
{
    // Both tests are needed: code 5 counts as a move only together with the failure status 1.
    return info.out_status() == 1 && info.out_errorCode() == kGroupTransferCode;
}

void GroupService::gsServerConnectionDidAuthSuccess(GSServerConnection* connection)
{
    GroupCenter::defaultCenter()->authSuccessForConnection(connection);
}

void GroupService::gsServerConnectiondidFinishEventInfo(GSServerConnection* connection,
                                                        const std::shared_ptr<XSEventInfo>& info)
{
    if (!info) return;
    if (isGroupTransferEvent(*info)) {
        // A move is followed only when the server that ordered it was authenticated by TLS.
        if (connection != nullptr && connection->isSecureLink()) {
            GroupCenter::defaultCenter()->processGroupTransferEvent(info);
        } else {
            ns::logWarning("[GroupService] group move over an unprotected link ignored");
        }
    }
    // The delegate is also told of a transfer failure, whether or not the move was followed, since
    // the request that revealed it is not sent again. It is told after the move has been
    // processed, so a request it makes from the callback comes after the address change.
    if (const auto receiver = delegate()) {
        receiver->groupServicetypestatuserrorCodeinParamoutParam(this, info->sys_EventType(), info->out_status(),
                                                                 info->out_errorCode(), info->in_pParam(),
                                                                 info->out_pParam());
    }
}

void GroupService::gsServerConnectionDidDisconnectWithError(GSServerConnection* connection,
                                                            const std::optional<GSConnectionError>& /*error*/)
{
    if (connection == nullptr) return;
    // Holds a strong reference for the rest of the method, because closing may drop the pool's own
    // reference while the connection is still in use here.
    const auto self = std::static_pointer_cast<GSServerConnection>(connection->shared_from_this());
    // Taken out of the old connection's table, so its shutdown does not also fail them.
    const auto unfinished = self->takeUnfinishedEvents();
    // The dead connection is closed before the resend, so the requests are not handed back to it.
    if (const auto pool = self->pool()) pool->closeConnection(self);
    for (const auto& info : unfinished) {
        // The stored stanza goes out unchanged with its old event id, so the two still agree and
        // the answer finds its request. It therefore also keeps the JID, resource and transport
        // wording it was first written with.
        GroupCenter::defaultCenter()->sendDatatoGIDeventIQIDeventTypeinParam(
            info->sendataBuf(), info->groupID(), static_cast<unsigned>(info->sys_iqID()), info->sys_EventType(),
            info->in_pParam());
    }
}

void GroupService::gsServerConnectiondidFailedToAuthWithErrorCode(GSServerConnection* /*connection*/, int /*code*/)
{
    // The delegate learns only that authentication failed: the code is not passed on, and pending
    // requests are not finished here.
    if (const auto receiver = delegate()) receiver->groupServiceDidFaildAuth();
}
