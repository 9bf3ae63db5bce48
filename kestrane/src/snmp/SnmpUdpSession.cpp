/*
 * Moves SNMP messages between UDP sockets and callers. The order is OpenPort for each socket, then
 * Start, then sending and receiving, then Close. The receive thread polls all sockets and pushes
 * what arrives into the queue; ReceivePdu pops and decodes on the caller's thread, so a malformed
 * message never reaches the receive thread as an error. Sends bypass the queue. The socket map has
 * no lock, which is why OpenPort refuses to change it once the thread has started.
 */
#include "kestrane/src/snmp/SnmpUdpSession.h"

#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "platform/sync/ThreadName.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace {

// A UDP payload over IPv4 is at most 65507 bytes, so no datagram is cut short.
constexpr std::size_t kMaxDatagram = 65536;

bool BindTo(int fd, uint32_t address, uint16_t port)
{
    // The address arrives in network order and is stored as it is; the port is in host order and
    // needs converting.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

} // namespace

SnmpUdpSession::SnmpUdpSession(uint32_t bindAddress) : bindAddress_(bindAddress)
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw SnmpResourceFailure;
}

SnmpUdpSession::~SnmpUdpSession()
{
    // The receive thread polls the wake descriptor, so it must be joined before that is closed.
    Close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

uint16_t SnmpUdpSession::OpenPort(uint16_t port, bool search, int* bindError)
{
    if (bindError)
        *bindError = 0;
    if (started_)
        throw SnmpAlreadyStarted;
    if (port == 0) {
        if (!search)
            throw SnmpBadArgument;
        port = kSearchBase;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (bindError)
            *bindError = errno;
        return 0;
    }
    // The result is not checked, as the socket still works with the system's default buffer size.
    const int size = kReceiveBuffer;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);

    bool bound = BindTo(fd, bindAddress_, port);
    if (!bound && search) {
        // The limit is 16-bit, so a port near the top gets no search.
        const uint16_t limit = static_cast<uint16_t>(port + kSearchSpan);
        // From 23100 this tries 23101 to 23613. From 65100 the limit wraps to 77 and the loop does
        // not run. The counter is 32-bit so that it can pass a limit of 65535 and end the loop.
        for (uint32_t next = uint32_t(port) + 1; next <= limit && !bound; ++next)
            bound = BindTo(fd, bindAddress_, static_cast<uint16_t>(next));
    }
    // Read before the close below, which may change errno.
    if (!bound && bindError)
        *bindError = errno;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!bound || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd);
        return 0;
    }
    const uint16_t boundPort = ntohs(local.sin_port);
    sockets_[boundPort] = fd;
    return boundPort;
}

void SnmpUdpSession::Start()
{
    if (started_)
        return;
    try {
        thread_ = std::thread(&SnmpUdpSession::ReceiveThread, this);
    } catch (const std::system_error&) {
        throw SnmpResourceFailure;
    }
    // Set only once the thread exists, so a failed Start can be tried again.
    started_ = true;
}

bool SnmpUdpSession::SendPdu(uint16_t localPort, uint32_t address, uint16_t port, const SnmpPdu& pdu)
{
    // Encoding comes first, so an encoder error is thrown before the session's state and the port
    // are checked.
    const std::vector<uint8_t> bytes = pdu.Encode();
    return SendDatagram(localPort, address, port, bytes.data(), bytes.size());
}

bool SnmpUdpSession::SendDatagram(uint16_t localPort, uint32_t address, uint16_t port, const uint8_t* bytes,
                                  std::size_t length)
{
    if (!started_)
        throw SnmpNotStarted;
    const auto found = sockets_.find(localPort);
    if (bytes == nullptr || length == 0 || found == sockets_.end())
        throw SnmpBadArgument;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    const ssize_t sent = sendto(found->second, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(length);
}

bool SnmpUdpSession::ReceivePdu(SnmpPdu& pdu, uint16_t& localPort, uint32_t& sourceAddress, uint16_t& sourcePort,
                                int timeoutMs)
{
    if (!started_)
        throw SnmpNotStarted;
    // A negative timeout counts as 0 and takes only what is already queued. The age limit is read
    // on each call, so a change applies from the next one.
    std::optional<SnmpDatagram> datagram = queue_.Pop(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                                      std::chrono::milliseconds(maxAgeMs_.load()));
    if (!datagram)
        return false;
    // Filled in before decoding, so the caller knows the sender even when the decode throws.
    localPort = datagram->localPort;
    sourceAddress = datagram->sourceAddress;
    sourcePort = datagram->sourcePort;
    try {
        pdu.Decode(datagram->bytes.data(), datagram->bytes.size());
    } catch (...) {
        pdu.SetStatus(SnmpPdu::kDecodeFailed);
        throw;
    }
    return true;
}

void SnmpUdpSession::Close()
{
    // False before Start and after an earlier Close, so a repeated call skips the wake and the
    // join.
    if (thread_.joinable()) {
        const uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // The counter cannot overflow from one write; nothing else can fail here.
        }
        thread_.join();
    }
    // Only after the join: a closed descriptor's number could be reused while the thread still
    // polled it, and a late push could refill the queue.
    for (const auto& [port, fd] : sockets_)
        ::close(fd);
    sockets_.clear();
    queue_.Clear();
}

void SnmpUdpSession::ReceiveThread()
{
    platform::setCurrentThreadName("SnmpRx");
    std::vector<pollfd> watched;
    std::vector<uint16_t> ports;
    // The wake event takes slot 0, so the socket in watched[k] has its port in ports[k - 1].
    watched.push_back({wakeFd_, POLLIN, 0});
    for (const auto& [port, fd] : sockets_) {
        watched.push_back({fd, POLLIN, 0});
        ports.push_back(port);
    }
    std::vector<uint8_t> buffer(kMaxDatagram);
    while (true) {
        for (pollfd& p : watched)
            p.revents = 0;
        // Waits without a time limit; only a datagram, the wake event or a signal ends it. A
        // signal is not counted as an error.
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno != EINTR)
                ++receiveErrors_;
            continue;
        }
        // Checked before the sockets, so Close does not wait for pending datagrams to be read.
        if (watched[0].revents)
            return;
        for (std::size_t k = 1; k < watched.size(); ++k) {
            if (!(watched[k].revents & POLLIN))
                continue;
            try {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                // Poll can report a datagram that is then discarded, for example for a bad
                // checksum; a blocking read would then hold up the other sockets and Close. One
                // read per socket and pass keeps a busy socket from starving the rest.
                const ssize_t got = recvfrom(watched[k].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        ++receiveErrors_;
                    continue;
                }
                if (got == 0)
                    continue;
                SnmpDatagram datagram;
                // Kept in network order, the form SendDatagram takes, so a reply can use it
                // unchanged.
                datagram.sourceAddress = from.sin_addr.s_addr;
                datagram.sourcePort = ntohs(from.sin_port);
                datagram.localPort = ports[k - 1];
                datagram.bytes.assign(buffer.begin(), buffer.begin() + got);
                // Push refuses only a datagram larger than the queue's whole bound; older ones
                // dropped to make room are counted by the queue instead.
                if (!queue_.Push(std::move(datagram)))
                    ++receiveErrors_;
            } catch (...) {
                // An exception leaving a thread function ends the process, so a failed allocation
                // costs just this datagram.
                ++receiveErrors_;
            }
        }
    }
}
