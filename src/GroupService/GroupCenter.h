#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class GSConnectionPool;
class GSServerConnection;
class GroupService;
class XSEventInfo;

// The process-wide hub of the group service: it knows the group-service object, owns the one
// connection pool and the group-service token, hands the token to the pool and to every open
// connection (starting the authentication of those waiting for it), forwards every request to
// the pool, starts the pool's idle monitor once a connection has authenticated, moves a
// group's pending requests when a server answers that the group was transferred, and tells
// which transport a group's connection uses.
//
// Made on first use and kept until exit. Its own fields take its mutex; the tables are the
// pool's, under the pool's lock. No lock is held while the pool or a connection is called.
// Any thread.
class GroupCenter : public ns::Object {
public:
    GroupCenter();
    ~GroupCenter() override;
    static std::shared_ptr<GroupCenter> defaultCenter();
    const char* className() const override { return "GroupCenter"; }

    // The group service (held weakly: it registers itself here when it is made).
    std::shared_ptr<GroupService> service() const;
    void setService(std::weak_ptr<GroupService> service);
    // The pool; null after close().
    std::shared_ptr<GSConnectionPool> connectionPool() const;
    std::string token() const;

    // Keeps the token, gives it to the pool, makes the group service the pool's delegate, and
    // gives every open connection the token and that delegate; a connection waiting for its
    // authentication (state 2) starts it now.
    void open(const std::string& token);
    // Forgets the token and closes every connection with the terminate stanza.
    void reset();
    // Gives up the pool.
    void close();
    // Passes the request on to the pool unchanged.
    void sendDatatoGIDeventIQIDeventTypeinParam(const std::string& data, const std::string& gid, unsigned eventID,
                                                int type, std::shared_ptr<ns::Object> inParam);
    // Starts the pool's idle monitor.
    void authSuccessForConnection(GSServerConnection* connection);
    // Moves the group named by the record's GSGroupTransferInfo: takes the group off its old
    // connection with its pending requests, records the new address, and sends those requests
    // again to the new server with their own ids. The announcing request is not sent again.
    void processGroupTransferEvent(const std::shared_ptr<XSEventInfo>& info);
    // 1 (TCP) for a group without a connection; otherwise the transport of its connection's
    // facade. Asking opens (creates, does not connect) the connection of a group that has an
    // address.
    unsigned connectionProtocolForGroup(const std::string& gid) const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<GroupService> service_;
    std::shared_ptr<GSConnectionPool> connectionPool_;
    std::string token_;
};
