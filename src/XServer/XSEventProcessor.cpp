/*
 * Keeps pending requests in a map and lets finish, removal and time-out compete for a record's
 * time-out handle. addEvent stores a record and schedules its time-out; an answer matched by event
 * id or extendID goes through finishLocked, an expired delay through processEventTimeout. Both
 * paths end in report and eraseIfCurrent, but finishLocked reports with the mutex held and the
 * timer path without it.
 */
#include "XServer/XSEventProcessor.h"

#include <atomic>
#include <utility>

#include "XServer/XSEventInfo.h"
#include "platform/dispatch/Dispatch.h"

namespace {

std::atomic<int> gEventIDCounter{0};

std::string keyOf(const XSEventInfo& info)
{
    return std::to_string(info.sys_iqID());
}

}  // namespace

int XSEventProcessor::newEventID()
{
    // fetch_add answers the value before the addition, so the first id is 0 + 1 = 1.
    return gEventIDCounter.fetch_add(1) + 1;
}

void XSEventProcessor::resetEventIDMaker()
{
    // Ids repeat after this: a record still pending under "1" is replaced when a new one with id 1
    // is registered.
    gEventIDCounter.store(0);
}

dispatch::Queue& XSEventProcessor::timerQueue()
{
    static const std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("kovalt.xserver.timers");
    return *queue;
}

void XSEventProcessor::setDelegate(std::weak_ptr<XSEventProcessorDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<XSEventProcessorDelegate> XSEventProcessor::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void XSEventProcessor::report(const std::shared_ptr<XSEventInfo>& info)
{
    if (const auto receiver = delegate()) receiver->xsEventProcessordidFinishEvent(this, info);
}

void XSEventProcessor::addEvent(const std::shared_ptr<XSEventInfo>& info)
{
    if (!info) return;
    auto timeout = std::make_shared<XSTimeout>();
    {
        std::lock_guard lock(mutex_);
        // A record registered again gets a fresh handle; the closure of its earlier registration
        // holds the old one and finds it disarmed.
        if (const auto old = info->timer()) old->disarm();
        info->settimer(timeout);
        auto& slot = eventDict_[keyOf(*info)];
        if (slot && slot != info) {
            if (const auto replaced = slot->timer()) replaced->disarm();
        }
        slot = info;
    }
    const std::weak_ptr<XSEventProcessor> weakSelf =
        std::static_pointer_cast<XSEventProcessor>(shared_from_this());
    // The closure keeps the record alive until the delay has passed, even when it finished
    // earlier, but holds the table weakly.
    dispatch::after(info->sys_iMaxDelayTime(), timerQueue(), [weakSelf, info, timeout] {
        if (!timeout->isArmed()) return;
        if (const auto self = weakSelf.lock()) self->processEventTimeout(info);
    });
}

// A time-out of the timer queue: claims the record (a finish racing with it then finds it no
// longer pending), reports it as timed out without the lock, then removes it.
void XSEventProcessor::processEventTimeout(const std::shared_ptr<XSEventInfo>& info)
{
    {
        std::lock_guard lock(mutex_);
        const auto timeout = info->timer();
        if (!timeout || !timeout->disarm()) return;
    }
    info->setout_status(2);
    report(info);
    std::lock_guard lock(mutex_);
    // The receiver may have registered another record under this key during the report; that one
    // stays.
    eraseIfCurrent(info);
}

void XSEventProcessor::eraseIfCurrent(const std::shared_ptr<XSEventInfo>& info)
{
    const auto it = eventDict_.find(keyOf(*info));
    if (it != eventDict_.end() && it->second == info) eventDict_.erase(it);
}

std::shared_ptr<XSEventInfo> XSEventProcessor::eventInfoWithID(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = eventDict_.find(key);
    if (it == eventDict_.end()) return nullptr;
    const auto timeout = it->second->timer();
    if (timeout && !timeout->isArmed()) return nullptr;  // its time-out is being reported
    return it->second;
}

void XSEventProcessor::finishLocked(const std::shared_ptr<XSEventInfo>& info, int status, int errorCode,
                                    std::shared_ptr<ns::Object> outParam, bool keepOutcome)
{
    // An explicit time-out keeps the error code and result already in the record.
    if (!keepOutcome) {
        info->setout_errorCode(errorCode);
        info->setout_pParam(std::move(outParam));
    }
    info->setout_status(static_cast<std::uint8_t>(status));
    if (const auto timeout = info->timer()) timeout->disarm();
    info->settimer(nullptr);
    report(info);
    // The record leaves the table only after the report, so a receiver still sees it through
    // fetchEventDict.
    eraseIfCurrent(info);
}

void XSEventProcessor::finishEventWithEventIDstatuserrorCodeoutParam(const std::string& key, int status,
                                                                     int errorCode,
                                                                     std::shared_ptr<ns::Object> outParam)
{
    std::lock_guard lock(mutex_);
    if (const auto info = eventInfoWithID(key)) finishLocked(info, status, errorCode, std::move(outParam), false);
}

void XSEventProcessor::finishEventWithExtendIDstatuserrorCodeoutParam(const std::string& extendID, int status,
                                                                      int errorCode,
                                                                      std::shared_ptr<ns::Object> outParam)
{
    if (extendID.empty()) return;
    std::lock_guard lock(mutex_);
    // Keys sort as text: with ids 9 and 10 sharing an extendID, "10" comes first and is the one
    // finished.
    for (const auto& [key, info] : eventDict_) {
        if (info->extendID() != extendID || !eventInfoWithID(key)) continue;
        const auto found = info;  // the report may change the table
        finishLocked(found, status, errorCode, std::move(outParam), false);
        return;
    }
}

void XSEventProcessor::timeoutEventWithEventID(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // The 0 and nullptr are not stored, since keepOutcome is true.
    if (const auto info = eventInfoWithID(key)) finishLocked(info, 2, 0, nullptr, true);
}

void XSEventProcessor::postEventWithEventTypeoutParam(int type, std::shared_ptr<ns::Object> outParam)
{
    auto info = std::make_shared<XSEventInfo>();
    info->setsys_EventType(type);
    info->setout_status(0);
    info->setout_errorCode(0);
    info->setout_pParam(std::move(outParam));
    // The record keeps sys_iqID 0 and has no time-out handle; nothing here takes the table's lock
    // around the report.
    report(info);
}

void XSEventProcessor::removeEvent(const std::shared_ptr<XSEventInfo>& info)
{
    if (!info) return;
    std::lock_guard lock(mutex_);
    if (const auto timeout = info->timer()) timeout->disarm();
    info->settimer(nullptr);
    eraseIfCurrent(info);
}

void XSEventProcessor::removeEventFromArray(const std::vector<std::shared_ptr<XSEventInfo>>& infos)
{
    std::lock_guard lock(mutex_);
    // removeEvent locks again, which the recursive mutex allows; the outer lock makes the batch
    // one step for other threads.
    for (const auto& info : infos) removeEvent(info);
}

void XSEventProcessor::fetchEventDict(const std::function<void(EventDict&)>& fn)
{
    if (!fn) return;
    std::lock_guard lock(mutex_);
    // The function may call this object again on the same thread, but removing the entry it stands
    // on invalidates its iterator.
    fn(eventDict_);
}
