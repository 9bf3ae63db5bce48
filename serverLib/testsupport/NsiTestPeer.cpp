/*
 * Plays the sensor's end of an NSI connection on a loopback port, serving one client at a time on
 * its own thread. run accepts a client and gives the socket to serve, which checks the preamble,
 * cuts the stream into records and passes each to handle; two flags there choose between
 * handshake, CONN3 and session. One mutex guards the connection state, the signature chains and
 * the received records, so a test thread can send and inspect meanwhile. The wait methods sleep on
 * a condition variable that handle and run signal.
 */
#include "serverLib/testsupport/NsiTestPeer.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

using qeb::NsiBytes;
using qeb::NsiProtocol;
using namespace std::chrono_literals;

namespace {

std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

} // namespace

NsiTestPeer::Bytes NsiTestPeer::record(uint16_t type, const Bytes& body)
{
    // The length field has 16 bits and includes the header, so the body may have at most 65531
    // bytes.
    Bytes r(4 + body.size());
    NsiBytes::putU16(r.data(), static_cast<uint16_t>(r.size()));
    NsiBytes::putU16(r.data() + 2, type);
    if (!body.empty())
        std::memcpy(r.data() + 4, body.data(), body.size());
    return r;
}

NsiTestPeer::NsiTestPeer(Options options) : options_(options)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0; // a free port
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 4) != 0)
        throw std::runtime_error("test peer cannot listen");
    // Reads back the port the system chose. The thread starts only after this, with the socket
    // listening and port_ set.
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
}

NsiTestPeer::~NsiTestPeer()
{
    // Both loops poll for 20 ms at a time, so the thread soon sees the flag. It is joined before
    // the listening socket is closed under it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

void NsiTestPeer::run()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connections_;
        {
            std::lock_guard lock(mutex_);
            connFd_ = fd;
            connected_ = true;
            // Every connection starts its handshake afresh and drops the records of the one
            // before, so a test must fetch those before the client reconnects.
            handshakeDone_ = false;
            magicSent_ = false;
            waitConn3_ = false;
            received_.clear();
        }
        serve(fd);
        {
            std::lock_guard lock(mutex_);
            connected_ = false;
            // Cleared under the same lock as the close, so send, sendRaw and dropLink cannot use a
            // descriptor number that may since belong to another socket.
            connFd_ = -1;
            ::close(fd);
        }
        cv_.notify_all();
    }
}

void NsiTestPeer::serve(int fd)
{
    qeb::NsiFramer framer;
    uint8_t magic[8];
    size_t magicGot = 0;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 20);
        // A time-out shows that nothing was left to read; sync relies on this count.
        if (rc == 0)
            ++idleWaits_;
        if (rc <= 0)
            continue;
        if (magicGot < 8) {
            // The preamble may come in pieces. Asking only for the missing bytes leaves the first
            // record in the socket for the framer.
            const ssize_t n = ::recv(fd, magic + magicGot, 8 - magicGot, 0);
            if (n <= 0)
                return;
            magicGot += static_cast<size_t>(n);
            if (magicGot == 8 && std::memcmp(magic, NsiProtocol::preamble.data(), 8) != 0)
                return;
            continue;
        }
        auto room = framer.freeSpace();
        const ssize_t n = ::recv(fd, room.data(), room.size(), 0);
        if (n <= 0)
            return;
        framer.commit(static_cast<size_t>(n));
        std::span<const uint8_t> rec;
        // One read can bring several records or just part of one, so complete ones are taken until
        // the framer needs more.
        for (;;) {
            const auto r = framer.next(rec);
            if (r == qeb::NsiFramer::Result::BadLength)
                return;
            if (r == qeb::NsiFramer::Result::NeedMore)
                break;
            if (!handle(fd, Bytes(rec.begin(), rec.end())))
                return;
        }
    }
}

