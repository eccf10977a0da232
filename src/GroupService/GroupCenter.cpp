/*
 * Holds the token, the group service and the connection pool in one shared place and passes
 * requests on to the pool. open hands the token and the service to the pool and its connections,
 * reset clears the token and closes the connections but keeps the pool, and close lets go of the
 * pool. The mutex guards only the fields: methods copy what they need under it and call the pool
 * or a connection after releasing it.
 */
#include "GroupService/GroupCenter.h"

#include "GroupService/GSConnectionPool.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSServerConnection.h"
#include "GroupService/GroupService.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XServer.h"

GroupCenter::GroupCenter() : connectionPool_(std::make_shared<GSConnectionPool>()) {}

GroupCenter::~GroupCenter() = default;

std::shared_ptr<GroupCenter> GroupCenter::defaultCenter()
{
    // A function-local static is built once, even when several threads make the first call
    // together.
    static const std::shared_ptr<GroupCenter> center = std::make_shared<GroupCenter>();
    return center;
}

std::shared_ptr<GroupService> GroupCenter::service() const
{
    std::lock_guard lock(mutex_);
    return service_.lock();
}

void GroupCenter::setService(std::weak_ptr<GroupService> service)
{
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
}

std::shared_ptr<GSConnectionPool> GroupCenter::connectionPool() const
{
    std::lock_guard lock(mutex_);
    // The returned pointer keeps the pool alive for the caller even if close runs meanwhile.
    return connectionPool_;
}

std::string GroupCenter::token() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

void GroupCenter::open(const std::string& token)
{
    std::shared_ptr<GSConnectionPool> pool;
    std::shared_ptr<GroupService> receiver;
    {
        std::lock_guard lock(mutex_);
        token_ = token;
        pool = connectionPool_;
        receiver = service_.lock();
    }
    if (!pool) return;
    pool->setToken(token);
    pool->setDelegate(receiver);
    for (const auto& connection : pool->connections()) {
        connection->setToken(token);
        connection->setDelegate(receiver);
        // The token has to be set first, since startCertification sends only when one is known.
        // Only state 2 has a link up with no authentication begun; a closed or connecting link
        // can't carry one yet.
        if (connection->status() == GSServerConnection::kStatusConnected) connection->startCertification();
    }
}

void GroupCenter::reset()
{
    std::shared_ptr<GSConnectionPool> pool;
    {
        std::lock_guard lock(mutex_);
        token_.clear();
        pool = connectionPool_;
    }
    if (pool) pool->closeAllConnections();
}

void GroupCenter::close()
{
    std::lock_guard lock(mutex_);
    // Other holders may keep the pool alive. A later open finds none, so it just stores the token
    // and returns.
    connectionPool_.reset();
}

void GroupCenter::sendDatatoGIDeventIQIDeventTypeinParam(const std::string& data, const std::string& gid,
                                                         unsigned eventID, int type,
                                                         std::shared_ptr<ns::Object> inParam)
{
    if (const auto pool = connectionPool()) {
        pool->sendDatatoGIDeventIQIDeventTypeinParam(data, gid, eventID, type, std::move(inParam));
    }
}

void GroupCenter::authSuccessForConnection(GSServerConnection* /*connection*/)
{
    if (const auto pool = connectionPool()) pool->startMonitor();
}

void GroupCenter::processGroupTransferEvent(const std::shared_ptr<XSEventInfo>& info)
{
    // A missing record, or an out parameter of another type, gives null and the event is ignored.
    const auto transfer = info ? std::dynamic_pointer_cast<GSGroupTransferInfo>(info->out_pParam()) : nullptr;
    const auto pool = connectionPool();
    if (!transfer || !pool) return;
    const std::string gid = transfer->gid();
    std::vector<std::shared_ptr<XSEventInfo>> moved;
    // Taken before the address changes, while the group still leads to its old connection. The
    // records leave that connection's table, so a late answer there can't finish a request that is
    // about to be sent again.
    if (const auto old = pool->serverWithGID(gid)) moved = old->inActiveGroup(gid);
    pool->setAddressForGroup(gid, transfer->address());
    // Sent only after the new address is set, and under the same event id and type as before.
    for (const auto& record : moved) {
        sendDatatoGIDeventIQIDeventTypeinParam(record->sendataBuf(), record->groupID(),
                                               static_cast<unsigned>(record->sys_iqID()), record->sys_EventType(),
                                               record->in_pParam());
    }
}

unsigned GroupCenter::connectionProtocolForGroup(const std::string& gid) const
{
    const auto pool = connectionPool();
    const auto connection = pool ? pool->serverWithGID(gid) : nullptr;
    // A group without a connection reports 1, as does every group once the pool is released.
    if (!connection) return 1;
    return connection->server()->currentProtocol();
}
