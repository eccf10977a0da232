#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"

#include <algorithm>

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Store kind of a web-app notice when it is deleted on the server.
constexpr std::uint8_t kWapBoxDeleteGeneral = 1;

unsigned mailUnreadCount()
{
    return static_cast<unsigned>(std::max(0, CoreData::sharedCoreData()->mailUnreadCount()));
}

}  // namespace

KSWapChannelUnreadCountInfo::KSWapChannelUnreadCountInfo(const std::string& channelId, unsigned count)
    : dictionary_{{kKSWapChannelUnreadCountChangedChannelIDInfoKey, ns::Value(channelId)},
                  {kKSWapChannelUnreadCountChangedMsgCountInfoKey, ns::Value(count)}}
{
}

std::string KSWapChannelUnreadCountInfo::channelID() const
{
    return dictionary_[kKSWapChannelUnreadCountChangedChannelIDInfoKey].stringValue();
}

unsigned KSWapChannelUnreadCountInfo::msgCount() const
{
    return static_cast<unsigned>(dictionary_[kKSWapChannelUnreadCountChangedMsgCountInfoKey].intValue());
}

ns::Value KSWapChannelUnreadCountInfo::valueForKey(std::string_view key) const { return dictionary_[key]; }

KSWapChannelMessageBox::KSWapChannelMessageBox() = default;
KSWapChannelMessageBox::~KSWapChannelMessageBox() = default;

unsigned KSWapChannelMessageBox::unreadMsgCountForChannel(const std::string& channelId) const
{
    if (channelId == kMailChannelID) return mailUnreadCount();
    std::lock_guard lock(mutex_);
    const auto found = channelDict_.find(channelId);
    return found == channelDict_.end() ? 0 : static_cast<unsigned>(found->second.size());
}

unsigned KSWapChannelMessageBox::totalUnreadMsgCount(const std::vector<std::string>& channelIds) const
{
    unsigned total = 0;
    for (const std::string& id : channelIds) {
        if (id != kMailChannelID) total += unreadMsgCountForChannel(id);
    }
    return total + mailUnreadCount();
}

void KSWapChannelMessageBox::setMessageReadForChannel(const std::string& channelId)
{
    if (channelId == kMailChannelID) return;
    std::vector<std::string> read;
    {
        std::lock_guard lock(mutex_);
        const auto found = channelDict_.find(channelId);
        if (found != channelDict_.end()) read.swap(found->second);
    }
    auto center = NetCenter::sharedNetCenter();
    for (const std::string& mid : read) {
        auto cmd = std::make_shared<NetCmd_DeleteMessage>();
        cmd->setmsgType(kWapBoxDeleteGeneral);
        cmd->setmid(mid);
        // No answer is awaited: a delete that does not reach the server only means the notice
        // comes again.
        (void)center->excuteCmd(cmd);
    }
    postNotificitionunreadMsgCount(channelId, 0);
}

void KSWapChannelMessageBox::processNewEMailMessage(const std::shared_ptr<ns::Object>& /*info*/)
{
    postNotificitionunreadMsgCount(kMailChannelID, mailUnreadCount());
}

void KSWapChannelMessageBox::processReadEMailMessage(const std::shared_ptr<ns::Object>& /*info*/)
{
    postNotificitionunreadMsgCount(kMailChannelID, mailUnreadCount());
}

void KSWapChannelMessageBox::processPlatformMessagemid(const std::string& channelId, const std::string& mid)
{
    unsigned count = 0;
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string>& list = channelDict_[channelId];
        if (std::find(list.begin(), list.end(), mid) != list.end()) return;
        list.push_back(mid);
        count = static_cast<unsigned>(list.size());
    }
    CoreData::sharedCoreData()->popMessage(mid);
    postNotificitionunreadMsgCount(channelId, count);
}

std::vector<std::string> KSWapChannelMessageBox::midListWithChannelID(const std::string& channelId)
{
    std::lock_guard lock(mutex_);
    return channelDict_[channelId];
}

void KSWapChannelMessageBox::postNotificitionunreadMsgCount(const std::string& channelId, unsigned count)
{
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kKSWapChannelUnreadCountChangedNotification, std::make_shared<KSWapChannelUnreadCountInfo>(channelId, count));
}
