#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/Object.h"

class XServer;
class XSEventInfo;

// The source of the ping request: a ready pending record whose sendataBuf is the ping stanza.
class XSPingDataSourceDelegate {
public:
    virtual ~XSPingDataSourceDelegate() = default;
    virtual std::shared_ptr<XSEventInfo> xsPingEventData() = 0;
};

// Keeps a group-server connection alive: every `interval` seconds it asks its data source for
// a ping record and sends it through its facade, and watches each ping for 5 s. An answer does
// not reach the pinger: a ping not followed by restart or cancel within 5 s counts one
// time-out, and three in a row stop it (the counter back at 0). It reports nothing itself.
//
// Its timers run on the library's timer queue (XSEventProcessor::timerQueue) with the
// installed clock; a timer that was stopped does nothing when it comes due. The server and
// the data source are held weakly. Any thread.
class XSPing : public ns::Object {
public:
    static constexpr double kDefaultInterval = 60.0;
    static constexpr double kPingTimeout = 5.0;
    static constexpr unsigned kMaxTimeouts = 3;

    const char* className() const override { return "XSPing"; }

    // Starts the repeating timer; the first ping goes out one interval later.
    void start();
    // Stops both timers and sets the counter to 0.
    void cancel();
    void restart();
    // Sends one ping now and watches it.
    void sendPing();
    // Counts one ping time-out; the third in a row sets the counter to 0 and cancels.
    void processPingTimeout();

    double interval() const;
    // Applies from the next start.
    void setInterval(double seconds);
    unsigned counter() const;
    bool isRunning() const;

    std::shared_ptr<XServer> server() const;
    void setServer(std::weak_ptr<XServer> server);
    std::shared_ptr<XSPingDataSourceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<XSPingDataSourceDelegate> delegate);

private:
    void scheduleTick(std::uint64_t generation, double delay);
    std::weak_ptr<XSPing> weakSelf();

    mutable std::mutex mutex_;
    double interval_ = kDefaultInterval;
    unsigned counter_ = 0;
    std::uint64_t timerGeneration_ = 0;    // moves on when the repeating timer stops
    std::uint64_t timeoutGeneration_ = 0;  // moves on when the ping watch stops
    bool running_ = false;
    std::weak_ptr<XServer> server_;
    std::weak_ptr<XSPingDataSourceDelegate> delegate_;
};
