#include "kestrane/src/BLocp/BLocpConnection.h"

#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpConnectionHelper.h"
#include "kestrane/src/BLocp/BLocpListener.h"
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMessageHeader.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpLinkObserver.h"
#include "kestrane/src/BLocp/LocpLog.h"
#include "kestrane/src/BLocp/LocpTlsStream.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/BLocp/LocpWire.h"
#include "platform/sync/ThreadName.h"

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kReadChunk = 16384;

std::string Counted(const char* title, std::size_t bytes)
{
    char text[128];
    std::snprintf(text, sizeof text, title, static_cast<int>(bytes));
    return text;
}

} // namespace

BLocpConnection::BLocpConnection(LocpLinkEnvironment& environment) : env_(environment) {}

BLocpConnection::~BLocpConnection()
{
    StopListener();
    Close();
}

std::unique_ptr<BLocpConnection> BLocpConnection::Create(LocpLinkEnvironment& environment)
{
    auto connection = std::make_unique<BLocpConnection>(environment);
    if (!connection->Initialize())
        return nullptr;
    return connection;
}

bool BLocpConnection::InitTlsLibrary()
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return true;
}

bool BLocpConnection::Initialize()
{
    InitTlsLibrary();
    if (!env_.certificates.EnsureSelfSignedCertificate()) {
        LOCP_LOG_TLS(&env_.trace, "Failed to Generate Self signed Certificate");
        return false;
    }
    initialised_ = true;
    return true;
}

bool BLocpConnection::StartListener(int port, std::shared_ptr<BLocpListener> handler)
{
    if (listener_.joinable())
        StopListener();
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler_ = std::move(handler);
    }
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        listenPort_ = 0;
        listenSettled_ = false;
    }
    receivePort_ = port;
    listenerWake_.Drain();
    shutdownRequested_ = false;
    listenerRunning_ = true;
    try {
        listener_ = std::thread(&BLocpConnection::ListenerThread, this, port);
    } catch (const std::system_error&) {
        listenerRunning_ = false;
        LOCP_LOG(&env_.trace, "Failed to Create Listener Thread");
        return false;
    }
    return true;
}

bool BLocpConnection::StopListener()
{
    if (!listener_.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler_.reset();
    }
    if (listenerRunning_) {
        shutdownRequested_ = true;
        listenerWake_.Signal();
    }
    listener_.join();
    shutdownRequested_ = false;
    listenerWake_.Drain();
    return true;
}

bool BLocpConnection::IsListenerRunning() const
{
    return listenerRunning_;
}

int BLocpConnection::WaitListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(listenMutex_);
    listenChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return listenSettled_; });
    return listenPort_;
}

std::shared_ptr<BLocpListener> BLocpConnection::Handler()
{
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return handler_;
}

void BLocpConnection::ListenerThread(int port)
{
    platform::setCurrentThreadName("LocpRx");
    locp::BlockSigpipe();
    LocpTrace* trace = &env_.trace;
    auto settle = [&](int boundPort) {
        std::lock_guard<std::mutex> lock(listenMutex_);
        listenPort_ = boundPort;
        listenSettled_ = true;
        listenChanged_.notify_all();
    };

    try {
        BLocpConnectionHelper helper(env_);
        SSL_CTX* context = helper.GetContext(BLocpConnectionHelper::kServer);
        if (!context) {
            LOCP_LOG_TLS(trace, "Failed to create CTX");
            settle(0);
            listenerRunning_ = false;
            return;
        }
        int boundPort = 0;
        std::string error;
        const int listenFd = locp::ListenTcp(port, boundPort, error);
        if (listenFd < 0) {
            LOCP_LOG(trace, "Error setting up accept BIO : port " + std::to_string(port) + " : " + error);
            settle(0);
            listenerRunning_ = false;
            return;
        }
        settle(boundPort);

        // The served connections use the helper: they are all joined before it goes.
        try {
            AcceptLoop(listenFd, helper, context);
        } catch (const std::exception&) {
            LOCP_LOG(trace, "Critical : Exception in Listener");
            listenerWake_.Signal(); // the served connections end with the listener
        }
        // The stop's signal ends every served connection's waits too.
        JoinServed(true);
        ::close(listenFd);
    } catch (const std::exception&) {
        LOCP_LOG(trace, "Critical : Exception in Listener");
    }
    settle(0);
    LOCP_LOG(trace, "Listener Thread is Terminating");
    listenerRunning_ = false;
}

