// The facade's file-transfer requests in "tavor:ft": the server arranges each transfer (upload
// announcement, activation, restart, sender notification, poll, download and its activation);
// the bytes travel between the client and a file server outside this connection.
#include <memory>
#include <string>
#include <string_view>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultFileTransfer.h"
#include "PubArith/KArith.h"

namespace {


// The last path component: what follows the last '/', trailing separators ignored.
std::string lastPathComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Traced: "/a/b/" has become "/a/b" and yields "b"; "b.txt" has no slash and is returned
    // whole; a lone "/" has size 1 and is returned as it is, where cutting after the slash would
    // leave nothing.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path.size() == 1) return path;
    return path.substr(slash + 1);
}

// Returns the whole attribute, name and quotes included, ready to be placed inside the form tag.
// Plain files and unknown send types both become "normal".
const char* typeAttribute(std::int32_t sendType)
{
    switch (sendType) {
    case kFTSendEmoticon: return "type='uface'";
    case kFTSendImage: return "type='simg'";
    case kFTSendVoice: return "type='audio'";
    case kFTSendVideo: return "type='video'";
    default: return "type='normal'";
    }
}

// The form element of an upload; nullopt for a conversation kind that this request does not
// carry (group messages and group files travel elsewhere).
std::optional<std::string> formElement(const EIM_FT_SendFile& send)
{
    const auto file = send.fileInfo();
    // A plain file has no picture id: the attribute is then sent empty, which the receiving
    // side reads as "no picture id".
    const std::string image = "imgid='" + KArith::URLEncode(file ? file->imageID() : std::string()) + "'";
    // The chat and muc forms carry the send type and picture id, and muc adds the room id. The man
    // form carries neither. The nullopt of the default case makes FT_FS_RequestSend refuse the
    // upload before anything is queued.
    switch (send.formType()) {
    case kFTFormMan: return std::string("<form>man</form>");
    case kFTFormChat: return std::string("<form ") + typeAttribute(send.sendType()) + " " + image + ">chat</form>";
    case kFTFormMuc:
        return "<form roomid='" + KArith::URLEncode(send.roomID()) + "' " + typeAttribute(send.sendType()) + " " +
               image + ">muc</form>";
    default: return std::nullopt;
    }
}

// depts, titles and users of one recipient element, each only when its list is non-empty.
std::string listParts(const CEIMToElementInfo& e)
{
    // Empty lists are left out instead of being sent as empty elements. The same parts serve the
    // own company directly and a partner inside its buddy element, so a change here alters both.
    std::string out;
    if (!e.ToDepts().empty()) out += "<depts>" + KArith::URLEncode(e.ToDepts()) + "</depts>";
    if (!e.ToTitles().empty()) out += "<titles>" + KArith::URLEncode(e.ToTitles()) + "</titles>";
    if (!e.ToUsers().empty()) out += "<users>" + KArith::URLEncode(e.ToUsers()) + "</users>";
    return out;
}

// The content of the receiver element: the first own-company element's lists, the strangers,
// then one buddy element per partner company (company id "0" skipped), in list order.
std::string recipients(const std::shared_ptr<CEIMToInfo>& to)
{
    // No recipient information gives empty content; the caller still sends the surrounding
    // receiver element.
    if (!to) return {};
    std::string out;
    const auto list = to->ToElementList();
    // The search stops at the first own-company element, even if its lists are empty, and later
    // ones are ignored. For a list of partner "7", own A, own B and partner "0", the output is the
    // lists of A, then the strangers if there are some, then the buddy element for "7".
    for (const auto& e : list) {
        if (e && e->CompanyType() == kToOwnCompany) {
            out += listParts(*e);
            break;
        }
    }
    if (!to->ToStrangers().empty()) out += "<none>" + KArith::URLEncode(to->ToStrangers()) + "</none>";
    for (const auto& e : list) {
        if (!e || e->CompanyType() != kToPartnerCompany || e->CompanyID() == "0") continue;
        out += "<buddy id='" + KArith::URLEncode(e->CompanyID()) + "'>" + listParts(*e) + "</buddy>";
    }
    return out;
}

}  // namespace

