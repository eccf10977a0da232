#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/SocketError.h"
#include "platform/net/TcpSocketDelegate.h"

namespace dispatch {
class Queue;
}

namespace net {

// An asynchronous TCP client connection that can be upgraded to TLS in place (STARTTLS).
//
// Every operation may be called from any thread and returns at once; the work runs on one
// network thread shared by all sockets, and the outcomes reach the delegate as callbacks on
// the delegate queue. Reads and writes are requests served in the order they were made, each
// with a caller's tag and an optional time-out (a time-out that is negative, zero or not finite
// means none). A time-out, a network error, a failed TLS upgrade or the peer's close ends the
// connection with one didDisconnect. After a disconnect the socket may connect again.
//
// The delegate is held weakly (std::weak_ptr): the socket never keeps it alive, and a delegate
// that has gone or been cleared gets nothing, not even callbacks already queued for delivery.
// A callback that had already started on the delegate queue when another thread cleared the
// delegate runs to its end (the delegate is kept alive for it).
//
// Destroying the socket closes the connection without any callback and without waiting for the
// network thread; work in flight there finishes on its own.
class TcpSocket {
public:
    // What startTLS verifies.
    struct TlsSettings {
        // The name the peer's certificate must carry (checked against its subject alternative
        // names, or its IP address entries when this is an IP literal), also sent as SNI. When
        // empty, the host given to connectToHost is used.
        std::string peerName;
        // A PEM file of further trusted CA certificates; empty for none. An unreadable file
        // fails the upgrade.
        std::string caFile;
        // Trust the system's CA store as well.
        bool trustSystemStore = true;
    };
    // The chain and the peer name are always verified. The trust store of each (caFile,
    // trustSystemStore) pair is loaded once per process and shared by every later upgrade, so a
    // connect does not pay for reading the system store again. A refused certificate ends the
    // connection with TlsFailed and a message that starts with "certificate not trusted" or
    // "name mismatch".

    // `delegate` may be empty; `delegateQueue` null means the main queue. Any thread.
    explicit TcpSocket(std::weak_ptr<TcpSocketDelegate> delegate = {},
                       std::shared_ptr<dispatch::Queue> delegateQueue = nullptr);
    // Closes without callbacks; never waits for the network thread.
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Replaces the delegate; an empty pointer (setDelegate({}) or setDelegate(nullptr)) stops
    // every further callback, including those already queued. Any thread.
    void setDelegate(std::weak_ptr<TcpSocketDelegate> delegate);
    void setDelegate(std::nullptr_t) { setDelegate(std::weak_ptr<TcpSocketDelegate>{}); }
    // The queue later callbacks are posted to; null means the main queue. Any thread.
    void setDelegateQueue(std::shared_ptr<dispatch::Queue> queue);

    // Starts resolving `host` and connecting to `port`. The outcome arrives as didConnectToHost
    // or as didDisconnect (ConnectFailed, or ConnectTimeout after `timeoutSeconds`). Returns
    // false, with `error` (when not null) filled in, when it cannot start: an empty host, port
    // 0, or a connection that is already up or under way. Any thread.
    [[nodiscard]] bool connectToHost(const std::string& host, std::uint16_t port,
                                     double timeoutSeconds, SocketError* error = nullptr);

    // Queues `bytes` (copied) for writing after the writes queued before it; didWriteData(tag)
    // follows once all of it is handed to the network. A write not done within `timeoutSeconds`
    // of its start ends the connection with WriteTimeout. Empty data completes at once.
    // Ignored when no connection is up or under way. Any thread.
    void writeData(std::span<const std::uint8_t> bytes, double timeoutSeconds, long tag);
    void writeData(std::string_view bytes, double timeoutSeconds, long tag);

    // Queues a read request: it gets the next bytes received (whatever amount has arrived)
    // through didReadData(bytes, tag). Bytes received while no request waits are kept for the
    // next one. A request that gets nothing within `timeoutSeconds` (-1: no limit) from when it
    // reaches the head of the queue ends the connection with ReadTimeout. Ignored when no
    // connection is up or under way. When the peer closes, didDisconnect (None) follows once
    // every byte received has gone to a read request. Any thread.
    void readData(double timeoutSeconds, long tag);

    // Upgrades this connection to TLS once the writes queued before this call are written;
    // writes queued after it go out encrypted, and read requests still waiting are served with
    // the decrypted bytes. Plain bytes received but not yet handed to a read request when the
    // upgrade begins are dropped: nothing read after didSecure came in plain text. didSecure
    // on success; didDisconnect(TlsFailed) when the handshake or the verification fails, or
    // when it does not finish within the connect time-out.
    // Ignored when no connection is up or under way, or TLS was already started. Any thread.
    void startTLS(const TlsSettings& settings);

    // Closes the connection at once (queued writes are dropped) and reports didDisconnect with
    // kind None, if a delegate is still set when it is delivered. Does nothing when no
    // connection is up or under way, so calling it again reports nothing. Any thread.
    void disconnect();

    // Closes the connection once every write queued before this call has been handed to the
    // network (a TLS upgrade queued before it runs first); writes queued afterwards are
    // ignored. The sending side is shut down before the close, so the peer reads everything
    // and then the end of the stream. Reports didDisconnect with kind None, as disconnect()
    // does, if a delegate is still set then; a write that fails or times out first ends the
    // connection with its own error instead. The socket may connect again at once. Does
    // nothing when no connection is up or under way. Any thread.
    void disconnectAfterWriting();

    // Snapshots of the connection, updated by the network thread. Any thread.
    bool isConnected() const;           // connected and not yet ended
    bool isSecure() const;              // TLS established on the current connection
    std::string connectedHost() const;  // the host given to connectToHost; empty when not connected
    std::uint16_t connectedPort() const;
    std::uint16_t localPort() const;    // 0 when not connected

private:
    class Impl;
    // Detaches the current connection and ends it at once, or once its queued writes are out.
    void detach(bool afterWriting);
    std::shared_ptr<Impl> impl_;
};

}  // namespace net