void BLocpConnection::AcceptLoop(int listenFd, BLocpConnectionHelper& helper, SSL_CTX* context)
{
    LocpTrace* trace = &env_.trace;
    while (!shutdownRequested_) {
        const locp::WaitResult waited = locp::WaitFd(listenFd, POLLIN, listenerWake_.Fd(), env_.clock, 0);
        if (waited == locp::WaitResult::Cancelled || shutdownRequested_) {
            LOCP_LOG(trace, "Shutdown of Listener Requested");
            break;
        }
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                LOCP_LOG(trace, std::string("Error in connection : ") + std::strerror(errno));
            continue;
        }
        // A peer that holds its connection holds only that one; a bounded number are served.
        JoinServed(false);
        if (served_.size() >= static_cast<std::size_t>(std::max(env_.limits.maxServedConnections, 1))) {
            LOCP_LOG(trace, "Connection refused : " + std::to_string(served_.size()) +
                                " connections are being served");
            ::close(fd);
            continue;
        }
        auto served = std::make_unique<Served>();
        Served* const entry = served.get();
        try {
            served->thread = std::thread([this, entry, fd, &helper, context] {
                ServeAccepted(fd, helper, context);
                entry->done = true;
            });
        } catch (const std::system_error&) {
            LOCP_LOG(trace, "Failed to create a thread for a connection - closing it");
            ::close(fd);
            continue;
        }
        served_.push_back(std::move(served));
    }
}

void BLocpConnection::ServeAccepted(int fd, BLocpConnectionHelper& helper, SSL_CTX* context)
{
    platform::setCurrentThreadName("LocpRxConn");
    locp::BlockSigpipe();
    LocpTrace* trace = &env_.trace;
    try {
        locp::EnableKeepAlive(fd);
        LocpTlsStream stream(env_.clock, fd, listenerWake_.Fd());
        if (!helper.IsPeerAuthorized(fd)) {
            LOCP_LOG_TLS(trace, "Peer not authorized to connect - closing connection");
            return;
        }
        if (!stream.Attach(context)) {
            LOCP_LOG_TLS(trace, "Can't locate SSL pointer");
            return;
        }
        const auto handshake = stream.Accept(env_.limits.handshakeTimeoutMs);
        if (handshake == LocpTlsStream::Result::Cancelled || shutdownRequested_)
            return;
        if (handshake != LocpTlsStream::Result::Ok) {
            LOCP_LOG_TLS(trace, std::string("Error in SSL handshake : ") + LocpTlsStream::Describe(handshake));
            return;
        }
        if (!helper.VerifyPeerCertificate(stream.Ssl())) {
            LOCP_LOG_TLS(trace, "Error In Verifying Peer Certificate");
            stream.Shutdown();
            return;
        }
        ServeConnection(stream);
        stream.Shutdown();
    } catch (const std::exception&) {
        LOCP_LOG(trace, "Critical : Exception in Listener");
    }
}

void BLocpConnection::JoinServed(bool all)
{
    for (auto it = served_.begin(); it != served_.end();) {
        if (all || (*it)->done) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = served_.erase(it);
        } else {
            ++it;
        }
    }
}

