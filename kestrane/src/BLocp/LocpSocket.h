#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LocpClock;

// Plain TCP for the LOCP link (IPv4, as the link's peers use), with waits that end at a deadline
// of the link's clock or when a cancel descriptor becomes readable.
namespace locp {

enum class WaitResult { Ready, TimedOut, Cancelled, Failed };

// Waits until fd has the events (POLLIN/POLLOUT) or cancelFd is readable. deadlineMs is on the
// clock's steady scale; 0 waits without a deadline.
WaitResult WaitFd(int fd, short events, int cancelFd, LocpClock& clock, uint64_t deadlineMs);

// A non-blocking socket listening on all interfaces; -1 with error on failure. port 0 takes a
// free port; boundPort receives the port.
int ListenTcp(int port, int& boundPort, std::string& error);
// A non-blocking connected socket, or -1 with error.
int ConnectTcp(const std::string& host, int port, int cancelFd, LocpClock& clock, int timeoutMs,
               std::string& error);
// Turns TCP keepalive on (first probe after a minute idle, three probes ten seconds apart), so a
// peer that vanished without a word is noticed; false when the socket refused.
bool EnableKeepAlive(int fd);
// The peer's IPv4 address as dotted text and its port; false when it has none.
bool PeerAddress(int fd, std::string& address, int& port);
// The IPv4 addresses a name (or address text) resolves to.
std::vector<std::string> ResolveIpv4(const std::string& name);
// The host name of an IPv4 address text; empty when it has none.
std::string ReverseLookup(const std::string& address);
bool IsIpv4Text(const std::string& text);

// A readable descriptor that wakes waits; Signal makes it readable until Drain.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    int Fd() const { return fd_; }
    void Signal();
    void Drain();

private:
    int fd_;
};

} // namespace locp

namespace locp {
// Writes to a socket the peer closed fail with EPIPE on the calling thread instead of ending the
// process; each link thread calls it first.
void BlockSigpipe();
} // namespace locp
