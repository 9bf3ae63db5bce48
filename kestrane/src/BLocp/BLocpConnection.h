#pragma once

#include "kestrane/src/BLocp/LocpSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BLocpConnectionHelper;
class BLocpListener;
class BLocpMessageBufInbound;
class BLocpMessageBufOutbound;
class LocpLinkEnvironment;
class LocpTlsStream;
typedef struct ssl_ctx_st SSL_CTX;

// The LOCP link's TLS connections: the listener thread "LocpRx", which accepts the management
// server's connections on the receive port and serves each on a thread of its own (a bounded
// number at a time), answering every request on the connection it came on and in its order; and
// the client connection on which the sender delivers notifications. Both sides present the
// console's certificate and demand and check the server's.
class BLocpConnection {
public:
    explicit BLocpConnection(LocpLinkEnvironment& environment);
    virtual ~BLocpConnection();
    BLocpConnection(const BLocpConnection&) = delete;
    BLocpConnection& operator=(const BLocpConnection&) = delete;

    // A connection with the TLS library set up and the console's certificate in place; null when
    // either failed (the next start tries again).
    static std::unique_ptr<BLocpConnection> Create(LocpLinkEnvironment& environment);
    bool Initialize();
    static bool InitTlsLibrary();

    // Starts the listener thread; false when it could not be made.
    bool StartListener(int port, std::shared_ptr<BLocpListener> handler);
    // Stops it, also while it serves a connection; returns once the thread has ended.
    bool StopListener();
    bool IsListenerRunning() const;
    // Waits (real time, at most timeoutMs) until the listener listens or has ended: its port, or 0.
    int WaitListening(int timeoutMs);

    // Client side, used by one transmit thread at a time.
    bool Connect(const std::string& host, int port, bool renewContext);
    // Bytes written, 0 when no connection is open.
    std::size_t Write(const std::shared_ptr<BLocpMessageBufOutbound>& buffer);
    void Close();
    // Makes whatever the client side waits in (connect, handshake, write) fail at once; true when
    // a connection was open.
    bool ResetClient();
    bool IsConnected() const;

private:
    // A served connection's thread; done once it has let its connection go.
    struct Served {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void ListenerThread(int port);
    // Takes connections until the stop, each onto a thread of its own.
    void AcceptLoop(int listenFd, BLocpConnectionHelper& helper, SSL_CTX* context);
    // On a served connection's thread: the checks, the handshake and the requests.
    void ServeAccepted(int fd, BLocpConnectionHelper& helper, SSL_CTX* context);
    // Joins the served connections' threads that are done, or all of them.
    void JoinServed(bool all);
    void ServeConnection(LocpTlsStream& stream);
    void ProcessRequest(const std::shared_ptr<BLocpMessageBufInbound>& request, LocpTlsStream& writer);
    std::shared_ptr<BLocpListener> Handler();

    LocpLinkEnvironment& env_;
    bool initialised_ = false;

    // Listener side.
    std::thread listener_;
    std::atomic<bool> listenerRunning_{false};
    std::atomic<bool> shutdownRequested_{false};
    locp::WakeFd listenerWake_;
    std::mutex handlerMutex_;
    std::shared_ptr<BLocpListener> handler_; // cleared when the listener is stopped
    std::mutex requestMutex_; // one request is handled at a time, whichever connection it came on
    std::vector<std::unique_ptr<Served>> served_; // the listener thread's alone
    int receivePort_ = 0;
    std::mutex listenMutex_;
    std::condition_variable listenChanged_;
    int listenPort_ = 0;       // the bound port while listening
    bool listenSettled_ = false; // listening, or the thread gave up

    // Client side.
    mutable std::mutex clientMutex_;
    std::unique_ptr<LocpTlsStream> client_;
    std::shared_ptr<BLocpConnectionHelper> clientHelper_;
    locp::WakeFd clientWake_;
};
