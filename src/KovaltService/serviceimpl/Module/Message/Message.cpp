#include "KovaltService/serviceimpl/Module/Message/Message.h"

#include <optional>
#include <string_view>

#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "platform/foundation/NotificationCenter.h"

// How a failure is contained: every handler reads its notification's records by dynamic cast
// and returns at once when one is missing or of another kind, so an event reported without
// its record changes nothing.

namespace {

// The store kind named when a confirmed item is deleted on the server.
constexpr std::uint8_t kMessageDeleteGeneral = 1;  // broadcasts and memos
constexpr std::uint8_t kDeleteEvent = 2;    // partner-company notices
// A memo with this Action is kept as a system message; any other is a web-app notice.
constexpr std::int32_t kMemoKept = 1;
// The partner-company relation changes that are kept as system messages.
constexpr std::int16_t kFirstUnionChange = 1;
constexpr std::int16_t kLastUnionChange = 5;
constexpr std::int16_t kReplied = 1;  // NcStatus of a broadcast whose reply was sent

// The web-app channel of each kind of management notice, by the notification that brings it.
struct WebAppChannel {
    const char* notification;
    const char* channel;
};
constexpr const char* kMemoChannel = "117";
constexpr WebAppChannel kWebAppChannels[] = {
    {kNCAuditingMessageNotification, "119"}, {kNSWeiboMessageNotification, "125"},
    {kNCCorbrowMsgNotification, "103"},      {kNCMainLineMsgNotification, "116"},
    {kNCJobMsgNotification, "113"},          {kNCMyPlanMsgNotification, "106"},
    {kNCTaskAdminMsgNotification, "107"},    {kNCClientMsgNotification, "133"},
};

std::shared_ptr<NetCenterData> messageDataOf(const ns::Notification& n)
{
    return std::dynamic_pointer_cast<NetCenterData>(n.object);
}

// The notification's received item (out_pParam) as a T, or null.
template <class T>
std::shared_ptr<T> received(const ns::Notification& n)
{
    const auto data = messageDataOf(n);
    return data ? std::dynamic_pointer_cast<T>(data->out_pParam()) : nullptr;
}

// Tells the server it may drop the item; no answer is awaited (a lost delete only means the
// item is delivered again).
void deleteOnServer(std::uint8_t kind, const std::string& mid)
{
    auto cmd = std::make_shared<NetCmd_DeleteMessage>();
    cmd->setmsgType(kind);
    cmd->setmid(mid);
    (void)NetCenter::sharedNetCenter()->excuteCmd(cmd);
}

bool holds(CoreDataSaveResult result) { return result != CoreDataSaveResult::NotKept; }

// The server id of a broadcast answer, when it gave one.
std::optional<std::string> serverIdOf(const NetCenterData& data)
{
    const auto back = std::dynamic_pointer_cast<EIM_BRT_MsgServerBack>(data.out_pParam());
    if (!back || back->Mid().empty()) return std::nullopt;
    return back->Mid();
}

int sentStatusOf(const NetCenterData& data) { return data.out_status() == 0 ? kMsgStatusSent : kMsgStatusFailed; }

}  // namespace

Message::Message(Token) {}

Message::~Message() { removeObservers(); }

std::shared_ptr<Message> Message::sharedMessage()
{
    // Never destroyed: handlers may still run on worker threads while the process exits.
    static const auto* instance = new std::shared_ptr<Message>(std::make_shared<Message>(Token{}));
    return *instance;
}

void Message::initObservers()
{
    removeObservers();
    using Handler = void (Message::*)(const ns::Notification&);
    struct Row {
        const char* name;
        Handler handler;
    };
    static constexpr Row kRows[] = {
        {kNCBrtMsgDidReceivedNotification, &Message::processReceiveExtmsg},
        {kNCBrtMsgSendPartDidReceivedNotification, &Message::processSendExtmsgBack},
        {kNCBrtMsgRevertDidReceivedNotification, &Message::processSendRevertExtmsgBack},
        {kNCMemoMessageNotification, &Message::processMemoMessage},
        {kNCAuditingMessageNotification, &Message::processAuditingMessage},
        {kNCUnionMessageNotification, &Message::processUnionMessage},
        {kNCSysGeneralMsgNotification, &Message::processSystemMessage},
        {kNSWeiboMessageNotification, &Message::processWeiboMessage},
        {kNCCorbrowMsgNotification, &Message::processPortalMessage},
        {kNCMainLineMsgNotification, &Message::processMainLineMessage},
        {kNCJobMsgNotification, &Message::processJobMessage},
        {kNCMyPlanMsgNotification, &Message::processPlanMessage},
        {kNCTaskAdminMsgNotification, &Message::processTaskMessage},
        {kNCClientMsgNotification, &Message::processClientMessage},
    };
    auto center = NetCenter::sharedNetCenter();
    for (const Row& row : kRows) {
        const Handler handler = row.handler;
        center->addObserverselectornameobject(
            this, [this, handler](const ns::Notification& n) { (this->*handler)(n); }, row.name);
    }
}

void Message::removeObservers() { NetCenter::sharedNetCenter()->removeObserver(this); }

void Message::reset() {}

// ---------------------------------------------------------------------------------------------
// Sending

