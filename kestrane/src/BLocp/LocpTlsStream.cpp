/*
 * Runs an OpenSSL session over a non-blocking socket. Each transfer or handshake is a loop: call
 * the library, and if it cannot finish, let Drive wait for the direction it asks for, then make
 * the call again. Attach comes first, then Connect or Accept; reading and writing fail until a
 * handshake has set established_. The stream owns both the session and the socket and releases
 * them when destroyed.
 */
#include "kestrane/src/BLocp/LocpTlsStream.h"

#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

LocpTlsStream::LocpTlsStream(LocpClock& clock, int fd, int cancelFd) : clock_(clock), fd_(fd), cancelFd_(cancelFd) {}

LocpTlsStream::~LocpTlsStream()
{
    // SSL_set_fd does not hand over the closing of the descriptor, so freeing the session leaves
    // the socket open for the close below.
    if (ssl_)
        SSL_free(ssl_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool LocpTlsStream::Attach(SSL_CTX* context)
{
    // A second session is refused, as it would overwrite the pointer to the first and leak it.
    if (!context || ssl_)
        return false;
    ssl_ = SSL_new(context);
    if (!ssl_)
        return false;
    // Partial writes let SSL_write return after part of the data, which WriteAll needs to see
    // progress. The other mode allows a repeated write to pass a different buffer address.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return SSL_set_fd(ssl_, fd_) == 1;
}

// Waits for what the last TLS call asked for; Ok means call it again.
LocpTlsStream::Result LocpTlsStream::Drive(int rc, uint64_t deadline)
{
    // The library decides the direction, not the operation: a read may have to send first, and a
    // write may have to receive.
    const int error = SSL_get_error(ssl_, rc);
    short events;
    if (error == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else if (error == SSL_ERROR_ZERO_RETURN)
        return Result::Closed;
    else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        return Result::Closed; // the peer went away without the closing alert
    else
        return Result::Failed;
    switch (locp::WaitFd(fd_, events, cancelFd_, clock_, deadline)) {
    case locp::WaitResult::Ready:
        return Result::Ok;
    case locp::WaitResult::TimedOut:
        return Result::TimedOut;
    case locp::WaitResult::Cancelled:
        return Result::Cancelled;
    default:
        return Result::Failed;
    }
}

LocpTlsStream::Result LocpTlsStream::Connect(int timeoutMs, const std::string& serverName)
{
    if (!ssl_)
        return Result::Failed;
    if (!serverName.empty())
        SSL_set_tlsext_host_name(ssl_, serverName.c_str());
    return Handshake(false, timeoutMs);
}

LocpTlsStream::Result LocpTlsStream::Accept(int timeoutMs)
{
    return Handshake(true, timeoutMs);
}

LocpTlsStream::Result LocpTlsStream::Handshake(bool server, int timeoutMs)
{
    if (!ssl_)
        return Result::Failed;
    const uint64_t deadline = clock_.SteadyMs() + static_cast<uint64_t>(std::max(timeoutMs, 1));
    for (;;) {
        const int rc = server ? SSL_accept(ssl_) : SSL_connect(ssl_);
        if (rc == 1) {
            established_ = true;
            return Result::Ok;
        }
        const Result r = Drive(rc, deadline);
        // A peer that leaves before the handshake is complete counts as a failure; Closed is kept
        // for established connections.
        if (r != Result::Ok)
            return r == Result::Closed ? Result::Failed : r;
    }
}

LocpTlsStream::Result LocpTlsStream::Read(uint8_t* data, std::size_t capacity, std::size_t& got, int timeoutMs)
{
    got = 0;
    if (!ssl_ || !established_)
        return Result::Failed;
    // WaitFd takes 0 as no deadline, so a negative timeout maps to 0, while a timeout of 0 still
    // gets a real deadline 1 ms away.
    const uint64_t deadline = timeoutMs < 0 ? 0 : clock_.SteadyMs() + static_cast<uint64_t>(std::max(timeoutMs, 1));
    const int want = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    for (;;) {
        // Read first and wait after: decrypted bytes may already lie in the session, and the
        // socket would not become readable for them.
        const int rc = SSL_read(ssl_, data, want);
        if (rc > 0) {
            got = static_cast<std::size_t>(rc);
            return Result::Ok;
        }
        const Result r = Drive(rc, deadline);
        if (r != Result::Ok)
            return r;
    }
}

LocpTlsStream::Result LocpTlsStream::WriteAll(const uint8_t* data, std::size_t length, std::size_t& written,
                                              int timeoutMs)
{
    written = 0;
    if (!ssl_ || !established_)
        return Result::Failed;
    const uint64_t step = static_cast<uint64_t>(std::max(timeoutMs, 1));
    uint64_t deadline = clock_.SteadyMs() + step;
    // A length of 0 skips the loop and gives Ok without calling the library.
    while (written < length) {
        const int chunk = static_cast<int>(std::min<std::size_t>(length - written, INT_MAX));
        const int rc = SSL_write(ssl_, data + written, chunk);
        if (rc > 0) {
            written += static_cast<std::size_t>(rc);
            deadline = clock_.SteadyMs() + step;
            continue;
        }
        const Result r = Drive(rc, deadline);
        // Closed becomes Failed because bytes are still unsent; written tells how many went out.
        if (r != Result::Ok)
            return r == Result::Closed ? Result::Failed : r;
    }
    return Result::Ok;
}

namespace {

// Notes a NewSessionTicket from the server: it sends one only after it has checked our certificate.
void NoteTicket(int writeP, int, int contentType, const void* buf, std::size_t len, SSL*, void* arg)
{
    if (!writeP && contentType == SSL3_RT_HANDSHAKE && len > 0 &&
        static_cast<const uint8_t*>(buf)[0] == SSL3_MT_NEWSESSION_TICKET)
        *static_cast<bool*>(arg) = true;
}

} // namespace

LocpTlsStream::Result LocpTlsStream::AwaitServerVerdict(int timeoutMs)
{
    if (!ssl_ || !established_)
        return Result::Failed;
    if (SSL_version(ssl_) < TLS1_3_VERSION)
        return Result::Ok; // the server's Finished already said yes
    const uint64_t deadline = clock_.SteadyMs() + static_cast<uint64_t>(std::max(timeoutMs, 1));
    bool ticket = false;
    SSL_set_msg_callback(ssl_, &NoteTicket);
    SSL_set_msg_callback_arg(ssl_, &ticket);
    Result result;
    for (;;) {
        uint8_t byte = 0;
        // Peeking processes waiting handshake messages but leaves application data in place, so
        // the next Read still gets its first byte.
        const int rc = SSL_peek(ssl_, &byte, 1);
        // A ticket carries no application data, so rc stays at or below 0 after one. Without
        // testing the flag here, Drive would wait on until the timeout.
        if (rc > 0 || ticket) {
            result = Result::Ok;
            break;
        }
        result = Drive(rc, deadline);
        if (result != Result::Ok)
            break;
    }
    // The callback's argument points at the local flag, so both must be removed before returning.
    // The loop leaves only by break, so this is reached on every result.
    SSL_set_msg_callback(ssl_, nullptr);
    SSL_set_msg_callback_arg(ssl_, nullptr);
    return result;
}

void LocpTlsStream::Shutdown()
{
    if (!ssl_ || !established_)
        return;
    // Once to send our alert, once more in case the first only queued it; never waits.
    if (SSL_shutdown(ssl_) == 0)
        SSL_shutdown(ssl_);
    // Errors left in the thread's queue would mislead SSL_get_error on the next connection this
    // thread handles.
    ERR_clear_error();
}

const char* LocpTlsStream::Describe(Result result)
{
    switch (result) {
    case Result::Ok:
        return "ok";
    case Result::Closed:
        return "closed by the peer";
    case Result::TimedOut:
        return "timed out";
    case Result::Cancelled:
        return "cancelled";
    default:
        return "failed";
    }
}