// Composes the upload announcement and queues it; the send object travels with the request as its
// context. The element order differs between the two transports, so they are written out
// separately instead of sharing a template.
int CEIMProcess::FT_FS_RequestSend(const std::shared_ptr<EIM_FT_SendFile>& send)
{
    return engine::guarded("file upload request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!send) return kEIMMissingArgument;
        const auto form = formElement(*send);
        if (!form) return kEIMMissingArgument;
        // If the file record is missing, a default one stands in, so the attributes can be
        // composed without further null checks.
        const auto file = send->fileInfo() ? send->fileInfo() : std::make_shared<EIM_FT_FileInfo>();
        // The name is reduced to its last component, so local directories are not sent. The date
        // is the moment of the request and not the file's own time. Each request announces one
        // file, hence the fixed num='1'.
        const std::string fileAttributes = "name='" + KArith::URLEncode(lastPathComponent(file->pathName())) +
                                           "' size='" + std::to_string(file->size()) + "' hash='" +
                                           KArith::URLEncode(file->hash()) + "' date='" +
                                           KArith::URLEncode(KArith::CurrentTime()) + "' num='1' pack='0'";
        const std::string desc = "<desc>" + KArith::URLEncode(send->desc()) + "</desc>";
        const std::string receiver = "<receiver>" + recipients(send->ToInfo()) + "</receiver>";
        std::string query;
        // Every connection type other than TCP takes the HTTP form here. FT_FS_RestartSend is
        // stricter and refuses a type that is neither TCP nor HTTP.
        const int connectType = CGlbParam::instance().ConnectType();
        if (connectType == kConnectTypeTcp) {
            // Whether ranged transfer is offered comes from the global parameters. This applies to
            // a new TCP upload; the HTTP form carries no such attribute, and a restart states '1'
            // regardless.
            const char* ranged = CGlbParam::instance().FT_Ranged() ? "ranged='1'" : "ranged='0'";
            query = std::string("<query xmlns='tavor:ft'><action type='upload' ") + ranged + "/><range job='new'/>" +
                    *form + "<file " + fileAttributes + ">" + desc + "</file>" + receiver + "</query>";
        } else {
            query = "<query xmlns='tavor:ft'><action type='http-upload'/><file " + fileAttributes + ">" + desc +
                    "</file>" + *form + receiver + "</query>";
        }
        // The answer handler is the same class that FT_FS_RestartSend uses. The event code tells a
        // new upload from a restarted one.
        return engine::queueServerIq("set", query, kEventFTUpload, std::make_shared<IqResultFt_SendFile>(), send);
    });
}

int CEIMProcess::FT_FS_RequestSendActiveFilesidhostID(const std::string& taskID, const std::string& sid,
                                                      const std::string& hostID)
{
    return engine::guarded("file upload activation", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // Only the TCP transfer is activated; the HTTP upload starts by itself.
        if (CGlbParam::instance().ConnectType() != kConnectTypeTcp) return kEIMMissingArgument;
        // The task id is not part of the stanza. It is wrapped in a string record and goes along
        // as request context, while the server sees just the host and session ids.
        const std::string query = "<query xmlns='tavor:ft'><action type='upload'/><hostid>" +
                                  KArith::URLEncode(hostID) + "</hostid><sid>" + KArith::URLEncode(sid) +
                                  "</sid><activate/></query>";
        return engine::queueServerIq("set", query, kEventFTUploadActivate,
                                     std::make_shared<Iq_ResultFt_SendFileActive>(), EIM_StringRecord::make(taskID));
    });
}

int CEIMProcess::FT_FS_RestartSend(const std::shared_ptr<EIM_ReSendFileArg>& arg)
{
    return engine::guarded("file upload restart", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!arg) return kEIMMissingArgument;
        // Both branches send the same sid field of the argument, but under different element
        // names: sid for TCP and fid for HTTP. The choice follows the connection type at the time
        // of the restart and not the one under which the upload began.
        const int connectType = CGlbParam::instance().ConnectType();
        std::string query;
        if (connectType == kConnectTypeTcp) {
            query = "<query xmlns='tavor:ft'><action type='upload' ranged='1'/><range job='restart'/><sid>" +
                    KArith::URLEncode(arg->sid()) + "</sid></query>";
        } else if (isHttpConnectType(connectType)) {
            query = "<query xmlns='tavor:ft'><action type='http-upload' ranged='1'/><range job='restart'/><fid>" +
                    KArith::URLEncode(arg->sid()) + "</fid></query>";
        } else {
            return kEIMMissingArgument;
        }
        return engine::queueServerIq("set", query, kEventFTUploadRestart, std::make_shared<IqResultFt_SendFile>(), arg);
    });
}

