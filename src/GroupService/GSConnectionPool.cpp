/*
 * Finds a connection by two lookups, group to address in mapping_ and address to connection in
 * serverDict_, so groups served at one address share a connection. Each request is wrapped in a
 * record that the connection sends. Connections due to close first leave the table under mutex_
 * and are disconnected after it is released, because a disconnect may come back through
 * closeConnection and the mutex is not recursive. The idle monitor is a chain of one-shot timers
 * tied to a generation number. A group needs an address before its first request, and opening a
 * connection does not start the monitor.
 */
#include "GroupService/GSConnectionPool.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSAnswerIQProcessor.h"
#include "GroupService/GSServerConnection.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The label of each new connection, numbered from 1 for the process.
constexpr const char* kConnectionLabelFormat = "杀手锏{}号";

// Gives the parser types one common function signature, so the table below can hold plain function
// pointers and stay constexpr.
template <class T>
std::shared_ptr<GSIQProcessorDelegate> make()
{
    return std::make_shared<T>();
}

// Event type → answer parser; the types not listed are answered by messages or pushes.
struct ProcessorRow {
    unsigned type;
    std::shared_ptr<GSIQProcessorDelegate> (*make)();
};
// Types 17 and 18, 19 and 20, and 21 and 22 share a parser class. Type 16, kMessageEventType, has
// no row, so a message's record carries a null parser.
constexpr ProcessorRow kProcessors[] = {
    {1, make<updateGroupInfoIQProcessor>},      {2, make<editGroupInfoIQProcessor>},
    {3, make<updateGroupMembersIQProcessor>},   {6, make<fetchHistroyMessageIQProcessor>},
    {7, make<inviteContactsIQProcessor>},       {8, make<rejectInviteIQProcessor>},
    {9, make<acceptInviteIQProcessor>},         {10, make<requestQuitGroupIQProcessor>},
    {11, make<removeGroupMemberIQProcessor>},   {12, make<setAdministratorIQProcessor>},
    {13, make<cancelAdministratorIQProcessor>}, {14, make<transferGroupIQProcessor>},
    {15, make<disbandGroupIQProcessor>},        {17, make<SharedFileListIQProcessor>},
    {18, make<SharedFileListIQProcessor>},      {19, make<UploadfileIQProcessor>},
    {20, make<UploadfileIQProcessor>},          {21, make<DownloadFileIQProcessor>},
    {22, make<DownloadFileIQProcessor>},        {25, make<FileInfoWithSIDProcessor>},
    {26, make<FileInfoWithImgIDProcessor>},     {27, make<ActiveUploadFileProcessor>},
};

}  // namespace

std::shared_ptr<GSIQProcessorDelegate> GSConnectionPool::iqProcessorWithEventType(unsigned type)
{
    for (const ProcessorRow& row : kProcessors) {
        // Each call builds a new parser, so two requests in flight never share one.
        if (row.type == type) return row.make();
    }
    return nullptr;
}

void GSConnectionPool::sendDatatoGIDeventIQIDeventTypeinParam(const std::string& data, const std::string& gid,
                                                              unsigned eventID, int type,
                                                              std::shared_ptr<ns::Object> inParam)
{
    const auto connection = serverWithGID(gid);
    if (!connection) {
        ns::logWarning("[GroupService] group {}: request {} (type {}) dropped, no server address is known", gid,
                       eventID, type);
        return;  // no route for this group
    }
    ns::logDebug("[GroupService] group {}: request {} (type {}) to connection {} (state {})", gid, eventID, type,
                 connection->code(), connection->status());
    connection->activeGroup(gid);
    std::string jid;
    {
        // Token, JID and delegate are handed over again with every request, which is how a value
        // changed by the setters reaches a connection that is already open. The connection's
        // setters run under the pool's mutex here and must not call back into the pool.
        std::lock_guard lock(mutex_);
        connection->setToken(token_);
        connection->setJid(jid_);
        connection->setDelegate(delegate_);
        jid = jid_;
    }
    auto record = std::make_shared<XSEventInfo>();
    record->setsys_iqID(static_cast<int>(eventID));
    record->setsys_EventType(type);
    record->setsys_iMaxDelayTime(GSServerConnection::kMaxDelayTime);
    record->setin_pParam(inParam ? std::move(inParam) : EIM_StringRecord::make(gid));
    record->setsendataBuf(data);
    record->setgroupID(gid);
    // A negative type wraps to a large unsigned number, matches no row and gets a null parser.
    record->setiqProcessor(iqProcessorWithEventType(static_cast<unsigned>(type)));
    // With the JID "u@h" and event 42 the extended id is "u@h_42". The local copy of the JID is
    // used because the lock is gone by now.
    if (type == kMessageEventType) record->setextendID(fmt::format("{}_{}", jid, eventID));
    connection->sendDatawithEventData(data, record);
}

