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

void MucHistroyMsgNotifier::addMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)
{
    if (!msg || msg->RoomID().empty()) return;
    {
        std::lock_guard lock(msgCacheMutex_);
        MucEntry& entry = msgCacheDict_[msg->RoomID()];
        if (!entry.msg || !stampedLater(*entry.msg, *msg)) entry = MucEntry{msg, isHistory};
    }
    startMUCMsgNotifier();
}

void MucHistroyMsgNotifier::addGroupMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg || msg->groupID().empty()) return;
    {
        std::lock_guard lock(groupCacheMutex_);
        auto& cached = groupMsgCacheDict_[msg->groupID()];
        if (!cached || !stampedLater(*cached, *msg)) cached = msg;
    }
    startGroupMsgNotifier();
}

void MucHistroyMsgNotifier::startMUCMsgNotifier()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(msgCacheMutex_);
        if (status_.load() == 1) return;
        status_.store(1);
        generation = ++mucGeneration_;
    }
    std::weak_ptr<MucHistroyMsgNotifier> weak = weak_from_this();
    dispatch::after(interval() / 1000.0, dispatch::mainQueue(), [weak, generation] {
        if (auto self = weak.lock()) self->flushMuc(generation);
    });
}

void MucHistroyMsgNotifier::startGroupMsgNotifier()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(groupCacheMutex_);
        if (gStatus_.load() == 1) return;
        gStatus_.store(1);
        generation = ++groupGeneration_;
    }
    std::weak_ptr<MucHistroyMsgNotifier> weak = weak_from_this();
    dispatch::after(interval() / 1000.0, dispatch::mainQueue(), [weak, generation] {
        if (auto self = weak.lock()) self->flushGroup(generation);
    });
}

// A cancel drops the updates waiting for the flush (they belong to a login that ended) and
// makes the scheduled flush do nothing.
void MucHistroyMsgNotifier::cancelMUCMsgNotifier()
{
    std::lock_guard lock(msgCacheMutex_);
    status_.store(0);
    msgCacheDict_.clear();
}

void MucHistroyMsgNotifier::cancelGroupMsgNotifier()
{
    std::lock_guard lock(groupCacheMutex_);
    gStatus_.store(0);
    groupMsgCacheDict_.clear();
}

void MucHistroyMsgNotifier::flushMuc(std::uint64_t generation)
{
    std::map<std::string, MucEntry> entries;
    {
        std::lock_guard lock(msgCacheMutex_);
        // A cancelled flush does nothing, and so does one that a cancel and a new start
        // replaced (the new one is scheduled for its own time).
        if (status_.load() != 1 || generation != mucGeneration_) return;
        entries.swap(msgCacheDict_);
        status_.store(0);
    }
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
    std::map<std::string, std::shared_ptr<CEIMKVGroupMsg>> entries;
    {
        std::lock_guard lock(groupCacheMutex_);
        if (gStatus_.load() != 1 || generation != groupGeneration_) return;
        entries.swap(groupMsgCacheDict_);
        gStatus_.store(0);
    }
    GroupSink sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = groupSink_;
    }
    if (!sink) return;
    for (const auto& [groupId, msg] : entries) sink(msg);
}