std::int64_t Message::sendExtMessage(const std::shared_ptr<CEIMBrtMsg>& msg)
{
    if (!msg) return 0;
    auto core = CoreData::sharedCoreData();
    // The outgoing item is sent whatever the store answers; its status write reports a failure.
    (void)core->saveExtmsg(msg);
    std::shared_ptr<NetCommand> cmd;
    if (msg->NcType() == kNcTypeReply) {
        auto reply = std::make_shared<NetCmd_SendRevertExtmsg>();
        reply->setextmsg(msg);
        cmd = reply;
    } else {
        auto broadcast = std::make_shared<NetCmd_SendExtmsg>();
        broadcast->setextmsg(msg);
        cmd = broadcast;
    }
    const int result = NetCenter::sharedNetCenter()->excuteCmd(cmd);
    msg->setStatus(result < 0 ? kMsgStatusFailed : kMsgStatusSending);
    core->updateExtmsgstatusmid(msg->RecordID(), msg->Status(), std::nullopt);
    return msg->RecordID();
}

void Message::processSendExtmsgBack(const ns::Notification& notification)
{
    const auto data = messageDataOf(notification);
    const auto sent = data ? std::dynamic_pointer_cast<EIM_BRT_MsgSendPart>(data->in_pParam()) : nullptr;
    if (!sent) return;
    CoreData::sharedCoreData()->updateExtmsgstatusmid(sent->RecordID(), sentStatusOf(*data), serverIdOf(*data));
}

void Message::processSendRevertExtmsgBack(const ns::Notification& notification)
{
    const auto data = messageDataOf(notification);
    const auto sent = data ? std::dynamic_pointer_cast<EIM_BRT_MsgRevert>(data->in_pParam()) : nullptr;
    if (!sent) return;
    auto core = CoreData::sharedCoreData();
    if (data->out_status() == 0) core->updateExtmsgNcStatusncStatus(sent->Require_Mid(), kReplied);
    core->updateExtmsgstatusmid(sent->RecordID(), sentStatusOf(*data), serverIdOf(*data));
}

// ---------------------------------------------------------------------------------------------
// Receiving

void Message::processReceiveExtmsg(const ns::Notification& notification)
{
    const auto brt = received<CEIMBrtMsg>(notification);
    if (!brt) return;
    auto core = CoreData::sharedCoreData();
    if (holds(core->saveExtmsg(brt))) deleteOnServer(kMessageDeleteGeneral, brt->Mid());
    core->popMessage(brt->Mid());
}

void Message::processMemoMessage(const ns::Notification& notification)
{
    const auto memo = received<CEIMCMNMsg_Memo>(notification);
    if (!memo) return;
    if (memo->Action() != kMemoKept) {
        Channel::sharedChannel()->processPlatformMessagemid(kMemoChannel, memo->Mid());
        return;
    }
    // A memo held already was confirmed when it was stored.
    if (CoreData::sharedCoreData()->saveMemoMessage(memo) == CoreDataSaveResult::Kept)
        deleteOnServer(kMessageDeleteGeneral, memo->Mid());
}

void Message::processUnionMessage(const ns::Notification& notification)
{
    const auto notice = received<CEIMCMNMsg_UnionInfo>(notification);
    if (!notice) return;
    if (notice->AdminType() < kFirstUnionChange || notice->AdminType() > kLastUnionChange) {
        deleteOnServer(kDeleteEvent, notice->Mid());
        return;
    }
    auto core = CoreData::sharedCoreData();
    if (holds(core->saveUnionMessage(notice))) deleteOnServer(kDeleteEvent, notice->Mid());
    core->popMessage(notice->Mid());
}

void Message::processSystemMessage(const ns::Notification& notification)
{
    if (const auto msg = received<EIM_SysMsg>(notification)) CoreData::sharedCoreData()->saveKovaltSystemMessage(msg);
}

void Message::fileWebAppNotice(const ns::Notification& notification)
{
    const auto notice = received<CEIMExtMsg>(notification);
    if (!notice) return;
    for (const WebAppChannel& row : kWebAppChannels) {
        if (notification.name == row.notification) {
            Channel::sharedChannel()->processPlatformMessagemid(row.channel, notice->Mid());
            return;
        }
    }
}

void Message::processAuditingMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processWeiboMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processPortalMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processMainLineMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processJobMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processPlanMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processTaskMessage(const ns::Notification& n) { fileWebAppNotice(n); }
void Message::processClientMessage(const ns::Notification& n) { fileWebAppNotice(n); }

// ---------------------------------------------------------------------------------------------
// Sync

void Message::processSyncIDsfromServerIDArrayneedSetStatusIDArray(const std::string& ids,
                                                                  std::vector<std::string>& fromServer,
                                                                  std::vector<std::string>& needSetStatus)
{
    auto core = CoreData::sharedCoreData();
    std::string_view rest = ids;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string id(rest.substr(0, comma));
        // An empty piece (an empty report, a doubled comma) names no message.
        if (!id.empty()) {
            T_MU_MsgIndexAttr attr;
            core->queryMessageInDatabaseattr(id, attr);
            if (!attr.isExists()) fromServer.push_back(id);
            needSetStatus.push_back(id);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}
