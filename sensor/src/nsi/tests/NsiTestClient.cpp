/*
 * Plays the client's end of an NSI connection over loopback TCP: it opens with the magic and a
 * CONNCMD, proves it holds the key, then exchanges length-prefixed records. In an authenticated
 * session two HMAC chains run alongside the stream; read checks and advances rx_, sendRecords
 * advances tx_. Connect and handshake come first. After that, records moved by a direct sendRaw or
 * by drainCount bypass the chains, so later signatures no longer match.
 */
#include "sensor/src/nsi/tests/NsiTestClient.h"

#include "serverLib/testsupport/PortReservation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

const uint8_t kMagic[8] = {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};

} // namespace

// The header is the total length, itself included, then the type, both big-endian: a 12-byte body
// of type 0x0202 starts 00 10 02 02. The length field limits a body to 65531 bytes.
Bytes record(uint16_t type, const Bytes& body)
{
    Bytes r(4 + body.size());
    nsi_Put16(r.data(), (uint16_t)r.size());
    nsi_Put16(r.data() + 2, type);
    if (!body.empty())
        std::memcpy(r.data() + 4, body.data(), body.size());
    return r;
}

// A record too short for the field, such as the empty one read returns on failure, gives 0xFFFF,
// so nothing is read past its end.
uint16_t recType(const Bytes& r) { return r.size() >= 4 ? nsi_Get16(r.data() + 2) : 0xFFFF; }
uint16_t recStatus(const Bytes& r) { return r.size() >= 6 ? nsi_Get16(r.data() + 4) : 0xFFFF; }

NsiTestClient::~NsiTestClient()
{
    close();
    nsi_HmacFree(&rx_);
    nsi_HmacFree(&tx_);
}

bool NsiTestClient::connect(uint16_t port, int receiveBuffer)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, since TCP settles the window scale in its opening exchange.
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void NsiTestClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool NsiTestClient::sendRaw(const Bytes& b)
{
    return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == (ssize_t)b.size();
}

bool NsiTestClient::sendMagic() { return sendRaw(Bytes(kMagic, kMagic + 8)); }

bool NsiTestClient::readExact(uint8_t* p, size_t n, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n) {
        // The deadline covers all n bytes, so a peer that trickles cannot stretch it. A failure
        // may leave part of a record consumed.
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                       .count();
        if (left <= 0)
            return false;
        pollfd pf{fd_, POLLIN, 0};
        if (::poll(&pf, 1, left) <= 0)
            return false;
        ssize_t got = ::recv(fd_, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= (size_t)got;
    }
    return true;
}

// Returns one whole record, or an empty one on time-out, close, wrong magic or a length below 4.
// The time-out applies to each part read, not to the whole call.
Bytes NsiTestClient::read(int timeoutMs)
{
    if (!sawMagic) {
        uint8_t m[8];
        if (!readExact(m, 8, timeoutMs) || std::memcmp(m, kMagic, 8) != 0)
            return {};
        sawMagic = true;
    }
    uint8_t h[2];
    if (!readExact(h, 2, timeoutMs))
        return {};
    uint16_t len = nsi_Get16(h);
    if (len < 4)
        return {};
    Bytes r(len);
    r[0] = h[0];
    r[1] = h[1];
    if (!readExact(r.data() + 2, len - 2, timeoutMs))
        return {};
    if (signed_) {
        if (recType(r) == 0x0202) {
            signsSeen++;
            uint8_t d[16];
            // The digest covers the records since the last signature; the signature record itself
            // is not fed in. The chain goes on from the computed digest, so one altered signature
            // adds just one to badSigns.
            nsi_HmacFinal(&rx_, d);
            rxCounter_++;
            if (std::memcmp(d, r.data() + 4, 12) != 0)
                badSigns++;
            nsi_HmacChain(&rx_, d, rxCounter_);
        } else {
            nsi_HmacUpdate(&rx_, r.data(), r.size());
        }
    }
    return r;
}

