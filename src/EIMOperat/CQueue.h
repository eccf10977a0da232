#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/EIMEngineCodes.h"

// One queued stanza of the send queue.
struct CBufElement {
    std::string _Buffer;                    // the complete text to write
    int _IqId = 0;                          // iq id number; 0 or negative: no pending request
    int _BufferType = kBufferTypeOther;     // kBufferType...
};

// The send queue: every stanza written after login goes through it, one per 50 ms tick of its
// thread, in order. The thread also asks the keep-alive for a ping after 60 s without a write,
// starts the delay of a stanza's pending request when it writes the stanza (a request waiting
// in the queue is not late), fails the pending request of a stanza that could not be written
// (error 10), completes a single-chat message once written, and on a pause fails or drops what
// is waiting. It holds at most CGlbParam::SendQueueLimit stanzas and refuses more.
// Threads: producers on any thread; one consumer thread; the mutex guards the list and is never
// held while writing or while calling the delegate.
class CQueue : public std::enable_shared_from_this<CQueue> {
public:
    CQueue() = default;
    // Stops and joins the thread.
    ~CQueue();
    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;

    // Starts the queue thread.
    void Open();
    // Stops and joins the thread (detaches when called on it) and empties the queue.
    void Close();
    // ProcessMsgWhenPause.
    void Pause();
    void Resume() {}

    // Appends an element of kind 4 / of the given kind and marks its pending request (recorded
    // before) as queued; nothing for an empty text. kEIMAccepted, or kEIMQueueFull when the
    // queue holds its limit: then nothing is queued and the pending request of `iqId` and its
    // IQ handler are removed without a report (logged once until the queue has room again).
    [[nodiscard]] int AddDataToQueueIqId(const std::string& text, int iqId);
    [[nodiscard]] int AddDataToQueueIqIddataType(const std::string& text, int iqId, int dataType);
    // Removes the element at `index` with its pending request and IQ handler. Caller holds the lock.
    void DelQueueDataIqId(std::size_t index, int iqId);

    // Writes through the transport of the connect type: 0 when handed over (and stamps the time
    // of the last write), non-zero when the transport refused it. Over HTTP it blocks until the
    // server has answered (up to CGlbParam::HttpSendTimeout seconds). `written`, when given,
    // runs once the bytes are out: over TCP when the socket has written them (never when the
    // connection ends first), otherwise when the call returns 0.
    [[nodiscard]] int SendEIMDataIqId(const std::string& text, int iqId, std::function<void()> written = {});
    // Writes at once on the caller's thread (over HTTP: blocking until answered), bypassing the
    // queue and the time stamp. Returns 0.
    int SendClosePushStatus(const std::string& text);
    // Writes the end of the stream: "</stream:stream>" over TCP (CTcpNet::EndStream: the server's
    // close that follows is not a lost connection), "<body type='terminate'/>" (unwrapped) over
    // HTTP from the global queue. Returns 0 at once.
    int SendOfflineData();

    // Fails (error 10, reported at once) queued chat and room messages that have a pending
    // request, keeps broadcasts, drops everything else with its pending request.
    void ProcessMsgWhenPause();

    std::size_t count() const;
    // A copy of the stanzas waiting to be written, in order (tests and fuzz harnesses read the
    // ids and addresses of the requests they answer from it).
    std::vector<CBufElement> queued() const;

    // One tick of the queue thread while logged in: the keep-alive check, then at most one
    // element written. Returns true when an element was taken. Any thread (tests): ticks run
    // one at a time.
    bool ProcessOneTick();

private:
    void ProQueueThrd();

    mutable std::mutex mutex_;
    std::deque<CBufElement> dataList_;
    std::condition_variable wake_;
    bool stopQueueThrd_ = true;  // guarded by mutex_
    bool refusing_ = false;      // guarded by mutex_: refused since the queue last had room
    std::thread thread_;
    std::mutex threadMutex_;
    std::mutex tickMutex_;       // one tick at a time: a head is removed, then written, once
};
