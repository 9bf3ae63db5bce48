/*
 * Opens non-blocking IPv4 sockets, resolves names and waits on descriptors. ConnectTcp resolves
 * the host and tries its addresses in turn, waiting through WaitFd, which polls the socket beside
 * a cancel descriptor. A WakeFd can be that descriptor: once signalled, waits on it end as
 * cancelled until it is drained. Deadlines are absolute times on the clock's steady scale, so one
 * deadline can span several waits.
 */
#include "kestrane/src/BLocp/LocpSocket.h"

#include "kestrane/src/BLocp/LocpClock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace locp {

namespace {

// Waits in slices so a deadline on a test's clock is noticed when the test moves it.
constexpr int kSliceMs = 50;

bool SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

WaitResult WaitFd(int fd, short events, int cancelFd, LocpClock& clock, uint64_t deadlineMs)
{
    for (;;) {
        int timeout = -1;
        if (deadlineMs != 0) {
            const uint64_t now = clock.SteadyMs();
            if (now >= deadlineMs)
                return WaitResult::TimedOut;
            // With 120 ms left the slices are 50, 50 and 20 ms. A slice that ends with nothing
            // ready goes back to the top, where the clock is read again.
            timeout = static_cast<int>(std::min<uint64_t>(deadlineMs - now, kSliceMs));
        }
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            // A signal cut the wait short. Starting over works out the time left anew, so the
            // deadline does not move.
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        // Looked at before the socket, so a cancel wins when both are ready.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN))
            return WaitResult::Cancelled;
        // poll reports errors and hangups unasked and returns at once for them. Counting them as
        // ready ends the loop and lets the caller's next socket call find the cause.
        if (fds[0].revents & (events | POLLERR | POLLHUP | POLLNVAL))
            return WaitResult::Ready;
    }
}

int ListenTcp(int port, int& boundPort, std::string& error)
{
    if (port < 0 || port > 65535) {
        error = "no such port";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Lets a restarted program bind its port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        !SetNonBlocking(fd)) {
        // Taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // With port 0 the kernel chose the port during bind, so the socket is asked which one it got.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    return fd;
}

int ConnectTcp(const std::string& host, int port, int cancelFd, LocpClock& clock, int timeoutMs, std::string& error)
{
    if (port <= 0 || port > 65535) {
        error = "no such port";
        return -1;
    }
    // One deadline covers the lookup and all addresses: of 10000 ms, if 4000 are gone when the
    // first address fails, 6000 are left for the next. A timeout of zero or less counts as 1 ms,
    // since a negative number would turn into a huge unsigned one.
    const uint64_t deadline = clock.SteadyMs() + static_cast<uint64_t>(std::max(timeoutMs, 1));
    const std::vector<std::string> addresses = ResolveIpv4(host);
    if (addresses.empty()) {
        error = "the name does not resolve to an IPv4 address";
        return -1;
    }
    for (const std::string& address : addresses) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || !SetNonBlocking(fd)) {
            error = std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (rc != 0 && errno == EINPROGRESS) {
            const WaitResult waited = WaitFd(fd, POLLOUT, cancelFd, clock, deadline);
            if (waited == WaitResult::Ready) {
                // Writable means only that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                rc = soError == 0 ? 0 : -1;
                // Puts the result where an immediate connect failure leaves it, so the strerror
                // below serves both cases.
                errno = soError;
            } else {
                error = waited == WaitResult::TimedOut ? "timed out" : waited == WaitResult::Cancelled ? "cancelled"
                                                                                                       : "wait failed";
                ::close(fd);
                // A timeout or a cancel holds for the remaining addresses too, so it ends the
                // call. After a failed wait the next address is tried.
                if (waited != WaitResult::Failed)
                    return -1;
                continue;
            }
        }
        if (rc == 0) {
            // Small messages go out at once instead of being held back to be merged with later
            // ones.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            EnableKeepAlive(fd);
            return fd;
        }
        error = std::strerror(errno);
        ::close(fd);
    }
    // Every address failed; error describes the last one tried.
    return -1;
}

bool EnableKeepAlive(int fd)
{
    // An idle connection whose peer has vanished is given up after about 60 + 3 * 10 = 90 seconds.
    const int on = 1, idleSeconds = 60, intervalSeconds = 10, probes = 3;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

bool PeerAddress(int fd, std::string& address, int& port)
{
    // Large enough for an address of any family, so the family can be checked before the bytes are
    // read as IPv4.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || ss.ss_family != AF_INET)
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    address = text;
    port = ntohs(in->sin_port);
    return true;
}

std::vector<std::string> ResolveIpv4(const std::string& name)
{
    std::vector<std::string> out;
    if (name.empty())
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the lookup would list an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
        // Keeps the resolver's order, which is the order ConnectTcp tries the addresses in.
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return out;
}

std::string ReverseLookup(const std::string& address)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return {};
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when there is no name, instead of handing back the address
    // as text.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), sizeof addr, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return host;
}

bool IsIpv4Text(const std::string& text)
{
    in_addr addr{};
    return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// Non-blocking, so draining a descriptor that was never signalled returns at once instead of
// hanging the thread.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeFd::Signal()
{
    // The eventfd adds this to its counter, and one read takes the whole sum: after three signals
    // a single Drain is enough.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeFd::Drain()
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

} // namespace locp

#include <csignal>
#include <pthread.h>

namespace locp {

// The mask belongs to the calling thread and is inherited by threads it starts afterwards.
void BlockSigpipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace locp
