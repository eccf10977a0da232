#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/CGlbParam.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XServerDelegate.h"
#include "platform/net/SocketError.h"

namespace kvtest {

// Records what a group-server facade reports, from any thread (time-outs arrive on the
// library's timer queue). `onFinish` runs inside the report, on the reporting thread.
class FacadeRecorder : public XServerDelegate {
public:
    struct Finished {
        int iqID;
        int type;
        int status;
        int errorCode;
        std::shared_ptr<XSEventInfo> info;
    };

    void xserverdidConnectToHost(XServer*) override { note([&] { ++connects; }); }
    void xserverDidDisconnectwithError(XServer*, const net::SocketError* error) override
    {
        note([&] { disconnects.push_back(error ? *error : net::SocketError{}); });
    }
    void xserverdidStartTLS(XServer*) override { note([&] { ++secured; }); }
    void xserverdidSentData(XServer*) override { note([&] { ++sent; }); }
    void xserverdidReceiveData(XServer* server, const std::vector<std::uint8_t>& data) override
    {
        note([&] {
            received.append(data.begin(), data.end());
            chunks.emplace_back(data.begin(), data.end());
        });
        if (onReceive) onReceive(server);
    }
    void xserverdidFinishEvent(XServer*, const std::shared_ptr<XSEventInfo>& info) override
    {
        note([&] {
            finished.push_back({info->sys_iqID(), info->sys_EventType(), info->out_status(), info->out_errorCode(), info});
        });
        if (onFinish) onFinish(info);
    }

    // Waits (real time, bounded) until `predicate` holds under the recorder's lock.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
    template <class F>
    auto read(F&& f)
    {
        std::lock_guard lock(mutex);
        return f();
    }

    std::function<void(XServer*)> onReceive;
    std::function<void(const std::shared_ptr<XSEventInfo>&)> onFinish;

    std::mutex mutex;
    std::condition_variable changed;
    int connects = 0;
    int secured = 0;
    int sent = 0;
    std::vector<net::SocketError> disconnects;
    std::string received;
    std::vector<std::string> chunks;
    std::vector<Finished> finished;

private:
    template <class F>
    void note(F&& f)
    {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }
};

// Trusts `caFile` for the length of a test (the configured CA file of the transports).
class ScopedTrustedCA {
public:
    explicit ScopedTrustedCA(const std::string& caFile) : previous_(CGlbParam::instance().TrustedCAFile())
    {
        CGlbParam::instance().setTrustedCAFile(caFile);
    }
    ~ScopedTrustedCA() { CGlbParam::instance().setTrustedCAFile(previous_); }
    ScopedTrustedCA(const ScopedTrustedCA&) = delete;
    ScopedTrustedCA& operator=(const ScopedTrustedCA&) = delete;

private:
    std::string previous_;
};

// Waits until every time-out and pinger timer due by the installed clock's present time has
// run on the library's timer queue.
void settleTimers();

// A pending record of `type` with the usual 10 s limit.
std::shared_ptr<XSEventInfo> pendingRecord(int iqID, int type = 2, int maxDelay = 10);

}  // namespace kvtest
