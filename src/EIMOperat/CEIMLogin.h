#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/CQueue.h"
#include "EIMOperat/IqProcess.h"

class CEIMLoginInfo;
struct tagXmlNode;

// The login sequence: over TCP the stream head, STARTTLS and the non-SASL jabber:iq:auth
// exchange with the digest (SHA-1 of the stream id followed by the password hash); over HTTP(S)
// one sign-in iq. Each step is a pending event 1 (TCP) or 2 (HTTP), so the delegate hears the
// outcome with its status and error code; an existing session is event 3.
// Its stanzas go out through its own list and thread (one per 50 ms), since the send queue
// writes only once logged in.
// Threads: the list is guarded by a mutex; handlers run on the parsing thread; the thread is
// joined by Close (detached when Close runs on it). Secrets are never logged.
class CEIMLogin : public std::enable_shared_from_this<CEIMLogin> {
public:
    CEIMLogin() = default;
    ~CEIMLogin();
    CEIMLogin(const CEIMLogin&) = delete;
    CEIMLogin& operator=(const CEIMLogin&) = delete;

    std::uint8_t SignMode() const { return signMode_.load(); }
    void setSignMode(std::uint8_t mode) { signMode_.store(mode); }
    int AuthenIqId() const { return authenIqId_.load(); }

    // Stores the sign mode, empties the list and starts the login thread when none runs.
    void Open(std::uint8_t signMode);
    // Stops the login thread: joins it unless called on it (then it ends at its next turn).
    void Close();
    // Empties the list.
    void Pause();
    void Resume() {}
    void AddDataToQueueIqId(const std::string& text, int iqId);
    std::size_t count() const;
    // The texts waiting in the list, oldest first (tests and diagnostics; they may hold credentials).
    std::vector<std::string> queuedTexts() const;
    // Writes through the transport of the connect type (over HTTP wrapped in a body, blocking
    // until the reply has been handled); 0 without one.
    [[nodiscard]] int SendEIMDataIqId(const std::string& text, int iqId);
    // One turn of the login thread: sends the oldest stanza (a refused one fails its event
    // with error 10). Returns true when one was taken. Tests call it directly.
    bool ProcessOneTurn();

    // HTTP sign-in: queues the auth iq with event 2. Returns 0 or -10.
    [[nodiscard]] int StartHttpLogin(std::uint8_t signMode);
    // TCP steps; each returns 0 or -10.
    int TcpLogin_OpenStream();
    int TcpLogin_RequestTSL();
    int StartLogin_NonSASL();
    int Login_GetAuthResult(const std::string& credentials);

    // Stream-level elements from the router (parsing thread). Each returns 0 (-1: failure
    // element without a namespace).
    int processRequestTSLNodeUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    int processStartTSLNodeUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    int processFirstResponseUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    int ProcessFailureUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    // Resource binding after a SASL success and a reopened stream (called by the router).
    void RequestXmppBind();

    void setAuthenIqId(int id) { authenIqId_.store(id); }

    // The digest credential value: lower-case hex SHA-1 of the stream id followed by the hash.
    static std::string ComputeDigest(const std::string& streamId, const std::string& passwordHash);

private:
    void ProLoginThrd();

    std::atomic<std::uint8_t> signMode_{0};
    std::atomic<int> authenIqId_{0};
    mutable std::mutex mutex_;
    std::deque<CBufElement> dataList_;
    std::condition_variable wake_;
    bool stopLoginThrd_ = true;  // guarded by mutex_
    std::thread thread_;
    std::mutex threadMutex_;
};

// Answer to the jabber:iq:auth get: builds the credentials and sends the set.
class IqResultGetAuth : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Answer to the jabber:iq:auth set: logged in (event 1), existing session (event 3) or error.
class IqResultSetAuth : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Answer to the HTTP sign-in: event 2, redirect (error 7), refusals 3 to 6, or event 3.
class IqResultHttpSign : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Answer to the SASL resource binding: sends the session request.
class IqResultXmppBind : public EIMIQDelegate {
public:
    explicit IqResultXmppBind(int bindIqId) : bindIqId_(bindIqId) {}
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;

private:
    int bindIqId_;
};

// Answer to the SASL session request: logged in (event 1).
class IqResultXmppSession : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