// Requests are framed by the length in their transport header, over as many reads as they take;
// several may come in one read. A begun request that has not arrived whole within the half-message
// time (counted from its first byte, however the peer trickles the rest), or one larger than the
// bound, ends the connection: the stream cannot be resynchronised.
void BLocpConnection::ServeConnection(LocpTlsStream& stream)
{
    LocpTrace* trace = &env_.trace;
    std::vector<uint8_t> pending;
    std::vector<uint8_t> chunk(kReadChunk);
    uint64_t lastRead = 0; // when the last bytes came
    uint64_t begun = 0;    // when the first byte of the request under way came; 0 for none
    for (;;) {
        // Answer every complete request held, in order.
        std::size_t used = 0;
        while (pending.size() - used >= BLocpMessageHeader::kSize) {
            const uint8_t* at = pending.data() + used;
            const std::size_t total = BLocpMessageHeader::kSize + locp::GetU24(at + 6);
            if (total > env_.limits.maxMessageBytes) {
                LOCP_LOG(trace, "Request of " + std::to_string(total) + " bytes exceeds the limit of " +
                                    std::to_string(env_.limits.maxMessageBytes) + " - closing connection");
                return;
            }
            if (pending.size() - used < total)
                break;
            auto request = std::make_shared<BLocpMessageBufInbound>();
            std::memcpy(request->header.Reserve(BLocpMessageHeader::kSize), at, BLocpMessageHeader::kSize);
            request->header.Commit(BLocpMessageHeader::kSize);
            const std::size_t payload = total - BLocpMessageHeader::kSize;
            std::memcpy(request->payload.Reserve(payload), at + BLocpMessageHeader::kSize, payload);
            request->payload.Commit(payload);
            used += total;
            trace->HexDump("REQUEST - \tHEADER:\t", request->header.Data(), request->header.Size());
            trace->HexDump("REQUEST - \tPAYLOAD:\t", request->payload.Data(), request->payload.Size());
            ProcessRequest(request, stream);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        if (pending.empty())
            begun = 0;
        else if (used > 0 || begun == 0)
            begun = lastRead; // what is left began with the last read

        // A server that goes quiet between requests gives the connection up after the idle time;
        // a request under way has what is left of its own time.
        int timeout = env_.limits.idleTimeoutMs;
        if (begun != 0) {
            const uint64_t end = begun + static_cast<uint64_t>(std::max(env_.limits.halfMessageTimeoutMs, 0));
            const uint64_t now = env_.clock.SteadyMs();
            timeout = now >= end ? 0 : static_cast<int>(std::min<uint64_t>(end - now, INT32_MAX));
        }
        std::size_t got = 0;
        const auto read = timeout == 0 && begun != 0 ? LocpTlsStream::Result::TimedOut
                                                     : stream.Read(chunk.data(), chunk.size(), got, timeout);
        if (read == LocpTlsStream::Result::Ok) {
            lastRead = env_.clock.SteadyMs();
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
            continue;
        }
        if (read == LocpTlsStream::Result::TimedOut && pending.empty())
            LOCP_LOG(trace, "Connection idle for " + std::to_string(env_.limits.idleTimeoutMs) +
                                " ms - closing connection");
        else if (read == LocpTlsStream::Result::TimedOut)
            LOCP_LOG(trace, "Incomplete request of " + std::to_string(pending.size()) + " bytes timed out after " +
                                std::to_string(env_.limits.halfMessageTimeoutMs) + " ms - closing connection");
        else if (read == LocpTlsStream::Result::Failed)
            LOCP_LOG_TLS(trace, "Error reading request - closing connection");
        else if (read == LocpTlsStream::Result::Closed && !pending.empty())
            LOCP_LOG(trace, "Connection closed inside a request of which " + std::to_string(pending.size()) +
                                " bytes came");
        return;
    }
}

void BLocpConnection::ProcessRequest(const std::shared_ptr<BLocpMessageBufInbound>& request, LocpTlsStream& writer)
{
    const auto handler = Handler();
    if (!handler)
        return;
    LocpTrace* trace = &env_.trace;
    std::shared_ptr<BLocpMessageBufOutbound> response;
    {
        // The handler reads the manager and the analysis library: one request at a time. The
        // answer is written outside, so a peer slow to read holds up only its own connection.
        std::lock_guard<std::mutex> lock(requestMutex_);
        response = handler->HandleRequest(request);
    }
    if (!response) {
        trace->HexDump(Counted("Could Not Process Request for data with Header (Bytes - %d) ", request->header.Size()),
                       request->header.Data(), request->header.Size());
        trace->HexDump(
            Counted("Could Not Process Request for data with Payload (Bytes - %d) ", request->payload.Size()),
            request->payload.Data(), request->payload.Size());
        return;
    }
    if (env_.observer)
        env_.observer->MarkLinkUp();
    const std::size_t size = response->bytes.Size();
    trace->HexDump(Counted("Response (Bytes - %d) ", size), response->bytes.Data(), size);
    std::size_t written = 0;
    writer.WriteAll(response->bytes.Data(), size, written, env_.limits.ioTimeoutMs);
    if (written < size)
        LOCP_LOG_TLS(trace, "Failed To Write Data to Request");
}

bool BLocpConnection::Connect(const std::string& host, int port, bool renewContext)
{
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        if (client_)
            return false;
    }
    LocpTrace* trace = &env_.trace;
    try {
        if (!clientHelper_ || renewContext)
            clientHelper_ = std::make_shared<BLocpConnectionHelper>(env_);
        clientHelper_->SetHost(host);
        SSL_CTX* context = clientHelper_->GetContext(BLocpConnectionHelper::kClient);
        if (!context) {
            LOCP_LOG(trace, "Failed to Create Client SSL Context");
            return false;
        }
        std::string error;
        const int fd = locp::ConnectTcp(host, port, clientWake_.Fd(), env_.clock, env_.limits.connectTimeoutMs, error);
        if (fd < 0) {
            LOCP_LOG(trace, "Error connecting to server " + LocpEscape(host) + ":" + std::to_string(port) + " : " +
                                error);
            return false;
        }
        auto stream = std::make_unique<LocpTlsStream>(env_.clock, fd, clientWake_.Fd());
        if (!stream->Attach(context)) {
            LOCP_LOG_TLS(trace, "Can't locate SSL pointer");
            return false;
        }
        const auto handshake =
            stream->Connect(env_.limits.handshakeTimeoutMs, locp::IsIpv4Text(host) ? std::string() : host);
        if (handshake != LocpTlsStream::Result::Ok) {
            LOCP_LOG_TLS(trace, std::string("Error establishing SSL connection : ") +
                                    LocpTlsStream::Describe(handshake) + "\n");
            return false;
        }
        if (!clientHelper_->VerifyPeerCertificate(stream->Ssl())) {
            LOCP_LOG_TLS(trace, "Error In Verifying Peer Certificate");
            stream->Shutdown();
            return false;
        }
        const auto verdict = stream->AwaitServerVerdict(env_.limits.verdictTimeoutMs);
        if (verdict == LocpTlsStream::Result::TimedOut) {
            LOCP_LOG(trace, "Server gave no word on the console's certificate within " +
                                std::to_string(env_.limits.verdictTimeoutMs) + " ms - sending");
        } else if (verdict != LocpTlsStream::Result::Ok) {
            LOCP_LOG_TLS(trace, std::string("Server did not accept the console's certificate : ") +
                                    LocpTlsStream::Describe(verdict));
            return false;
        }
        std::lock_guard<std::mutex> lock(clientMutex_);
        client_ = std::move(stream);
        return true;
    } catch (const std::exception&) {
        LOCP_LOG_TLS(trace, "Connection Open Exception");
        return false;
    }
}

