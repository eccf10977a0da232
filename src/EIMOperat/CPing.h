#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "EIMOperat/IqProcess.h"

// The keep-alive: after 60 s without a write the send queue asks it for a ping IQ; each ping
// must be answered within 10 s (the check runs on the main queue); after two unanswered pings
// over TCP (three over HTTP) it ends the stream and disconnects the engine (event 142).
//
// While the link is silent the send queue asks for a ping on every tick (a write that fails
// does not count as one), so many checks come due one after another: the first that finds the
// limit reached ends the connection, and until the next reset (the pause of that connection,
// or an answer) no ping is sent and no other check acts. Over HTTP the end is posted on the
// global queue; by the time it runs another session may have begun, which it leaves alone.
// Threads: any thread; the fields are atomic.
class CPing {
public:
    // Seconds an answer may take before the check.
    static constexpr double kAnswerTimeout = 10.0;
    // Seconds without a write after which the send queue sends a ping.
    static constexpr int kIdleSeconds = 60;

    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool value) { enabled_.store(value); }
    int resendCount() const { return resendCount_.load(); }
    void setResendCount(int value) { resendCount_.store(value); }
    // 0 nothing outstanding, 1 a ping waits for its answer, 2 the connection is being ended.
    int status() const { return status_.load(); }
    bool pingBack() const { return pingBack_.load(); }
    std::optional<double> lastSendTime() const;

    // When enabled, and the connection is not being ended: queues a ping IQ with a new id and
    // its answer handler, counts it, and schedules the answer check on the main queue 10 s later.
    void send();
    // When enabled and unanswered, and the count reached the limit of the transport, once per
    // connection: writes the end of the stream at once and disconnects the engine (over HTTP,
    // only while the session it judged is still the engine's).
    void processPingTimeout();
    // Count 0, nothing outstanding, answered.
    void reset();

    // The limit of unanswered pings for a connect type: 3 over HTTP(S), 2 over TCP, 0 otherwise.
    static int limitForConnectType(int connectType);

    static constexpr int kIdle = 0;
    static constexpr int kWaiting = 1;
    static constexpr int kEnding = 2;

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> pingBack_{false};
    std::atomic<int> resendCount_{0};
    std::atomic<int> status_{0};
    std::atomic<double> lastSendTime_{-1};
};

// Answer handler of a ping: "result", "error" or no type resets the keep-alive.
class IqResultGetPing : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
