#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "EIMOperat/EIMEngineCodes.h"
#include "platform/net/TcpSocketDelegate.h"

namespace dispatch {
class Queue;
}
namespace net {
class TcpSocket;
}
class CProcessStreamOpen;
class CProcessStreamClose;
class CXmlParser;
struct tagXmlState;

// The TCP transport: one connection to the IM server's TCP host and port, stanza writes, an
// incremental XML reader fed with every byte received (its depth-1 and depth-2 elements go to
// the stream handlers and the router), STARTTLS on request (the chain validated against the
// system store plus CGlbParam::TrustedCAFile, the certificate's name against the service's XMPP
// domain CGlbParam::ServerName, or the TCP host when no domain is set; nothing the server writes
// in plain text after its go-ahead is read), and a lost connection turned into the engine's
// disconnect, reported once per connection however it ends (malformed XML, the server's close,
// a network error, a refused certificate).
//
// One read is kept outstanding for as long as the connection is open, so bytes are read
// whenever they come (a server may send its features and its TLS answer apart).
// Threads: socket callbacks, parsing and element handling on a serial queue of the transport's
// own, never on the main queue: a text reads sent once the socket has written it, and the
// socket's confirmations must not wait for the screens' thread while the text's time limit runs
// on the event thread. The queue keeps the socket's order (reads, writes done, the end). Writes
// from any thread. Made with create() (the socket holds it as a weak delegate); destroying it
// lets the callbacks already under way finish and joins the queue's thread.
class CTcpNet : public net::TcpSocketDelegate, public std::enable_shared_from_this<CTcpNet> {
public:
    // Seconds for each write (the connect's come from CGlbParam::TcpConnectTimeout).
    static constexpr double kWriteTimeout = 10.0;

    static std::shared_ptr<CTcpNet> create();
    ~CTcpNet() override;

    // Starts the connect to the login record's TCP host and port: 0 started (with a fresh
    // reader, and none of the previous connection's login state: TLS not started, the stream not
    // reopened), 1 refused (no login record, empty host, bad port, already connecting).
    [[nodiscard]] int ConnectEIMServer();
    // Hands the text to the socket: 1 for empty text or no socket, 0 otherwise (not yet written).
    [[nodiscard]] int SendDataIqId(const std::string& text, int iqId);
    // Hands the text to the socket and runs `written` (socket queue) once the socket has written
    // it: 1 (and `written` never runs) for empty text or no socket, 0 otherwise. A connection
    // that ends first never runs it.
    [[nodiscard]] int SendDataIqIdThen(const std::string& text, std::function<void()> written);
    // Writes `text` and runs `then` (socket queue) once it has been handed to the network, so
    // that a disconnect that follows does not drop it; runs `then` at once without a socket.
    // A connection that ends first never runs it (its disconnect is reported instead).
    void SendDataThen(const std::string& text, std::function<void()> then);
    // Writes the end of the client's stream (going offline). The end of the connection that
    // follows, the server closing in answer, is the one asked for: it is not reported as lost,
    // which would have the service log in again. Any thread.
    void EndStream();
    // Asks the socket for TLS with the peer name and the trusted CAs. Called on the server's
    // go-ahead, from inside the reader: the rest of that read is dropped unread, and what comes
    // over TLS goes to a fresh reader.
    void startTLS();
    // The name the server's certificate must carry: the XMPP domain, or the TCP host when no
    // domain is set. Any thread.
    static std::string TlsPeerName();
    // A fresh reader for the current connection; `insideStream`: it starts inside the server's
    // stream opening (after the TLS go-ahead) instead of waiting for one.
    void InitXmlParser(bool insideStream = false);
    void UnInitXmlParser();
    void resetXmlParser();
    // No further socket callback (and so no disconnect event) reaches this object.
    void removeSocketDelegate();
    // Pause and Close: tear down the reader and the socket; nothing when already paused.
    void Pause();
    void Close();
    // Close, then a new reader and socket.
    void Resume();

    // Whether STARTTLS completed with a validated certificate on the current connection (set
    // only by the socket's didSecure).
    bool tslStarted() const { return tslStarted_.load(); }
    bool secondResetStream() const { return secondResetStream_.load(); }
    void setSecondResetStream(bool value) { secondResetStream_.store(value); }
    int RunState() const { return runState_.load(); }
    // Whether this connection's end has been seen and its loss handed on (reset by each connect).
    bool LossReported() const { return lossReported_.load(); }
    // The current connection's number: each connect takes a new one, and so does its end (Pause,
    // Close, Resume), so that work posted for a connection can tell whether it is still the
    // one running. Any thread.
    std::uint64_t ConnectionNumber() const { return connection_.load(); }

    // Runs `task` on the socket queue, after the callbacks queued so far. Any thread.
    void post(std::function<void()> task);

    // Socket callbacks (socket queue).
    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void didSecure() override;
    void didReadData(const std::vector<std::uint8_t>& bytes, long tag) override;
    void didWriteData(long tag) override;
    void didDisconnect(const net::SocketError& error) override;

    // Feeds bytes to the current reader (what didReadData does before asking for more); tests.
    void parseBytes(const std::uint8_t* data, std::size_t size);

private:
    struct Stream;
    CTcpNet() = default;
    void newSocketLocked();
    void freeSocket();
    void requestRead();
    // Ends the current connection as lost: the first call per connection detaches the socket
    // (its own end then reports nothing) and hands the engine's disconnect, with `errorCode`, to
    // the global queue; later calls do nothing. The disconnect names the connection it is for:
    // handled after this transport was closed, or after that connection was paused (the engine
    // maybe resumed and logging in again meanwhile), it does nothing, so it cannot end the
    // session that replaced the lost one or fail its requests.
    void reportLoss(int errorCode = kEventErrorPaused);
    // Keeps `then` under a new write tag (run by didWriteData of that tag); returns the tag.
    long keepAfterWrite(std::function<void()> then);
    // Hands `text` to the socket under `tag`: false for empty text or no socket.
    bool writeTagged(const std::string& text, long tag);

    std::shared_ptr<dispatch::Queue> queue_;  // the socket's delegate queue; set by create()
    std::mutex socketMutex_;  // guards socket_
    std::shared_ptr<net::TcpSocket> socket_;
    std::mutex streamMutex_;  // guards stream_ (parsing holds its own reference)
    std::shared_ptr<Stream> stream_;
    std::mutex parseMutex_;   // one parse at a time
    std::atomic<int> runState_{0};  // 0 new, 1 resumed, 2 paused or closed
    std::atomic<bool> tslStarted_{false};
    std::atomic<bool> secondResetStream_{false};
    std::atomic<bool> lossReported_{false};  // reset by each connect
    std::atomic<bool> streamEnded_{false};   // EndStream on this connection; reset by each connect
    std::atomic<std::uint64_t> connection_{0};  // counts the connects and pauses; 0 before the first
    std::mutex thenMutex_;
    std::map<long, std::function<void()>> afterWrite_;  // by write tag
    long nextThenTag_ = 1000;
};
