/*
 * Keeps the client's channel state and passes channel work on to its helpers. A token request
 * leaves through the net center as a command, and its answer comes back later as a notification
 * that is filtered and then reported to the delegate or, without one, to the core data. Mail and
 * platform notices go to the current message box, which reset() replaces. One mutex guards the
 * strings, the containers and the box pointer, and is held just for the access itself.
 */
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"

#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "FileTransfer/FileTransfer.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"
#include "PubArith/KArith.h"
#include "platform/foundation/NotificationCenter.h"

// The management site's dynamic-channel answer ("NCDyncChnInfoNotification") is not observed:
// no part of the client asks for it, so it never comes, and nothing here would act on it.

Channel::Channel(Token)
    : fileTransfer_(FileTransfer::create(this)), msgBox_(std::make_shared<KSWapChannelMessageBox>())
{
    // The lambda holds a bare this, since no shared_ptr owns the object during construction; the
    // destructor therefore has to remove the observer.
    NetCenter::sharedNetCenter()->addObserverselectornameobject(
        this, [this](const ns::Notification& n) { processEIMServerToken(n); }, kNCTokenMsgNotification);
}

Channel::~Channel()
{
    NetCenter::sharedNetCenter()->removeObservernameobject(this, kNCTokenMsgNotification);
    fileTransfer_->setDelegate(nullptr);
}

std::shared_ptr<Channel> Channel::sharedChannel()
{
    // Never destroyed: notices may still be filed on worker threads while the process exits.
    static const auto* instance = new std::shared_ptr<Channel>(std::make_shared<Channel>(Token{}));
    return *instance;
}

void Channel::reset()
{
    // Built before the lock is taken, so the box's constructor never runs under mutex_. A thread
    // that fetched the old box earlier keeps it alive through its own pointer.
    auto fresh = std::make_shared<KSWapChannelMessageBox>();
    {
        std::lock_guard lock(mutex_);
        dict_ = {};
        forderDict_ = {};
        if (imageDownloadList_) imageDownloadList_->removeAllObjects();
        msgBox_ = std::move(fresh);
    }
    chnImgDownloadStatus_.store(0);
    finishUpdateChannelListFromServer_.store(false);
    fileTransfer_->setDelegate(nullptr);
}

std::shared_ptr<KSWapChannelMessageBox> Channel::msgBox() const
{
    // Returns a copy of the pointer, so callers use the box after the lock is released and a
    // reset() meanwhile cannot destroy it under them.
    std::lock_guard lock(mutex_);
    return msgBox_;
}

std::string Channel::companyid() const
{
    std::lock_guard lock(mutex_);
    return companyid_;
}

void Channel::setCompanyid(const std::optional<std::string>& companyId)
{
    // No value leaves the stored id alone; an empty string is a value and overwrites it.
    if (!companyId) return;
    std::lock_guard lock(mutex_);
    companyid_ = *companyId;
}

std::string Channel::chnVersion() const
{
    std::lock_guard lock(mutex_);
    return chnVersion_;
}

void Channel::setChnVersion(std::string version)
{
    std::lock_guard lock(mutex_);
    chnVersion_ = std::move(version);
}

void Channel::getWapChannelToken()
{
    auto cmd = std::make_shared<NetCmd_GetToken>();
    cmd->settype(kWapTokenType);
    cmd->settokenid(0);
    // A refusal is not reported: the caller hears only answers.
    (void)NetCenter::sharedNetCenter()->excuteCmd(cmd);
}

int Channel::unreadMailCount() const { return CoreData::sharedCoreData()->mailUnreadCount(); }

void Channel::processEIMServerToken(const ns::Notification& notification)
{
    const auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    const auto request = data ? std::dynamic_pointer_cast<EIM_RequestToken>(data->in_pParam()) : nullptr;
    // Token answers for other types arrive under the same name, so the request's own type decides
    // whether this one belongs here.
    if (!request || request->Type() != kWapTokenType) return;
    if (data->out_status() != 0) {
        reportToken(data->out_status(), std::nullopt);
        return;
    }
    // The engine can finish (status 0) and still carry an error code. A status of 2 is reported as
    // 2, but status 0 with error code 7 is reported as 1.
    if (data->out_errorcode() != 0) {
        reportToken(1, std::nullopt);
        return;
    }
    // Code 0 does not promise a token: if the answer is not an EIM_StringRecord, the listener gets
    // 0 with no value.
    const auto token = std::dynamic_pointer_cast<EIM_StringRecord>(data->out_pParam());
    reportToken(0, token ? std::optional<std::string>(token->Text()) : std::nullopt);
}

void Channel::reportToken(int code, const std::optional<std::string>& token)
{
    if (ChannelDelegate* listener = delegate())
        listener->channeldidReceiveWapTokentoken(*this, code, token);
    else
        CoreData::sharedCoreData()->channeldidReceiveWapTokentoken(code, token);
}

void Channel::processNewEMailMessage(const std::shared_ptr<ns::Object>& info) { msgBox()->processNewEMailMessage(info); }

void Channel::processReadEMailMessage(const std::shared_ptr<ns::Object>& info)
{
    msgBox()->processReadEMailMessage(info);
}

void Channel::processPlatformMessagemid(const std::string& channelId, const std::string& mid)
{
    // The box handles the message before the core data pops it by the same mid.
    msgBox()->processPlatformMessagemid(channelId, mid);
    CoreData::sharedCoreData()->popMessage(mid);
}

int Channel::processImageZipFile(const std::string& path)
{
    return KArith::unzipFiletoPath(path, KSWapChannelImagesDirectory().string()) ? 1 : 0;
}

void Channel::fileTransferconnectFileServerResult(FileTransfer&, const std::shared_ptr<FT_ConnectServer_Result>&) {}
void Channel::fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>&) {}
void Channel::fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>&) {}
void Channel::fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>&) {}
