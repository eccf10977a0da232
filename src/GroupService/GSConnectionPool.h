#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class GSIQProcessorDelegate;
class GSServerConnection;
class GSServerConnectionDelegate;

// Keeps one group-server connection per server address, at most maxConnectionCount at a
// time, and routes every request of the group service to the connection of its group. It
// knows where each group is served (mapping), opens connections on demand, closes the least
// recently active one to make room, closes connections idle for longer than the poll interval,
// and moves a group's pending requests when its address changes.
//
// Locks: the pool's mutex guards serverDict, mapping and the settings, and is held for every
// access to them; it is never held while a connection is shut down or asked to send, so a
// connection may call back into the pool (closeConnection) from inside those calls. The idle
// monitor runs on the library's timer queue (XSEventProcessor::timerQueue) with the installed
// clock. Any thread.
//
// Ownership: owns its connections; the delegate (the group service) is held weakly.
class GSConnectionPool : public ns::Object {
public:
    static constexpr double kDefaultPollInterval = 120.0;
    static constexpr unsigned kDefaultMaxConnections = 3;
    static constexpr int kMessageEventType = 16;

    const char* className() const override { return "GSConnectionPool"; }

    // Routes one request: finds or opens the group's connection, marks the group active
    // there, hands the connection the token, JID and delegate, and sends or buffers the
    // request's record (a 10 s limit; the group id stands in for a missing input record; a
    // message carries the extended id "jid_id"). A group without an address drops the request
    // without a report.
    void sendDatatoGIDeventIQIDeventTypeinParam(const std::string& data, const std::string& gid, unsigned eventID,
                                                int type, std::shared_ptr<ns::Object> inParam);
    // The group's connection, opened (created and prepared, not connected) when needed; null
    // for a group without an address. A full table first closes its least recently active
    // connection (one that has not connected yet counts as active now).
    std::shared_ptr<GSServerConnection> serverWithGID(const std::string& gid);
    // Takes the connection out of the table at once and shuts it down without the terminate
    // stanza on a global-queue worker; stops the monitor when the table is empty by then.
    void closeConnection(const std::shared_ptr<GSServerConnection>& connection);
    // Shuts every connection down with the terminate stanza, empties the table, stops the
    // monitor. The mapping stays.
    void closeAllConnections();
    // Records the group's address; when it had another one, its pending requests leave the old
    // connection and are sent again to the new one with their own ids.
    void updateAddrforGroupWithGroupID(const std::string& addr, const std::string& gid);

    void startMonitor();
    void stopMonitor();
    bool monitorRunning() const;
    // One scan: closes (with the terminate stanza) every connection whose whole idle seconds
    // exceed the poll interval; stops the monitor when the table has become empty.
    void pollConnections();
    // Closes the least recently active connection to make room.
    void disconnectOneInactiveConnection();

    // A new answer parser for a request of `type`, or null for types answered otherwise.
    static std::shared_ptr<GSIQProcessorDelegate> iqProcessorWithEventType(unsigned type);

    // Snapshot of the open connections.
    std::vector<std::shared_ptr<GSServerConnection>> connections() const;
    std::shared_ptr<GSServerConnection> connectionForAddress(const std::string& addr) const;

    // The group-to-address table.
    std::optional<std::string> addressForGroup(const std::string& gid) const;
    void setAddressForGroup(const std::string& gid, const std::string& addr);
    void removeGroup(const std::string& gid);

    std::string jid() const;
    void setJid(const std::string& jid);
    std::string token() const;
    void setToken(const std::string& token);
    std::shared_ptr<GSServerConnectionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<GSServerConnectionDelegate> delegate);
    unsigned maxConnectionCount() const;
    void setMaxConnectionCount(unsigned count);
    double connectionPollTimeInterval() const;
    void setConnectionPollTimeInterval(double seconds);
    unsigned connectionCounter() const;
    void setConnectionCounter(unsigned counter);

private:
    void scheduleScan(std::uint64_t generation, double period);
    // Removes and returns the least recently active connection. Lock held.
    std::shared_ptr<GSServerConnection> takeLeastActiveLocked();

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<GSServerConnection>> serverDict_;
    std::map<std::string, std::string> mapping_;
    double connectionPollTimeInterval_ = kDefaultPollInterval;
    unsigned maxConnectionCount_ = kDefaultMaxConnections;
    std::string jid_;
    std::string token_;
    std::weak_ptr<GSServerConnectionDelegate> delegate_;
    unsigned connectionCounter_ = 1;
    std::uint64_t monitorGeneration_ = 0;  // moves on when the monitor stops
    bool monitorRunning_ = false;
};