std::size_t BLocpConnection::Write(const std::shared_ptr<BLocpMessageBufOutbound>& buffer)
{
    LocpTlsStream* stream;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        stream = client_.get();
    }
    if (!stream || !buffer)
        return 0;
    const std::size_t size = buffer->bytes.Size();
    std::size_t written = 0;
    stream->WriteAll(buffer->bytes.Data(), size, written, env_.limits.ioTimeoutMs);
    env_.trace.HexDump(Counted("Asyn Message (Bytes - %d) ", size), buffer->bytes.Data(), size);
    if (written < size)
        LOCP_LOG_TLS(&env_.trace, "Failed To Write Asyn Data");
    return written;
}

void BLocpConnection::Close()
{
    std::unique_ptr<LocpTlsStream> stream;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        stream = std::move(client_);
    }
    if (stream)
        stream->Shutdown();
    stream.reset();
    // A reset asked for during this transmission has done its work.
    clientWake_.Drain();
}

bool BLocpConnection::ResetClient()
{
    clientWake_.Signal();
    std::lock_guard<std::mutex> lock(clientMutex_);
    return client_ != nullptr;
}

bool BLocpConnection::IsConnected() const
{
    std::lock_guard<std::mutex> lock(clientMutex_);
    return client_ != nullptr;
}
