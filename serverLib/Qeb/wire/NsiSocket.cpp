/*
 * Opens, writes, reads and closes TCP sockets with a limit on each wait. connectTcp connects in
 * non-blocking mode so that poll can bound the attempt, then hands back a blocking descriptor with
 * a send time-out, which is what lets sendAll give up on a stalled peer. receiveUntil keeps its
 * own deadline with poll. Both transfer methods report trouble through a short count, and the
 * caller owns the descriptor until closeFd.
 */
#include "serverLib/Qeb/wire/NsiSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qeb {

namespace {

// A peer that stops reading must not hold a sender forever.
constexpr int sendTimeoutSeconds = 30;

} // namespace

int NsiSocket::connectTcp(uint32_t address, uint16_t port, std::chrono::milliseconds timeout, bool* socketMade)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketMade)
        *socketMade = fd >= 0;
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The socket turns writable when the attempt ends, whether it succeeded or failed, so SO_ERROR
    // has to tell which.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (rc == 0) {
            ::close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            // The close may overwrite errno, so the cause is saved first. When err is zero, it was
            // poll or getsockopt that failed and set errno.
            const int saved = err ? err : errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        rc = 0;
    }
    if (rc != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    // The send time-out below only has an effect on a blocking socket.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{sendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

size_t NsiSocket::sendAll(int fd, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < bytes) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE; the default SIGPIPE
        // would end the process.
        const ssize_t n = ::send(fd, p + sent, bytes - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

size_t NsiSocket::receiveUntil(int fd, uint8_t* buffer, size_t want, std::chrono::milliseconds timeout,
                               const std::function<bool(const uint8_t*, size_t)>& enough)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, so a peer that trickles single bytes cannot stretch the
    // wait.
    const auto deadline = Clock::now() + timeout;
    size_t got = 0;
    while (got < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer + got, want - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed; whatever arrived before still counts.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (enough && enough(buffer, got))
            break;
    }
    return got;
}

void NsiSocket::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Clearing the caller's variable makes a second call harmless.
    fd = -1;
}

} // namespace qeb