NsiTestPeer::Bytes NsiTestPeer::pollAnswer() const
{
    // Offsets here are 4 less than in the finished record, which is 48 bytes long: the highest
    // version at body offset 20 lands at 24.
    Bytes body(44, 0);
    std::memcpy(body.data() + 2, options_.mac.data(), 6); // MAC at +6 of the record
    NsiBytes::putU32(body.data() + 8, 0x00010002);        // hardware version
    NsiBytes::putU32(body.data() + 12, 0x00030004);       // software version
    NsiBytes::putU32(body.data() + 16, 0x01000001);       // lowest version
    NsiBytes::putU32(body.data() + 20, options_.version);  // highest version
    // Copied as stored, with no change of byte order.
    std::memcpy(body.data() + 24, &options_.masterAddress, 4);
    NsiBytes::putU32(body.data() + 28, 1234);             // uptime
    NsiBytes::putU32(body.data() + 32, 2);                // authentication level
    return record(NsiProtocol::typePollResponse, body);
}

void NsiTestPeer::writeAll(int fd, const uint8_t* data, size_t bytes)
{
    size_t sent = 0;
    while (sent < bytes) {
        const ssize_t n = ::send(fd, data + sent, bytes - sent, MSG_NOSIGNAL);
        // Gives up without a report; callers cannot tell a short write from a full one.
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

NsiTestPeer::Bytes NsiTestPeer::signLocked()
{
    const auto d = sendChain_.finish();
    Bytes sign = record(NsiProtocol::typeSysSign, Bytes(d.begin(), d.begin() + 12));
    uint8_t seed[16];
    std::memcpy(seed, d.data(), 12);
    // The handshake seeds with 1 and leaves 2 here, so the first signature reseeds with 2.
    // NsiSigning::checkInbound likewise raises its counter from 1 to 2 before its restart.
    NsiBytes::putU32(seed + 12, sendCounter_++);
    sendChain_.restart();
    sendChain_.update(seed);
    return sign;
}

bool NsiTestPeer::handle(int fd, const Bytes& rec)
{
    const uint16_t type = NsiBytes::getU16(rec.data() + 2);
    // The methods whose names end in Locked expect this lock to be held by the caller.
    std::unique_lock lock(mutex_);
    bool handled = true;
    if (!handshakeDone_ && !waitConn3_)
        handled = handshakeLocked(fd, rec, type);
    else if (waitConn3_)
        handled = conn3Locked(rec, type);
    else
        sessionRecordLocked(fd, rec, type);
    // Unlocked before the signal, so a woken waiter can take the mutex at once. A false result
    // makes serve return, and run then closes the connection and signals instead.
    lock.unlock();
    if (handled)
        cv_.notify_all();
    return handled;
}

bool NsiTestPeer::handshakeLocked(int fd, const Bytes& rec, uint16_t type)
{
    // A Poll ahead of the connect command is answered without leaving the handshake. The preamble
    // goes out once per connection, so a second such Poll falls through to the type check below
    // and ends the connection.
    if (type == NsiProtocol::typePoll && !magicSent_) {
        Bytes out(NsiProtocol::preamble.begin(), NsiProtocol::preamble.end());
        const Bytes answer = pollAnswer();
        out.insert(out.end(), answer.begin(), answer.end());
        magicSent_ = true;
        if (options_.splitProbeAnswer) {
            // The cut comes 12 bytes into the answer, after the 8-byte preamble, so the client has
            // to join the pieces.
            writeAll(fd, out.data(), 20);
            std::this_thread::sleep_for(30ms);
            writeAll(fd, out.data() + 20, out.size() - 20);
        } else {
            writeAll(fd, out.data(), out.size());
        }
        return true;
    }
    if (type != NsiProtocol::typeConnCmd)
        return false;
    connCmd_ = rec;
    // The client's nonce fills bytes 20 to 35 of the connect command.
    std::memcpy(clientNonce_.data(), rec.data() + 20, 16);
    Bytes rsp(40, 0);
    NsiBytes::putU16(rsp.data(), 40);
    NsiBytes::putU16(rsp.data() + 2, NsiProtocol::typeConnRsp);
    NsiBytes::putU16(rsp.data() + 4, options_.connStatus);
    NsiBytes::putU32(rsp.data() + 8, options_.version);
    if (options_.signs && options_.connStatus == 0) {
        serverNonce_ = qeb::NsiSigning::makeClientNonce();
        std::memcpy(rsp.data() + 12, serverNonce_.data(), 16);
        // Roles are swapped at this end: the key the client signs with is the one to check with
        // here.
        const auto recvKey = qeb::HmacMd5Chain::compute(
            options_.key, {bytesOf("nsi-client"), options_.mac, clientNonce_, serverNonce_});
        const auto sendKey = qeb::HmacMd5Chain::compute(
            options_.key, {bytesOf("nsi-provider"), options_.mac, serverNonce_, clientNonce_});
        // Covers the connect command and then the server nonce, the same input as
        // NsiSigning::expectedSig1.
        const auto sig1 = qeb::HmacMd5Chain::compute(sendKey, {rec, serverNonce_});
        std::memcpy(rsp.data() + 28, sig1.data(), 12);
        sendChain_.setKey(sendKey);
        uint8_t seed[16];
        std::memcpy(seed, sig1.data(), 12);
        NsiBytes::putU32(seed + 12, 1);
        sendChain_.update(seed);
        sendCounter_ = 2;
        recvChain_.setKey(recvKey);
        // The CONN3 digest covers the response with its signature in place, then the client nonce,
        // so this has to follow the copy of sig1 into rsp.
        recvChain_.update(rsp);
        recvChain_.update(clientNonce_);
        // conn3Locked uses this value for its seed, matching the 1 that startOutbound sets on the
        // client.
        recvCounter_ = 1;
        waitConn3_ = true;
    }
    Bytes out;
    // Left out when a Poll on this connection was already answered with the preamble.
    if (!magicSent_)
        out.assign(NsiProtocol::preamble.begin(), NsiProtocol::preamble.end());
    magicSent_ = true;
    out.insert(out.end(), rsp.begin(), rsp.end());
    if (options_.splitConnRsp) {
        // After a preamble the cut falls 13 bytes into the response, otherwise 21; both lie inside
        // the nonce at 12 to 27.
        writeAll(fd, out.data(), 21);
        std::this_thread::sleep_for(50ms);
        writeAll(fd, out.data() + 21, out.size() - 21);
    } else {
        writeAll(fd, out.data(), out.size());
    }
    // Without signing there is no CONN3 to wait for, so the session opens here. A refusal leaves
    // both flags false, and the next record is again treated as part of a handshake.
    if (!waitConn3_ && options_.connStatus == 0)
        handshakeDone_ = true;
    return true;
}

bool NsiTestPeer::conn3Locked(const Bytes& rec, uint16_t type)
{
    if (type != NsiProtocol::typeConn3 || rec.size() != 16)
        return false;
    const auto d = recvChain_.finish();
    // A wrong digest is counted and ends the connection, unlike a wrong SYSSIGN later, which is
    // only counted.
    if (std::memcmp(d.data(), rec.data() + 4, 12) != 0) {
        ++badSigs_;
        return false;
    }
    uint8_t seed[16];
    std::memcpy(seed, d.data(), 12);
    NsiBytes::putU32(seed + 12, recvCounter_++);
    recvChain_.restart();
    recvChain_.update(seed);
    waitConn3_ = false;
    handshakeDone_ = true;
    return true;
}

void NsiTestPeer::sessionRecordLocked(int fd, const Bytes& rec, uint16_t type)
{
    // Signature records are kept too, so tests can count them by type.
    received_.push_back(rec);
    std::vector<Bytes> toAnswer;
    if (options_.signs) {
        if (type == NsiProtocol::typeSysSign) {
            const auto d = recvChain_.finish();
            if (rec.size() == 16 && std::memcmp(d.data(), rec.data() + 4, 12) == 0) {
                ++goodSigs_;
            } else {
                ++badSigs_;
            }
            // Reseeds from the digest computed here even after a mismatch, so checking goes on
            // with the following records.
            uint8_t seed[16];
            std::memcpy(seed, d.data(), 12);
            NsiBytes::putU32(seed + 12, recvCounter_++);
            recvChain_.restart();
            recvChain_.update(seed);
        } else {
            // The SYSSIGN closes a run and is not itself part of the chain.
            recvChain_.update(rec);
        }
    }
    // Class 0 is answered with the type plus 0x100, so 0x0001 becomes 0x0101 and the reply falls
    // in class 1.
    if (options_.autoAnswer && qeb::NsiProtocol::recordClass(type) == 0) {
        Bytes answer;
        if (type == NsiProtocol::typePoll) {
            answer = pollAnswer();
        } else if (type == NsiProtocol::typePing) {
            // A Ping is echoed with its payload, except that the two bytes at offset 4 are zeroed.
            answer = rec;
            NsiBytes::putU16(answer.data() + 2, static_cast<uint16_t>(type + 0x100));
            if (answer.size() >= 6)
                NsiBytes::putU16(answer.data() + 4, 0);
        } else {
            answer = record(static_cast<uint16_t>(type + 0x100), Bytes(4, 0));
        }
        Bytes out = answer;
        if (options_.signs) {
            // The answer must enter the chain before signing, or the signature would not cover it.
            sendChain_.update(answer);
            const Bytes sign = signLocked();
            out.insert(out.end(), sign.begin(), sign.end());
        }
        writeAll(fd, out.data(), out.size());
    }
}

bool NsiTestPeer::waitForHandshake(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Returns at once if the current connection has already finished its handshake.
    return cv_.wait_for(lock, timeout, [this] { return handshakeDone_; });
}

bool NsiTestPeer::waitForRecords(uint16_t type, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const auto& r : received_)
            n += NsiBytes::getU16(r.data() + 2) == type;
        // More than count is fine too. Only records of the latest connection are looked at.
        return n >= count;
    });
}