// Scans the whole table for the smallest activation time. At now = 1000, with connections last
// active at 900 and 950 and one not yet connected (counted as 1000), the one at 900 is taken. The
// comparison is strict, so on a tie the first address in map order goes. The caller must
// disconnect the result after unlocking.
std::shared_ptr<GSServerConnection> GSConnectionPool::takeLeastActiveLocked()
{
    const double now = dispatch::clock()->now();
    auto chosen = serverDict_.end();
    double oldest = std::numeric_limits<double>::infinity();
    for (auto it = serverDict_.begin(); it != serverDict_.end(); ++it) {
        // A connection that has not connected yet holds requests waiting for it: active now.
        const double last = it->second->activationTime().value_or(now);
        if (chosen == serverDict_.end() || last < oldest) {
            chosen = it;
            oldest = last;
        }
    }
    if (chosen == serverDict_.end()) return nullptr;
    // Moved out before the erase, which would otherwise drop the table's reference before the
    // caller can disconnect the connection.
    auto connection = std::move(chosen->second);
    serverDict_.erase(chosen);
    return connection;
}

std::shared_ptr<GSServerConnection> GSConnectionPool::serverWithGID(const std::string& gid)
{
    std::shared_ptr<GSServerConnection> evicted;
    std::shared_ptr<GSServerConnection> connection;
    {
        // One lock spans lookup, eviction and insertion, so two threads asking for the same
        // address cannot both open a connection. open() below runs under it too and must not call
        // back into the pool.
        std::lock_guard lock(mutex_);
        const auto route = mapping_.find(gid);
        if (route == mapping_.end()) return nullptr;
        const std::string addr = route->second;
        if (const auto open = serverDict_.find(addr); open != serverDict_.end()) return open->second;
        // At most one connection makes room for one new one: a table at its limit of 3 goes to 2
        // and back to 3. An address that is already open has returned above and evicts nothing.
        if (serverDict_.size() >= maxConnectionCount_) evicted = takeLeastActiveLocked();
        connection = GSServerConnection::initWithAddr(addr);
        connection->setPool(std::static_pointer_cast<GSConnectionPool>(shared_from_this()));
        connection->setCode(fmt::format(kConnectionLabelFormat, connectionCounter_++));
        connection->open();
        serverDict_[addr] = connection;
    }
    if (evicted) evicted->disconnectWithTerminateTag(true);
    return connection;
}

// Does not look at the limit: one connection goes even when the table has room, and an empty table
// is left alone.
void GSConnectionPool::disconnectOneInactiveConnection()
{
    std::shared_ptr<GSServerConnection> evicted;
    {
        std::lock_guard lock(mutex_);
        evicted = takeLeastActiveLocked();
    }
    if (evicted) evicted->disconnectWithTerminateTag(true);
}

