#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"

#include <vector>

#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "platform/dispatch/Dispatch.h"

namespace {

// True when `cached` is stamped later than `incoming` (an absent stamp counts as the earliest).
bool stampedLater(const CEIMUserMsg& cached, const CEIMUserMsg& incoming)
{
    return cached.Stamp().value_or(ns::Date()) > incoming.Stamp().value_or(ns::Date());
}

}  // namespace

MucHistroyMsgNotifier::MucHistroyMsgNotifier() = default;

MucHistroyMsgNotifier::~MucHistroyMsgNotifier()
{
    cancelMUCMsgNotifier();
    cancelGroupMsgNotifier();
}

void MucHistroyMsgNotifier::setSinks(MucSink mucSink, GroupSink groupSink)
{
    std::lock_guard lock(sinkMutex_);
    mucSink_ = std::move(mucSink);
    groupSink_ = std::move(groupSink);
}

template <class Entry>
void MucHistroyMsgNotifier::queue(Lane<Entry>& lane, const std::string& id, Entry entry)
{
    std::lock_guard lock(lane.mutex);
    Entry& cached = lane.cache[id];
    // An entry stamped later than the new message stays.
    if (!cached.msg || !stampedLater(*cached.msg, *entry.msg)) cached = std::move(entry);
}

template <class Entry>
void MucHistroyMsgNotifier::start(Lane<Entry>& lane, void (MucHistroyMsgNotifier::*flush)(std::uint64_t))
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lane.mutex);
        if (lane.status.load() == 1) return;  // the scheduled flush takes this update too
        lane.status.store(1);
        generation = ++lane.generation;
    }
    std::weak_ptr<MucHistroyMsgNotifier> weak = weak_from_this();
    dispatch::after(interval() / 1000.0, dispatch::mainQueue(), [weak, flush, generation] {
        if (auto self = weak.lock()) ((*self).*flush)(generation);
    });
}

// A cancel drops the updates waiting for the flush (they belong to a login that ended) and
// makes the scheduled flush do nothing.
template <class Entry>
void MucHistroyMsgNotifier::cancel(Lane<Entry>& lane)
{
    std::lock_guard lock(lane.mutex);
    lane.status.store(0);
    lane.cache.clear();
}

template <class Entry>
std::map<std::string, Entry> MucHistroyMsgNotifier::take(Lane<Entry>& lane, std::uint64_t generation)
{
    std::map<std::string, Entry> entries;
    std::lock_guard lock(lane.mutex);
    // A cancelled flush does nothing, and so does one that a cancel and a new start replaced
    // (the new one is scheduled for its own time).
    if (lane.status.load() != 1 || generation != lane.generation) return entries;
    entries.swap(lane.cache);
    lane.status.store(0);
    return entries;
}

void MucHistroyMsgNotifier::addMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)
{
    if (!msg || msg->RoomID().empty()) return;
    queue(rooms_, msg->RoomID(), MucEntry{msg, isHistory});
    startMUCMsgNotifier();
}

void MucHistroyMsgNotifier::addGroupMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg || msg->groupID().empty()) return;
    queue(groups_, msg->groupID(), GroupEntry{msg});
    startGroupMsgNotifier();
}

void MucHistroyMsgNotifier::startMUCMsgNotifier() { start(rooms_, &MucHistroyMsgNotifier::flushMuc); }
void MucHistroyMsgNotifier::startGroupMsgNotifier() { start(groups_, &MucHistroyMsgNotifier::flushGroup); }
void MucHistroyMsgNotifier::cancelMUCMsgNotifier() { cancel(rooms_); }
void MucHistroyMsgNotifier::cancelGroupMsgNotifier() { cancel(groups_); }

// The sinks run after the lane's lock is released: a sink may queue again.
void MucHistroyMsgNotifier::flushMuc(std::uint64_t generation)
{
    const auto entries = take(rooms_, generation);
    MucSink sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = mucSink_;
    }
    if (!sink) return;
    for (const auto& [roomId, entry] : entries) sink(entry.msg, entry.isHistory);
}

void MucHistroyMsgNotifier::flushGroup(std::uint64_t generation)
{
    const auto entries = take(groups_, generation);
    GroupSink sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = groupSink_;
    }
    if (!sink) return;
    for (const auto& [groupId, entry] : entries) sink(entry.msg);
}