bool NsiTestPeer::waitForDisconnect(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return !connected_; });
}

bool NsiTestPeer::sync(std::chrono::milliseconds timeout)
{
    // The wait counted first may have begun before the call; the second began after it, with
    // everything written before the call already readable, and found nothing left to read.
    const uint64_t base = idleWaits_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count rises only while a client is being served, so after a disconnect this runs into
    // the deadline.
    while (idleWaits_ < base + 2) {
        if (std::chrono::steady_clock::now() >= deadline || connections_ == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<NsiTestPeer::Bytes> NsiTestPeer::received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

size_t NsiTestPeer::countReceived(uint16_t type)
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : received_)
        n += NsiBytes::getU16(r.data() + 2) == type;
    return n;
}

NsiTestPeer::Bytes NsiTestPeer::connCmd()
{
    std::lock_guard lock(mutex_);
    return connCmd_;
}

void NsiTestPeer::send(const std::vector<Bytes>& records, bool sign, const std::vector<size_t>& segments)
{
    std::lock_guard lock(mutex_);
    if (connFd_ < 0)
        return;
    Bytes out;
    for (const auto& r : records) {
        // Records enter the chain even when sign is false, so the next signature covers them as
        // well.
        if (options_.signs)
            sendChain_.update(r);
        out.insert(out.end(), r.begin(), r.end());
    }
    if (options_.signs && sign) {
        const Bytes s = signLocked();
        out.insert(out.end(), s.begin(), s.end());
    }
    size_t at = 0;
    for (size_t seg : segments) {
        // With 30 bytes and segments 10 and 50 the pieces are 10 and 20. Bytes beyond the listed
        // segments go out in one last write. The mutex stays held through the pauses, so no
        // automatic answer can slip in between.
        seg = std::min(seg, out.size() - at);
        writeAll(connFd_, out.data() + at, seg);
        at += seg;
        std::this_thread::sleep_for(20ms);
    }
    if (at < out.size())
        writeAll(connFd_, out.data() + at, out.size() - at);
}

void NsiTestPeer::sendRaw(const Bytes& bytes)
{
    std::lock_guard lock(mutex_);
    // Bypasses the chain, so a later signature does not cover these bytes.
    if (connFd_ >= 0)
        writeAll(connFd_, bytes.data(), bytes.size());
}

void NsiTestPeer::sendBadSignature()
{
    std::lock_guard lock(mutex_);
    if (connFd_ < 0)
        return;
    // The chain is left alone, so the client's next comparison meets 12 filler bytes.
    const Bytes bad = record(NsiProtocol::typeSysSign, Bytes(12, 0xEE));
    writeAll(connFd_, bad.data(), bad.size());
}

void NsiTestPeer::dropLink()
{
    std::lock_guard lock(mutex_);
    // Only shuts the connection down: serve then reads the end of the stream and run closes the
    // descriptor, which stays its owner's job.
    if (connFd_ >= 0)
        ::shutdown(connFd_, SHUT_RDWR);
}