// Result codes 0, 1 and 2 map to success, cancel and error. Another code, or an empty sid, returns
// the literal 1 with nothing sent. The "image" flag comes from a range test from kFTSendEmoticon
// to kFTSendVoice, so a new send type numbered between those two would also be flagged as an
// image.
int CEIMProcess::FT_FR_NotifySendersenderUIDsendResultfileType(const std::string& sid, const std::string& senderUID,
                                                               int sendResult, int fileType)
{
    return engine::guarded("file sender notification", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
        const char* status = nullptr;
        switch (sendResult) {
        case 0: status = "success"; break;
        case 1: status = "cancel"; break;
        case 2: status = "error"; break;
        default: return 1;
        }
        if (sid.empty()) return 1;
        // Pictures, emoticons and voice clips are "image"; plain files and any other kind "normal".
        const char* flag = (fileType >= kFTSendEmoticon && fileType <= kFTSendVoice) ? "image" : "normal";
        auto queue = glb.SendQueue();
        if (!queue) return kEIMMissingArgument;
        // The whole stanza is assembled here, with a fresh address in the opening tag and an
        // explicit closing tag, because this path goes straight to the send queue. The other
        // requests pass just the query element to queueServerIq.
        const std::string stanza = engine::iqOpenTag("set", engine::newIqAddress(glb.LoginInfo().get())) +
                                   "<query xmlns='tavor:ft'><action type='notify'/><flag>" + flag + "</flag><sid>" +
                                   KArith::URLEncode(sid) + "</sid><status type='" + status + "'/><sender>" +
                                   KArith::URLEncode(senderUID) + "</sender></query></iq>";
        // Written at once on this thread; no answer is awaited, but a write that could not be
        // handed to the connection is reported instead of passing for sent.
        return queue->SendEIMDataIqId(stanza, 0) == 0 ? kEIMAccepted : kEIMMissingArgument;
    });
}

int CEIMProcess::FT_FR_PollFileBySids(const std::string& sids)
{
    return engine::guarded("file poll", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // The ids are sent as the single string the caller supplies; it is neither split nor
        // checked beyond being non-empty.
        if (sids.empty()) return kEIMMissingArgument;
        const std::string query =
            "<query xmlns='tavor:ft'><action type='poll'/><ids>" + KArith::URLEncode(sids) + "</ids></query>";
        // A poll asks for information and so goes out as "get", where the requests that arrange
        // transfers use "set". It passes no context object, since it belongs to no single task.
        return engine::queueServerIq("get", query, kEventFTPoll, std::make_shared<IqResultFt_PollFile>(), nullptr);
    });
}

int CEIMProcess::FT_FR_RequestRecvFiletaskID(const std::string& sid, const std::string& taskID)
{
    return engine::guarded("file download request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (sid.empty()) return kEIMMissingArgument;
        std::string query;
        // HTTP types ask by fid, and every other type falls back to the plain download form with
        // sid. The default is thus the reverse of FT_FS_RequestSend, where everything except TCP
        // goes by HTTP.
        if (isHttpConnectType(CGlbParam::instance().ConnectType())) {
            query = "<query xmlns='tavor:ft'><action type='http-download'/><fid>" + KArith::URLEncode(sid) +
                    "</fid></query>";
        } else {
            query =
                "<query xmlns='tavor:ft'><action type='download'/><sid>" + KArith::URLEncode(sid) + "</sid></query>";
        }
        // The task id stays on the client as context for the request; the server is given the
        // file's id alone.
        return engine::queueServerIq("set", query, kEventFTDownload, std::make_shared<IqResultFt_RecvFile>(),
                                     EIM_StringRecord::make(taskID));
    });
}

int CEIMProcess::FT_FR_RequestActiveFilesidhostIDoffsetlength(const std::string& taskID, const std::string& sid,
                                                              const std::string& hostID, std::int32_t offset,
                                                              std::int32_t length)
{
    return engine::guarded("file download activation", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // Only the TCP transfer is activated; an HTTP download asks for its range itself.
        if (CGlbParam::instance().ConnectType() != kConnectTypeTcp) return kEIMMissingArgument;
        // Offset and length are written in decimal as given, without a range check: 4096 and 1024
        // become offset='4096' length='1024'. Unlike an upload activation, which names no range,
        // this tells the server which part to deliver, so a partial download can continue from
        // where it stopped.
        const std::string query = "<query xmlns='tavor:ft'><action type='download'/><hostid>" +
                                  KArith::URLEncode(hostID) + "</hostid><sid>" + KArith::URLEncode(sid) +
                                  "</sid><activate/><range offset='" + std::to_string(offset) + "' length='" +
                                  std::to_string(length) + "'/></query>";
        return engine::queueServerIq("set", query, kEventFTDownloadActivate,
                                     std::make_shared<IqResultFt_RecvFileActive>(), EIM_StringRecord::make(taskID));
    });
}
