// The account data store: offline single-chat messages, the server's version answers and the
// relays of other modules' results to the facade.
//
// Offline messages: the announcement fetches each announced message and pushes its id onto the
// login download's wait stack; each delivery pops it again, whatever becomes of the message. A
// delivered message is deleted on the server only once the store holds it (or once the rules
// below dropped it as empty): a message the store could not keep stays on the server and comes
// again with the next login. So does a held message whose deletion never reached the server (the
// connection dropped with the request still waiting to be written): the store keeps its row,
// which has the same offline id and sender, and only asks for the deletion again.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <fmt/format.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Business type of a location kept for a single-chat message.
constexpr int kOfflineLocationSingleChat = 1;
// System configuration row of the newest client version the server announced.
constexpr std::int32_t kOfflineNewestVersionRow = 7;
// Length of a compact protocol timestamp "yyyyMMddHHmmss".
constexpr std::size_t kCompactStampLength = 14;

std::shared_ptr<NetCenterData> offlineDataOf(const ns::Notification& n) { return std::dynamic_pointer_cast<NetCenterData>(n.object); }

bool offlineSucceeded(const NetCenterData& data) { return data.out_status() == 0 && data.out_errorcode() == 0; }

std::optional<std::string> offlineNonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// What became of a delivered offline message.
enum class Delivery { Dropped, Kept, HeldBefore, NotKept };

// Whether the account's messages hold a received row of `msg` already: one with its offline id
// from the same peer. A message without an id cannot be told apart and is never taken as held.
bool holdsOfflineMessage(CMobileDB& database, const CEIMSUCMsg& msg)
{
    if (msg.Mid().empty()) return false;
    std::int32_t recordId = 0;
    if (!database.MU_SUCMsg_QueryRecordIDwithMsgID(&recordId, msg.Mid()) || recordId <= 0) return false;
    CEIMSUCMsg stored;
    if (!database.MU_SUCMsg_QueryDatadataInfo(recordId, &stored) || stored.RecordID() != recordId) return false;
    return stored.MsgSubType() != kMsgSubTypeSent && stored.FromJID() == msg.FromJID();
}

bool lowerThan(const std::string& version, const std::string& other)
{
    return NSStringAdditions::numericVersionCompare(version, other) == NSStringAdditions::OrderedAscending;
}

// The application-version answer of the older management client. Its record belongs to the
// management layer above this one, so it is read by its field names.
struct VersionAnswer {
    std::int64_t returnid = 0;
    std::optional<std::string> version, mustUpgrade, downloadURL, storeURL;
    ns::Value featureDict;

    static std::optional<std::string> text(const ns::Object& record, std::string_view key)
    {
        const ns::Value value = record.valueForKey(key);
        return value.isString() ? std::optional<std::string>(value.stringValue()) : std::nullopt;
    }
    explicit VersionAnswer(const ns::Object& record)
        : returnid(record.valueForKey("returnid").intValue()),
          version(text(record, "version")),
          mustUpgrade(text(record, "mustUpgrade")),
          downloadURL(text(record, "downloadURL")),
          storeURL(text(record, "storeURL")),
          featureDict(record.valueForKey("featureDict"))
    {
    }
};

}  // namespace

// ---- offline messages ----

void CoreData::processOfflineMsgHead(const ns::Notification& notification)
{
    const auto data = offlineDataOf(notification);
    const auto heads = data ? std::dynamic_pointer_cast<EIM_Offline_HeadList>(data->out_pParam()) : nullptr;
    if (!heads) return;
    for (const auto& head : heads->HeadInfoList()) {
        if (!head) continue;
        auto fetch = std::make_shared<NetCmd_GetOfflineMsg>();
        fetch->setmsgID(head->MsgID());
        (void)netCenter_->excuteCmd(fetch);
        pushMessage(head->MsgID());
    }
}

void CoreData::processOfflineMsg(const ns::Notification& notification)
{
    const auto data = offlineDataOf(notification);
    const auto record = data ? std::dynamic_pointer_cast<EIM_SUC_Message>(data->out_pParam()) : nullptr;
    const auto msg = record ? record->sucmsg() : nullptr;
    if (!msg) return;
    const std::string mid = msg->Mid();
    const auto location = record->location();

    const Delivery delivery = [&] {
        if (holdsOfflineMessage(db(), *msg)) return Delivery::HeldBefore;
        const bool noLocation = !location || location->locationType() == kNoLocation;
        if (noLocation && msg->Msg().empty()) return Delivery::Dropped;
        if (msg->Face() == kFaceEmoticon) msg->setMsg(IM::removeAttachmentTokens(msg->Msg()));
        if (noLocation && IM::isWhitespaceAndNewlines(msg->Msg())) return Delivery::Dropped;

        auto sender = contactnamecreateNewIfNotExist(msg->FromJID(), offlineNonEmpty(msg->FromName()), false);
        if (!sender) sender = createTemporaryContactname(msg->FromJID(), offlineNonEmpty(msg->FromName()));
        msg->setSenderContact(sender);
        CoreDataDelegate* target = delegate();
        const std::int32_t status =
            target != nullptr && target->coreDataisCurrentSUCView(*this, msg->FromJID()) ? kMsgStatusRead : kMsgStatusUnread;
        msg->setStatus(status);
        saveSucMsgstatusupdateRecentMsg(msg, status, true);
        if (msg->RecordID() <= 0) return Delivery::NotKept;
        if (!noLocation) saveLocationbusinessTyperecordid(location, kOfflineLocationSingleChat, msg->RecordID());
        return Delivery::Kept;
    }();

    if (delivery == Delivery::NotKept) {
        KSLogService(fmt::format("offline message {} could not be stored; it stays on the server", mid));
    } else {
        if (delivery == Delivery::HeldBefore)
            KSLogService(fmt::format("offline message {} is held already; it is only deleted on the server", mid));
        auto remove = std::make_shared<NetCmd_DelOfflineMsg>();
        remove->setmsgID(mid);
        (void)netCenter_->excuteCmd(remove);
    }
    popMessage(mid);
}

