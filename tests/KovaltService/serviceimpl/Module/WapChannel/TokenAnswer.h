#pragma once

#include <memory>

#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "platform/foundation/NotificationCenter.h"

namespace channeltest {

// Posts the engine's answer to the web-app token request, without a token, with the engine's
// status (1 failed, 2 timed out), as the net center posts it.
inline void postWapTokenAnswer(int status)
{
    auto data = std::make_shared<NetCenterData>();
    auto request = std::make_shared<EIM_RequestToken>();
    request->setType(Channel::kWapTokenType);
    data->setIn_pParam(request);
    data->setOut_status(status);
    ns::NotificationCenter::defaultCenter().postNotificationName(kNCTokenMsgNotification, data);
}

}  // namespace channeltest