void GSConnectionPool::closeConnection(const std::shared_ptr<GSServerConnection>& connection)
{
    if (!connection) return;
    {
        std::lock_guard lock(mutex_);
        const auto it = serverDict_.find(connection->addr());
        // The address may already belong to a newer connection, so the pointer is compared too; a
        // late close of the old one must not remove its successor.
        if (it != serverDict_.end() && it->second == connection) serverDict_.erase(it);
    }
    // The worker holds the connection strongly, so it lives through its shutdown, but the pool
    // only weakly, so a queued shutdown does not prolong the pool's life.
    dispatch::globalQueue().async([weak = std::weak_ptr<GSConnectionPool>(
                                       std::static_pointer_cast<GSConnectionPool>(shared_from_this())),
                                   connection] {
        connection->disconnectWithTerminateTag(false);
        const auto self = weak.lock();
        if (!self) return;
        bool empty = false;
        {
            std::lock_guard lock(self->mutex_);
            // Read after the shutdown, so a connection opened in the meantime keeps the monitor
            // going. The result is kept in a local because stopMonitor takes the same mutex.
            empty = self->serverDict_.empty();
        }
        if (empty) self->stopMonitor();
    });
}

void GSConnectionPool::closeAllConnections()
{
    std::map<std::string, std::shared_ptr<GSServerConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the table in one step: a closeConnection call made during the
        // disconnects below finds nothing to erase, and the loop walks a map no other thread can
        // change.
        closing.swap(serverDict_);
    }
    for (const auto& [addr, connection] : closing) connection->disconnectWithTerminateTag(true);
    stopMonitor();
}

void GSConnectionPool::updateAddrforGroupWithGroupID(const std::string& addr, const std::string& gid)
{
    std::shared_ptr<GSServerConnection> old;
    {
        std::lock_guard lock(mutex_);
        const auto route = mapping_.find(gid);
        if (route != mapping_.end()) {
            // An unchanged address moves nothing, so pending requests are not sent twice.
            if (route->second == addr) return;
            if (const auto open = serverDict_.find(route->second); open != serverDict_.end()) old = open->second;
        }
        // The new route must be stored before the loop below, because each re-send looks the group
        // up again and would otherwise return to the old connection. The old connection was looked
        // up above, while the old address was still known.
        mapping_[gid] = addr;
    }
    if (!old) return;
    // Runs unlocked, since sending takes the mutex itself. Each request gets a new record, with a
    // new parser and a new time limit, but keeps its event id and input record.
    for (const auto& info : old->inActiveGroup(gid)) {
        sendDatatoGIDeventIQIDeventTypeinParam(info->sendataBuf(), info->groupID(),
                                               static_cast<unsigned>(info->sys_iqID()), info->sys_EventType(),
                                               info->in_pParam());
    }
}

// ---- idle monitor ----

void GSConnectionPool::startMonitor()
{
    std::uint64_t generation = 0;
    double period = 0;
    {
        std::lock_guard lock(mutex_);
        if (monitorRunning_) return;
        monitorRunning_ = true;
        generation = ++monitorGeneration_;
        // The spacing of the scans is fixed here for the whole run. A later
        // setConnectionPollTimeInterval changes the idle limit at the next scan, but the spacing
        // only after a stop and a new start.
        period = connectionPollTimeInterval_;
    }
    scheduleScan(generation, period);
}

// Arms one timer, which arms the next after its scan. The generation marks the run it belongs to:
// if a run started as 1 is stopped (2) and started again (3), the old timer wakes, sees 3 and
// ends, so two chains never scan side by side.
void GSConnectionPool::scheduleScan(std::uint64_t generation, double period)
{
    const std::weak_ptr<GSConnectionPool> weak = std::static_pointer_cast<GSConnectionPool>(shared_from_this());
    dispatch::after(period, XSEventProcessor::timerQueue(), [weak, generation, period] {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->monitorGeneration_ != generation) return;
        }
        self->pollConnections();
        bool running = false;
        {
            std::lock_guard lock(self->mutex_);
            // Checked a second time because pollConnections stops the monitor itself when the
            // table is empty.
            running = self->monitorGeneration_ == generation;
        }
        if (running) self->scheduleScan(generation, period);
    });
}

void GSConnectionPool::stopMonitor()
{
    std::lock_guard lock(mutex_);
    // A timer already waiting is not cancelled; the new number makes it end without a scan when it
    // fires.
    ++monitorGeneration_;
    monitorRunning_ = false;
}

bool GSConnectionPool::monitorRunning() const
{
    std::lock_guard lock(mutex_);
    return monitorRunning_;
}

