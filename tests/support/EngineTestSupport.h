#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EIMOperat/EIMNetDelegate.h"

struct tagXmlNode;
namespace ns {
class Object;
}

namespace enginetest {

// One event as the delegate heard it.
struct HeardEvent {
    std::int16_t event = 0;
    int status = 0;
    int errorCode = 0;
    std::shared_ptr<ns::Object> inParam;
    std::shared_ptr<ns::Object> outParam;
};

// A delegate that records every event and lets a test wait for them.
class RecordingDelegate : public EIMNetDelegate {
public:
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object> in,
                                                               int status, int errorCode,
                                                               std::shared_ptr<ns::Object> out) override;
    std::vector<HeardEvent> events() const;
    // Pumps the main queue until an event `event` has been heard or `seconds` of real time
    // have passed; returns it (event 0 when none came).
    HeardEvent waitFor(std::int16_t event, double seconds);
    std::size_t count(std::int16_t event) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<HeardEvent> events_;
};

// A recording delegate that closes the engine from inside the callback of event `trigger`, on
// whatever engine thread reports it, after running `before` there; it notes how long Close took.
class ClosingDelegate : public RecordingDelegate {
public:
    explicit ClosingDelegate(std::int16_t trigger, std::function<void()> before = {})
        : trigger_(trigger), before_(std::move(before))
    {
    }
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object> in,
                                                               int status, int errorCode,
                                                               std::shared_ptr<ns::Object> out) override;
    // Whether Close has returned, and the seconds it took.
    bool closed() const { return closed_.load(); }
    double closeSeconds() const { return closeSeconds_.load(); }

private:
    std::int16_t trigger_;
    std::function<void()> before_;
    std::atomic<bool> fired_{false};
    std::atomic<bool> closed_{false};
    std::atomic<double> closeSeconds_{0};
};

// Pumps the main queue until `predicate` holds or `seconds` of real time have passed.
bool pumpUntil(const std::function<bool()>& predicate, double seconds);

// Parses `xml` (one element) and calls `fn` with its node while it is alive.
void withNode(const std::string& xml, const std::function<void(tagXmlNode*)>& fn);

// Fixture base: a clean engine state and a recording delegate; closes the engine afterwards.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::shared_ptr<RecordingDelegate> delegate_;
};

// A scripted loopback XMPP peer on 127.0.0.1: for each step it reads until the text it
// expects has arrived, then answers; it can upgrade to TLS with a given certificate, stall,
// or drop the connection. "{id}" in an answer is replaced by the id attribute of the stanza
// that matched, "{sid}" by the stream id.
class ScriptedServer {
public:
    struct Step {
        std::string expect;        // text to wait for (empty: none)
        std::string reply;         // text to send (empty: none)
        bool startTls = false;     // after the reply, accept TLS
        bool close = false;        // after the reply, close the connection
    };

    ScriptedServer(std::vector<Step> steps, std::string certFile = {}, std::string keyFile = {});
    ~ScriptedServer();

    std::uint16_t port() const { return port_; }
    // Everything received so far (decrypted).
    std::string received() const;
    // True once every step has run.
    bool finished() const { return finished_.load(); }
    static constexpr const char* kStreamId = "abc123";

private:
    void run();

    std::vector<Step> steps_;
    std::string certFile_;
    std::string keyFile_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// The server's stream head with an id.
std::string streamHead();

}  // namespace enginetest
