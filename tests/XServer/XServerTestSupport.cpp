#include "tests/XServer/XServerTestSupport.h"

#include <future>

#include <gtest/gtest.h>

#include "XServer/XSEventProcessor.h"
#include "platform/dispatch/Dispatch.h"

namespace kvtest {

void settleTimers()
{
    // A task due now runs after every timer task due before it: the timer thread hands them to
    // the serial queue in the order of their due times.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    dispatch::after(0, XSEventProcessor::timerQueue(), [done] { done->set_value(); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

std::shared_ptr<XSEventInfo> pendingRecord(int iqID, int type, int maxDelay)
{
    auto info = std::make_shared<XSEventInfo>();
    info->setsys_iqID(iqID);
    info->setsys_EventType(type);
    info->setsys_iMaxDelayTime(maxDelay);
    return info;
}

}  // namespace kvtest