void GSConnectionPool::pollConnections()
{
    std::vector<std::shared_ptr<GSServerConnection>> idle;
    bool empty = false;
    {
        std::lock_guard lock(mutex_);
        const double now = dispatch::clock()->now();
        for (auto it = serverDict_.begin(); it != serverDict_.end();) {
            const auto last = it->second->activationTime();
            // Whole seconds are compared: at a limit of 120, 120.9 idle seconds count as 120 and
            // stay, while 121 closes. The absolute value also counts a time ahead of the clock as
            // idle. A connection without an activation time counts as 0 and stays.
            const double seconds = last ? std::floor(std::fabs(now - *last)) : 0.0;
            if (seconds > connectionPollTimeInterval_) {
                idle.push_back(it->second);
                it = serverDict_.erase(it);
            } else {
                ++it;
            }
        }
        empty = serverDict_.empty();
    }
    for (const auto& connection : idle) connection->disconnectWithTerminateTag(true);
    if (empty) stopMonitor();
}

// ---- tables and settings ----

std::vector<std::shared_ptr<GSServerConnection>> GSConnectionPool::connections() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<GSServerConnection>> list;
    for (const auto& [addr, connection] : serverDict_) list.push_back(connection);
    return list;
}

std::shared_ptr<GSServerConnection> GSConnectionPool::connectionForAddress(const std::string& addr) const
{
    std::lock_guard lock(mutex_);
    const auto it = serverDict_.find(addr);
    return it == serverDict_.end() ? nullptr : it->second;
}

std::optional<std::string> GSConnectionPool::addressForGroup(const std::string& gid) const
{
    std::lock_guard lock(mutex_);
    const auto it = mapping_.find(gid);
    if (it == mapping_.end()) return std::nullopt;
    return it->second;
}

void GSConnectionPool::setAddressForGroup(const std::string& gid, const std::string& addr)
{
    std::lock_guard lock(mutex_);
    // Changes the route only. Requests pending on the old connection stay there, unlike in
    // updateAddrforGroupWithGroupID.
    mapping_[gid] = addr;
}

void GSConnectionPool::removeGroup(const std::string& gid)
{
    std::lock_guard lock(mutex_);
    // Later requests for the group are dropped; its connection stays open, as other groups may
    // share it.
    mapping_.erase(gid);
}

std::string GSConnectionPool::jid() const
{
    std::lock_guard lock(mutex_);
    return jid_;
}

void GSConnectionPool::setJid(const std::string& jid)
{
    std::lock_guard lock(mutex_);
    jid_ = jid;
}

std::string GSConnectionPool::token() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

void GSConnectionPool::setToken(const std::string& token)
{
    std::lock_guard lock(mutex_);
    token_ = token;
}

std::shared_ptr<GSServerConnectionDelegate> GSConnectionPool::delegate() const
{
    std::lock_guard lock(mutex_);
    // Null once the delegate has been destroyed.
    return delegate_.lock();
}

void GSConnectionPool::setDelegate(std::weak_ptr<GSServerConnectionDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

unsigned GSConnectionPool::maxConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return maxConnectionCount_;
}

void GSConnectionPool::setMaxConnectionCount(unsigned count)
{
    std::lock_guard lock(mutex_);
    // Closes nothing by itself; the limit is next checked when serverWithGID opens a connection.
    maxConnectionCount_ = count;
}

double GSConnectionPool::connectionPollTimeInterval() const
{
    std::lock_guard lock(mutex_);
    return connectionPollTimeInterval_;
}

void GSConnectionPool::setConnectionPollTimeInterval(double seconds)
{
    std::lock_guard lock(mutex_);
    connectionPollTimeInterval_ = seconds;
}

unsigned GSConnectionPool::connectionCounter() const
{
    std::lock_guard lock(mutex_);
    return connectionCounter_;
}

void GSConnectionPool::setConnectionCounter(unsigned counter)
{
    std::lock_guard lock(mutex_);
    // Sets the number in the next connection's label; labels already given stay.
    connectionCounter_ = counter;
}