// ---- version answers ----

void CoreData::processClientVersion(const ns::Notification& notification)
{
    const auto data = offlineDataOf(notification);
    if (!data || !offlineSucceeded(*data)) return;
    const auto answer = std::dynamic_pointer_cast<EIM_MobileClientVer>(data->out_pParam());
    if (answer) setServerData(answer->ServerTime());
}

void CoreData::processAppVersion(const ns::Notification& notification)
{
    const auto data = offlineDataOf(notification);
    if (!data) return;
    const std::optional<VersionAnswer> answer =
        data->out_pParam() ? std::optional<VersionAnswer>(VersionAnswer(*data->out_pParam())) : std::nullopt;
    auto info = std::make_shared<KSAppVersionInfo>();
    bool failed = true;
    const bool answered = offlineSucceeded(*data) && answer;
    if (answered && answer->returnid == 0) {
        print(*data->out_pParam());
        const std::string latest = answer->version.value_or("");
        const std::string minimum = answer->mustUpgrade.value_or("");
        if (lowerThan(kClientVersion, latest)) {
            info->setlatestVer(latest);
            info->setdownloadURL(answer->downloadURL);
            info->setappstoreURL(answer->storeURL);
            if (answer->featureDict.isDictionary()) info->setfeatures(answer->featureDict);
            if (!lowerThan(kClientVersion, minimum) || minimum == "0") {
                info->setverStatus(sysConfig_->newestVersion() == std::optional<std::string>(latest)
                                       ? KSAppVersionInfo::kKnownNewVersion
                                       : KSAppVersionInfo::kNewVersion);
            } else {
                info->setverStatus(KSAppVersionInfo::kUpgradeRequired);
            }
        } else {
            info->setlatestVer(std::string(kClientVersion));
            info->setverStatus(KSAppVersionInfo::kCurrent);
        }
        failed = false;
    }
    // The newest version announced is remembered (row 7 and memory) whatever the answer's own
    // result said, so that the next answer knows whether it was announced before.
    if (answered) updateMSConfigvalue(kOfflineNewestVersionRow, answer->version.value_or(""));

    const auto trigger = std::dynamic_pointer_cast<EIM_StringRecord>(data->in_pParam());
    const bool automatic = trigger && trigger->Text() == kAutoVersionCheckTrigger;
    if (!automatic || info->verStatus() != KSAppVersionInfo::kCurrent) {
        if (CoreDataDelegate* target = delegate()) target->coreDatacodeappVerInfo(*this, failed ? 1 : 0, info);
    }
}

void CoreData::print(const ns::Object& record)
{
    const VersionAnswer info(record);
    if (info.returnid != 0) {
        KSLogService("reading the application version failed");
        return;
    }
    std::string text = fmt::format(
        "\n==================== application version ====================\n"
        "current version : {}\nlatest version  : {}\nforced upgrade  : {}\ndownload URL    : {}\nstore URL       : {}\n",
        kClientVersion, info.version.value_or(""), info.mustUpgrade.value_or(""), info.downloadURL.value_or(""),
        info.storeURL.value_or(""));
    for (const char* language : {"en", "chs", "cht"}) {
        const ns::Value* features = info.featureDict.isDictionary() ? info.featureDict.dictionary().find(language) : nullptr;
        if (features != nullptr) text += fmt::format("features ({:<3}) : {}\n", language, features->stringValue());
    }
    text += "=============================================================";
    KSLogService(text);
}

ns::Date CoreData::dateFromString(const std::string& text)
{
    if (text.size() == kCompactStampLength) {
        const ns::DateFormatter compact("yyyyMMddHHmmss");
        if (auto date = compact.dateFromString(text)) return *date;
    }
    return ns::Date::now();
}

// ---- relays ----

void CoreData::channeldidReceiveWapTokentoken(int code, const std::optional<std::string>& token)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatadidReceiveWapTokentoken(*this, code, token);
}

void CoreData::finishUpdateWorkLogListcode(const std::vector<std::shared_ptr<ns::Object>>& worklogs, int code)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishUpdateWorklogListcode(*this, worklogs, code);
}

void CoreData::finishCreateWorkLogcode(const std::optional<std::string>& worklog, int code)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishCreateWorklogcode(*this, worklog, code);
}

void CoreData::finishEditWorkLogcode(const std::optional<std::string>& worklog, int code)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishEditWorklogcode(*this, worklog, code);
}