Bytes NsiTestClient::readSkippingSign(int timeoutMs)
{
    for (;;) {
        Bytes r = read(timeoutMs);
        if (r.empty() || recType(r) != 0x0202)
            return r;
    }
}

bool NsiTestClient::quietFor(int ms)
{
    pollfd pf{fd_, POLLIN, 0};
    int rc = ::poll(&pf, 1, ms);
    if (rc == 0)
        return true;
    // Peeked, so the byte stays for read. A connection the peer has closed counts as quiet.
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

Bytes NsiTestClient::connCmd(const Conn& c, const uint8_t nonce[16])
{
    Bytes b(100, 0);
    nsi_Put16(b.data(), (uint16_t)c.length);
    nsi_Put16(b.data() + 2, 0x0001);
    nsi_Put32(b.data() + 4, c.minVer);
    nsi_Put32(b.data() + 8, c.maxVer);
    nsi_Put16(b.data() + 12, c.keepalive);
    b[14] = c.auth;
    b[15] = c.role;
    nsi_Put32(b.data() + 16, c.keyId);
    std::memcpy(b.data() + 20, nonce, 16);
    // Each character takes two bytes, the second zero. The limit of 31 puts the last one at offset
    // 96 and leaves 98 and 99 zero as the terminator.
    for (size_t i = 0; i < c.name.size() && i < 31; i++)
        b[36 + 2 * i] = (uint8_t)c.name[i];
    b.resize((size_t)c.length);
    return b;
}

// Returns 0 when accepted, the server's status when it refuses, or -1 when sending, the reply or
// its signature fails. A status has 16 bits, so it cannot be mistaken for -1. With auth other than
// 1 the session stays unsigned.
int NsiTestClient::handshake(const Conn& c, const uint8_t mac[6])
{
    uint8_t nonce[16];
    for (int i = 0; i < 16; i++)
        nonce[i] = (uint8_t)(0x40 + i * 7);
    Bytes cmd = connCmd(c, nonce);
    Bytes out(kMagic, kMagic + 8);
    out.insert(out.end(), cmd.begin(), cmd.end());
    if (!sendRaw(out))
        return -1;
    Bytes rsp = read();
    if (recType(rsp) != 0x0101 || rsp.size() != 40)
        return -1;
    int status = recStatus(rsp);
    if (status != 0 || c.auth != 1)
        return status;
    const uint8_t* serverNonce = rsp.data() + 12;
    uint8_t kcs[16], ksc[16];
    nsiHmac_t k;
    nsi_HmacKey(&k, c.key, 16);
    // Each direction gets its own key from the pre-shared one: label and nonce order differ
    // between kcs, which signs what we send, and ksc, which signs what the server sends. The label
    // lengths leave out the NUL.
    nsi_HmacUpdate(&k, "nsi-client", 10);
    nsi_HmacUpdate(&k, mac, 6);
    nsi_HmacUpdate(&k, nonce, 16);
    nsi_HmacUpdate(&k, serverNonce, 16);
    nsi_HmacFinal(&k, kcs);
    nsi_HmacRestart(&k);
    nsi_HmacUpdate(&k, "nsi-provider", 12);
    nsi_HmacUpdate(&k, mac, 6);
    nsi_HmacUpdate(&k, serverNonce, 16);
    nsi_HmacUpdate(&k, nonce, 16);
    nsi_HmacFinal(&k, ksc);
    nsi_HmacFree(&k);
    // The server's signature over our command and its nonce.
    nsi_HmacKey(&rx_, ksc, 16);
    nsi_HmacUpdate(&rx_, cmd.data(), cmd.size());
    nsi_HmacUpdate(&rx_, serverNonce, 16);
    uint8_t d[16];
    nsi_HmacFinal(&rx_, d);
    if (std::memcmp(d, rsp.data() + 28, 12) != 0)
        return -1;
    rxCounter_ = 1;
    nsi_HmacChain(&rx_, d, rxCounter_);
    nsi_HmacKey(&tx_, kcs, 16);
    nsi_HmacUpdate(&tx_, rsp.data(), 40);
    nsi_HmacUpdate(&tx_, nonce, 16);
    nsi_HmacFinal(&tx_, d);
    Bytes conn3 = record(0x0201, Bytes(d, d + 12));
    txCounter_ = 1;
    nsi_HmacChain(&tx_, d, txCounter_);
    // Set only now: read feeds rx_ once this is true, and that chain had no key yet when the reply
    // came in.
    signed_ = true;
    return sendRaw(conn3) ? 0 : -1;
}

bool NsiTestClient::sendRecords(const std::vector<Bytes>& recs, bool badSign)
{
    Bytes out;
    for (const Bytes& r : recs) {
        out.insert(out.end(), r.begin(), r.end());
        if (signed_)
            nsi_HmacUpdate(&tx_, r.data(), r.size());
    }
    if (signed_) {
        uint8_t d[16];
        nsi_HmacFinal(&tx_, d);
        txCounter_++;
        nsi_HmacChain(&tx_, d, txCounter_);
        // Altered after chaining, so tx_ continues from the right digest and only the sent bytes
        // are wrong.
        if (badSign)
            d[0] ^= 0xFF;
        Bytes s = record(0x0202, Bytes(d, d + 12));
        out.insert(out.end(), s.begin(), s.end());
    }
    return sendRaw(out);
}

// Counts records without returning them; the magic must have been read before. The result may
// exceed want, as a received chunk is counted to its end, and the time-out starts anew with every
// receive.
size_t NsiTestClient::drainCount(uint16_t type, size_t want, int timeoutMs)
{
    size_t seen = 0;
    // Allocated once: a benchmark reads through here, and a fresh buffer per call would cost more
    // than the reading.
    chunk_.resize(256 * 1024);
    // A blocking read bounded by the socket's receive time-out: one call a read, as a client
    // reading a stream at full pace makes (a poll before each read would double the calls).
    const int ms = std::max(timeoutMs, 1); // a time-out of 0 would wait for ever
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    timeval before{};
    socklen_t beforeLen = sizeof before;
    getsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &before, &beforeLen);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    while (seen < want) {
        ssize_t n = ::recv(fd_, chunk_.data(), chunk_.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Records are counted where they arrived; only a record cut by a read is copied, to be
        // completed by the next.
        const uint8_t* in = chunk_.data();
        size_t size = (size_t)n;
        while (!pending_.empty() && size > 0) {
            // Completes the 4-byte header first, then the record: 2 kept bytes need 2 more, and if
            // the length then reads 40, another 36.
            size_t need = pending_.size() < 4 ? 4 - pending_.size() : 0;
            if (need == 0) {
                uint16_t len = nsi_Get16(pending_.data());
                if (len < 4) {
                    // Not a record: the stream cannot be framed any further.
                    pending_.insert(pending_.end(), in, in + size);
                    size = 0;
                    break;
                }
                need = len - pending_.size();
            }
            const size_t take = std::min(need, size);
            pending_.insert(pending_.end(), in, in + take);
            in += take;
            size -= take;
            if (pending_.size() >= 4 && pending_.size() == nsi_Get16(pending_.data())) {
                if (nsi_Get16(pending_.data() + 2) == type)
                    seen++;
                pending_.clear();
            }
        }
        size_t off = 0;
        while (size - off >= 4) {
            uint16_t len = nsi_Get16(in + off);
            if (len < 4 || size - off < len)
                break;
            if (nsi_Get16(in + off + 2) == type)
                seen++;
            off += len;
        }
        // The cut tail waits here for the next receive, even one in a later call; read does not
        // look at pending_.
        pending_.insert(pending_.end(), in + off, in + size);
    }
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &before, sizeof before);
    return seen;
}

uint16_t NsiTestClient::freePort()
{
    return PortReservation::forProgram();
}
