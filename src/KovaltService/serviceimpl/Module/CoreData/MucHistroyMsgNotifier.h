#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CEIMKVGroupMsg;
class CEIMMUCMsg;

// Coalesces the recent-row updates of room and user-defined group messages: within one interval
// (500 ms) only the newest message of each room or group reaches its row, once, so a burst (a
// room's history) moves the row once. The first queued message schedules a flush on the main
// queue after the interval (dispatch::after, so a manual clock drives it in tests); a message
// that arrives while a flush is scheduled joins it; a cancel makes a scheduled flush do nothing.
//
// Threads: messages are queued from any thread; each cache is guarded by its own mutex. A flush
// takes its cache under that mutex and hands the entries to the sink after releasing it, so a
// sink may queue again (and take any lock of the data store) without deadlock. The sinks are
// set once, before the first message, by the owner (the data store); without a sink a flush
// drops its entries.
class MucHistroyMsgNotifier : public std::enable_shared_from_this<MucHistroyMsgNotifier> {
public:
    using MucSink = std::function<void(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)>;
    using GroupSink = std::function<void(const std::shared_ptr<CEIMKVGroupMsg>& msg)>;

    MucHistroyMsgNotifier();
    ~MucHistroyMsgNotifier();
    MucHistroyMsgNotifier(const MucHistroyMsgNotifier&) = delete;
    MucHistroyMsgNotifier& operator=(const MucHistroyMsgNotifier&) = delete;

    void setSinks(MucSink mucSink, GroupSink groupSink);

    // Milliseconds between the first queued update and its flush (500).
    double interval() const { return interval_.load(); }
    void setInterval(double milliseconds) { interval_.store(milliseconds); }
    // 1 while a room (group) flush is scheduled, else 0.
    unsigned status() const { return rooms_.status.load(); }
    unsigned gStatus() const { return groups_.status.load(); }

    // Queues the room's row update; the cached message is replaced unless it is stamped later
    // than this one. A message without a room id is ignored.
    void addMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory);
    // The same for a group (by groupID); a message without one is ignored.
    void addGroupMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg);

    void startMUCMsgNotifier();
    void startGroupMsgNotifier();
    void cancelMUCMsgNotifier();
    void cancelGroupMsgNotifier();

private:
    struct MucEntry {
        std::shared_ptr<CEIMMUCMsg> msg;
        bool isHistory = false;
    };
    struct GroupEntry {
        std::shared_ptr<CEIMKVGroupMsg> msg;
    };
    // One coalescing lane (the rooms', the groups'): the newest entry per id and the flush state.
    template <class Entry>
    struct Lane {
        std::mutex mutex;
        std::atomic<unsigned> status{0};
        std::uint64_t generation = 0;        // names the scheduled flush; mutex
        std::map<std::string, Entry> cache;  // id -> newest entry; mutex
    };
    template <class Entry>
    void queue(Lane<Entry>& lane, const std::string& id, Entry entry);
    template <class Entry>
    void start(Lane<Entry>& lane, void (MucHistroyMsgNotifier::*flush)(std::uint64_t));
    template <class Entry>
    static void cancel(Lane<Entry>& lane);
    // The lane's entries when the flush `generation` is still the scheduled one (else none);
    // the lane is idle afterwards.
    template <class Entry>
    static std::map<std::string, Entry> take(Lane<Entry>& lane, std::uint64_t generation);
    void flushMuc(std::uint64_t generation);
    void flushGroup(std::uint64_t generation);

    std::atomic<double> interval_{500.0};
    Lane<MucEntry> rooms_;
    Lane<GroupEntry> groups_;
    std::mutex sinkMutex_;
    MucSink mucSink_;      // sinkMutex_
    GroupSink groupSink_;  // sinkMutex_
};
