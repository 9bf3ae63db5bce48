/*
 * Serves framed binary records over TCP and UDP. One reader thread polls the sockets and takes a
 * slot from accept through magic, CONNCMD and, for signed sessions, CONN3 to an established
 * connection; each slot has a writer thread that empties its reply and data queues. A fault leaves
 * the slot draining until the peer closes. x.lock covers flags, queues and their counts, and
 * txLock covers writing to and closing a socket; where both are needed, txLock is taken first.
 * nsi_Create, nsi_Init and nsi_Shutdown run in that order, and the last one frees the record.
 */
#include "sensor/src/nsi/nsi_internal.h"
#include "common/NsiPoll.h"

#include "platform/sync/NamedEvent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>


namespace {

const char kSrc[] = "nsi_api";
// In rising order: nsi_Conn keeps the last one that does not exceed the client's maximum, and
// nsi_SysInfo reports the two as the supported range.
constexpr uint32_t kVersions[2] = {0x01020000, 0x01020001};
// Times in this file are microseconds as nsi_Usecs counts them.
constexpr uint64_t kSec = 1000000;
constexpr uint64_t kHandshakeTimeout = 60 * kSec;
constexpr uint64_t kConnDelay = 1 * kSec;
constexpr uint64_t kStatPeriod = 60 * kSec;
// Every wait of the server's threads ends within about a second once they are asked to stop.
constexpr int kStopTimeoutMs = 10000;
// Size of the buffer for datagrams and for drained input. A longer datagram is cut by recvfrom.
constexpr int kScratch = 520;
constexpr uint32_t kRandDelayMask = 0x3FFFFF; // 0..4,194,303 µs

// Lines a peer's input can cause: a burst, then one a minute per slot (about 1 MB a day for all).
constexpr uint32_t kPeerLogBurst = 32;
constexpr uint64_t kPeerLogRefill = 60 * 1000000ull;

#define NSI_FATAL(code, text) nsiPort_Fatal(kSrc, __LINE__, code, text)
#define NSI_ASSERT(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            nsiPort_Fatal(kSrc, __LINE__, 0, #cond);                                               \
    } while (0)

// The eight bytes that open a TCP stream in either direction and lead a UDP datagram; receivers
// compare them before they look at anything else.
void magic(uint8_t out[8]) { nsi_Htonll(0x91CE5762, 0x254E5349, out); }

// Mode 3 lets any peer in without a key; another mode with bit 0 set, such as 1, does so for
// loopback only, and mode 2 for nobody. The peer's address is in host byte order.
bool keylessAllowed(nsiCtx_t& x, uint32_t peer)
{
    return x.env.authMode == 3 || ((x.env.authMode & 1) && peer == NSI_LOOPBACK);
}

// The retry time plus 0 to 4.19 random seconds, so that slots and servers don't retry in step.
// With retrySecs 10 the next attempt falls 10 to 14.19 seconds from now.
uint64_t nextAttempt(nsiCtx_t& x, uint64_t now)
{
    return now + (uint64_t)x.cfg.retrySecs * kSec + (nsi_Rand32() & kRandDelayMask);
}

std::string ipText(uint32_t a)
{
    char b[24];
    std::snprintf(b, sizeof b, "%d.%d.%d.%d", (int)(a >> 24), (int)(a >> 16 & 0xFF), (int)(a >> 8 & 0xFF),
                  (int)(a & 0xFF));
    return b;
}

// One byte major, one byte minor and 16 bits of patch level: 0x01020001 reads 1.2.1.
std::string versionText(uint32_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d.%d.%d", (int)(v >> 24), (int)(v >> 16 & 0xFF), (int)(v & 0xFFFF));
    return b;
}

// Sends all bytes of an iovec array on a blocking socket whose sends time out, so that a peer
// that stops reading cannot hold the thread beyond one time-out: between attempts the slot is
// re-checked. A record once begun is finished even after a fault, so that the FAULT behind it
// still parses; only a closed slot ends the send.
bool sendAllV(nsiCtx_t& x, int slot, int fd, iovec* iov, int count, int wdIndex, intptr_t wdKey)
{
    nsiSock_t& s = x.slot[slot];
    while (count > 0) {
        msghdr mh{};
        mh.msg_iov = iov;
        mh.msg_iovlen = (size_t)count;
        // Without MSG_NOSIGNAL, writing to a connection that the peer has closed would raise
        // SIGPIPE and end the process.
        ssize_t n = ::sendmsg(fd, &mh, MSG_NOSIGNAL);
        if (n > 0) {
            size_t left = (size_t)n;
            // Steps over what was sent, changing the caller's array. With entries of 16 and 100
            // bytes and 40 sent, the first is dropped, left becomes 24, and the second goes on at
            // its byte 24 with 76 to go.
            while (count > 0 && left >= iov->iov_len) {
                left -= iov->iov_len;
                iov++;
                count--;
            }
            if (count > 0) {
                iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
                iov->iov_len -= left;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The send time-out set by setSendOptions ran out. The watchdog is kicked because waiting
        // for a slow peer is not a hang; a negative index means that there is nothing to kick.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wdIndex >= 0)
                nsiPort_WdKick(wdIndex, wdKey);
            std::lock_guard<std::recursive_mutex> g(x.lock);
            // nsi_ConnClose clears the flags before it waits for txLock, which the sender holds.
            // Leaving here is what lets that close go on.
            if (nsi_Stopping(x) || s.sock != fd || s.flags == 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool sendAll(nsiCtx_t& x, int slot, int fd, const uint8_t* data, size_t length, int wdIndex, intptr_t wdKey)
{
    iovec one{const_cast<uint8_t*>(data), length};
    return sendAllV(x, slot, fd, &one, 1, wdIndex, wdKey);
}

// Sends time out; Nagle's delay is off, since each writer already gathers a wake-up's records
// into one write and a reply must not wait for the acknowledgement of the stream before it.
void setSendOptions(int fd)
{
    // Half a second: the longest a blocked send waits before sendAllV looks at the slot again.
    timeval tv{0, 500000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the dispatcher.

bool nsi_Established(nsiCtx_t& x, int slot) { return (x.slot[slot].flags & NSI_SF_CONNECTED) != 0; }

// The low byte of an id is the slot number, and the rest grows by one with each CONNCMD on that
// slot. Id 0x203 means slot 3, but once the slot has moved on to 0x303 the old id gives -1, so
// late users can't reach a newer connection.
int nsi_SlotOf(nsiCtx_t& x, uint32_t connId)
{
    uint32_t s = connId & 0xFF;
    if (s >= NSI_SLOTS || connId == NSI_ID_ALL)
        return -1;
    return x.slot[s].connId == connId ? (int)s : -1;
}

// False for no server, an unknown id or an id from an earlier connection, so callers need no check
// of their own before asking.
bool nsi_IsMaster(nsiCtx_t* x, uint32_t connId)
{
    if (!x)
        return false;
    std::lock_guard<std::recursive_mutex> g(x->lock);
    int s = nsi_SlotOf(*x, connId);
    return s >= 0 && (x->slot[s].flags & NSI_SF_MASTER);
}

bool nsi_IsPrivileged(nsiCtx_t* x, uint32_t connId)
{
    if (!x)
        return false;
    std::lock_guard<std::recursive_mutex> g(x->lock);
    int s = nsi_SlotOf(*x, connId);
    return s >= 0 && (x->slot[s].flags & NSI_SF_PRIV);
}

// The count is raised under the semaphore's mutex, so a writer that has just found it 0 in
// semaWait can't miss the wake-up. It stops at 32767, which is harmless because the writer sets it
// back to 0 before it empties the queues.
void nsi_Wake(nsiCtx_t& x, int slot)
{
    nsiSema_t& sem = x.slot[slot].sema;
    {
        std::lock_guard<std::mutex> g(sem.m);
        if (sem.count < 32767)
            sem.count++;
    }
    sem.cv.notify_one();
}

uint32_t nsi_QueuedTotal(nsiCtx_t& x)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    return x.queued;
}
int nsi_SlaveCount(nsiCtx_t& x) { return x.slaves; }
int nsi_MaxSlaves(nsiCtx_t& x) { return x.maxSlaveCount; }
int nsi_MasterSlot(nsiCtx_t& x) { return x.master; }
// The lock is recursive, so a caller that already holds it may ask too. The value can be out of
// date as soon as the lock is released.
uint16_t nsi_SlotFlags(nsiCtx_t& x, int slot)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    return x.slot[slot].flags;
}
uint32_t nsi_SlotConnId(nsiCtx_t& x, int slot) { return x.slot[slot].connId; }
int32_t nsi_SlotQueued(nsiCtx_t& x, int slot)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    return x.slot[slot].queued;
}
uint16_t nsi_BoundPort(nsiCtx_t& x) { return x.boundPort; }

// Gives address, port and name for log lines, followed by queue sizes and the writer's busy time
// where there are any.
std::string nsi_ConnDescribe(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    std::string d = ipText(s.peerAddr);
    char b[64];
    std::snprintf(b, sizeof b, ":%d", s.peerPort);
    d += b;
    char name[32];
    int n = 0;
    for (; n < 31; n++) {
        // The name is sent as 16-bit characters, low byte first. Anything outside printable ASCII
        // becomes an underscore, which keeps a peer's control characters out of the log.
        uint16_t c = (uint16_t)(s.name[2 * n] | s.name[2 * n + 1] << 8);
        if (c == 0)
            break;
        name[n] = (c >= 0x20 && c < 0x7F) ? (char)c : '_';
    }
    name[n] = 0;
    d += "(" + std::string(name) + ")";
    std::lock_guard<std::recursive_mutex> g(x.lock);
    if (s.queued > 0) {
        int q = (int)(s.replyQ.size() + s.dataQ.size());
        int h = (int)s.held.size();
        // The three numbers are messages waiting to be sent, received records waiting for their
        // SIGN, and the rest: one being received or those in the writer's batch. One reply, four
        // data messages and two held out of a total of 9 give Q=5+2+2.
        std::snprintf(b, sizeof b, " Q=%d+%d+%d", q, h, s.queued - q - h);
        d += b;
    }
    if (s.txBusy) {
        uint64_t now = nsi_Usecs(x);
        // Milliseconds, rounded to the nearest: 2600 microseconds show as 3.
        std::snprintf(b, sizeof b, " TxBusy=%d", (int)((now - s.txBusy + 500) / 1000));
        d += b;
    }
    return d;
}

// Writes the system information record into r, which must have room for A::length bytes; the
// senders here put it behind the eight magic bytes of a 56-byte buffer. The peer's address matters
// because it decides whether keyless access is offered.
void nsi_SysInfo(nsiCtx_t& x, uint8_t* r, uint32_t peerAddr)
{
    using A = NsiPoll::Answer;
    std::memset(r, 0, A::length);
    nsi_Put16(r, A::length);
    nsi_Put16(r + 2, A::type);
    std::memcpy(r + A::mac, x.mac, 6);
    nsi_Put32(r + A::hardwareVersion, NSI_HW_VERSION);
    nsi_Put32(r + A::softwareVersion, NSI_SW_VERSION);
    nsi_Put32(r + A::versionMin, kVersions[0]);
    nsi_Put32(r + A::versionMax, kVersions[1]);
    int m = x.master;
    nsi_Put32(r + A::masterAddress, m >= 0 ? x.slot[m].peerAddr : 0);
    // Counted from nsi_Create, where the clock's base is taken, not from the start of the machine.
    nsi_Put32(r + A::uptimeSecs, (uint32_t)(nsi_Usecs(x) / kSec));
    nsi_Put32(r + A::keyModes, keylessAllowed(x, peerAddr) ? 3 : 2);
    r[A::cpuPercent] = x.env.cpuLoad ? x.env.cpuLoad() : 0;
    r[A::memPercent] = x.env.memLoad ? x.env.memLoad() : 0;
    r[A::schedFreePercent] = x.env.schedFree ? x.env.schedFree() : 0;
    // The field is a single byte, so 300 crashes are reported as 255 and not as 44.
    r[A::crashes] = (uint8_t)std::min<uint32_t>(x.crashCount, 255);
    nsi_Put32(r + A::driverVersion, x.env.driverVersion);
}

void nsi_DumpConnections(nsiCtx_t& x)
{
    // Starts at the server's total and loses each live slot's share. What remains is counted in
    // the total but belongs to no live slot, and is printed in the last line.
    int queuedNowhere = (int)x.queued;
    for (int i = 0; i < NSI_SLOTS; i++) {
        nsiSock_t& s = x.slot[i];
        if (!s.flags)
            continue;
        queuedNowhere -= s.queued;
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "DUMP[%08X] %02X Ver=%s %s", s.connId, s.flags & 0xFF,
                    versionText(s.version).c_str(), nsi_ConnDescribe(x, i).c_str());
    }
    if (x.master >= 0 || x.slaves || queuedNowhere)
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "DUMP:%s Slave=%d/%d Q=%d", x.master >= 0 ? " Master" : "", x.slaves,
                    x.maxSlaveCount, queuedNowhere);
}

// ---------------------------------------------------------------------------------------------
// Faults and closes.

void nsi_FlushQueues(nsiCtx_t& x, int slot)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    nsiSock_t& s = x.slot[slot];
    // Messages that the writer has already put into its batch are not in these queues; txFlush
    // takes them off the counts itself.
    for (auto* q : {&s.held, &s.replyQ, &s.dataQ}) {
        while (!q->empty()) {
            nsiMsgHandle_t h = q->front();
            q->pop_front();
            nsi_Uncount(x, slot);
            nsiPort_MsgFree(h);
        }
    }
    // A record that is only partly received counts as queued as well, and would otherwise be lost
    // when the slot is reused.
    if (s.rxMsg) {
        nsi_Uncount(x, slot);
        nsiPort_MsgFree(s.rxMsg);
        s.rxMsg = 0;
    }
}

// Ends a session from this side: empties the queues, leaves the fault for the slot's writer to
// send, and turns the slot to draining. The socket stays open so that the peer can still read the
// reason; slotReceive closes it once the peer has.
void nsi_ConnFault(nsiCtx_t& x, int slot, uint16_t code)
{
    nsiSock_t& s = x.slot[slot];
    nsi_PeerEvent(x, slot, "TxFault Code=%04X %s", code, nsi_ConnDescribe(x, slot).c_str());
    uint16_t old;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        old = s.flags;
        // Tells txFault what to send: 2 is the fault itself, 1 puts the magic before it if this
        // side has not sent it yet, and 4 adds a SIGN. Signing needs the session keys, which exist
        // from WAIT_CONN3 on.
        uint8_t ff = 2;
        if (!(old & NSI_SF_MAGIC_SENT))
            ff |= 1;
        if (s.authMode == 1 && (old & (NSI_SF_CONNECTED | NSI_SF_WAIT_CONN3)))
            ff |= 4;
        // Replaces all flags, MAGIC_SENT among them, which is why faultFlags was worked out first.
        s.flags = NSI_SF_DRAIN;
        nsi_FlushQueues(x, slot);
        s.faultCode = code;
        s.faultFlags = ff;
    }
    // Only an established session was made known before, so only such a one is reported as gone.
    // The old flags go along because the slot no longer has them.
    if (old & NSI_SF_CONNECTED)
        nsi_ConnNotify(x, slot, false, old);
    nsi_Wake(x, slot);
}

// Frees the slot at once. The order matters: flags go to 0 so that a blocked sendAllV gives up,
// shutdown wakes it, and only with txLock in hand is the descriptor closed, so no writer can be
// using it.
void nsi_ConnClose(nsiCtx_t& x, int slot, const char* reason)
{
    nsiSock_t& s = x.slot[slot];
    nsi_PeerEvent(x, slot, "%s %s", reason, nsi_ConnDescribe(x, slot).c_str());
    uint16_t old;
    int fd;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        old = s.flags;
        s.flags = 0;
        nsi_FlushQueues(x, slot);
        s.faultFlags = 0;
        fd = s.sock;
    }
    if (fd >= 0) {
        // Wakes a writer blocked in send before the descriptor goes away.
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard<std::mutex> tx(s.txLock);
        ::close(fd);
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.sock = -1;
        // The system may give the same descriptor number to the next connection. The generation
        // lets a writer tell a batch gathered for the old connection from the new one.
        s.sockGen++;
    }
    if (old & NSI_SF_CONNECTED)
        nsi_ConnNotify(x, slot, false, old);
    std::memset(s.name, 0, sizeof s.name);
    s.rxMissing = 0;
    s.rxPos = 0;
    s.kickerKnown = false;
    s.prePollDone = false;
    // On a free slot this field holds the time of the next outbound attempt, which slotEvents
    // waits for.
    s.lastActivity = nextAttempt(x, nsi_Usecs(x));
}

// ---------------------------------------------------------------------------------------------
// Reader: handshake and records.

namespace {

// Compares the first 12 bytes of the digest over everything received since the last signature with
// those behind the record's 4-byte header. A record shorter than 16 bytes fails. After a mismatch
// the chain isn't moved on, and the callers fault the connection.
bool verifySignature(nsiCtx_t& x, int slot, const uint8_t* rec, uint16_t len)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t d[16];
    nsi_HmacFinal(&s.rxSign, d);
    if (len < 16 || std::memcmp(rec + 4, d, 12) != 0) {
        nsiPort_HexDump(x.log, 6, "SigWas", rec, std::min<int>(len, 16));
        return false;
    }
    // Digest and counter are carried into the next signature, so both sides must step exactly once
    // per SIGN; txSign does the same for the other direction.
    nsi_HmacChain(&s.rxSign, d, s.rxCounter);
    s.rxCounter++;
    return true;
}

// Turns length and type from wire order into host order in place. This has to come after the
// record went into the signature, which covers the bytes as they were sent.
void toHostHeader(uint8_t* rec)
{
    uint16_t len = nsi_Get16(rec), type = nsi_Get16(rec + 2);
    std::memcpy(rec, &len, 2);
    std::memcpy(rec + 2, &type, 2);
}

// One send of magic and system information (pre-handshake Poll and outbound connections).
void sendAdvertise(nsiCtx_t& x, int slot, const char* dumpName)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t b[56];
    magic(b);
    nsi_SysInfo(x, b + 8, s.peerAddr);
    nsiPort_HexDump(x.log, 0, dumpName, b, sizeof b);
    // Keeps these bytes from mixing with a write by the slot's own writer thread.
    std::lock_guard<std::mutex> tx(s.txLock);
    sendAll(x, slot, s.sock, b, sizeof b, x.wdIndexRx, x.wdKeyRx);
}

// The answer to a CONNCMD (req, len bytes received) at version ver: NSI_OK, or why the session
// is refused. entry: the signing key; priv: the peer may act privileged; role loses what the peer
// may not be (an unprivileged peer is no master, a full sensor takes no more masters or slaves).
uint16_t connStatus(nsiCtx_t& x, const uint8_t* req, uint16_t len, uint32_t ver, uint8_t& role, bool& priv,
                    const nsiKeyEntry_t*& entry)
{
    const uint32_t clientMin = nsi_Get32(req + 4), clientMax = nsi_Get32(req + 8);
    const uint16_t keepalive = nsi_Get16(req + 12);
    const uint8_t auth = req[14];
    const uint32_t keyId = nsi_Get32(req + 16);
    uint16_t status = NSI_OK;
    // The first failing check decides the answer. req is the caller's zero-filled copy, so reading
    // its fields is in order even when fewer bytes came.
    if (len < 36)
        status = NSI_ERR_LENGTH;
    else if (keepalive < 5)
        status = NSI_ERR_UNSPEC;
    else if (ver < clientMin || ver > clientMax)
        status = NSI_ERR_VERSION;
    else if (auth == 0 && !priv)
        status = NSI_ERR_AUTH;
    else if (auth == 1 && !(entry = nsi_KeyFind(&x.cfg, keyId)))
        status = NSI_ERR_AUTH;
    else if (auth > 1)
        status = NSI_ERR_AUTH;
    if (status == NSI_OK) {
        // A key makes its user privileged unless the key is flagged otherwise, whatever the peer's
        // address allows.
        if (auth == 1 && !(entry->flags & NSI_KEY_FLAG_UNPRIV))
            priv = true;
        if (!priv)
            role &= (uint8_t)~0xA0;
        // Bit 0x80 asks for master, 0x40 for slave, and 0x20 is exempt from the session limits.
        // For example, 0xC0 from an unprivileged peer shrinks to 0x40; if all slave places are
        // taken it becomes 0, and the session is refused.
        if (!(role & 0x20)) {
            if (x.master >= 0)
                role &= (uint8_t)~0x80;
            if (x.slaves >= x.maxSlaveCount)
                role &= (uint8_t)~0x40;
            if (!(role & 0xC0))
                status = NSI_ERR_SESSIONS;
        }
    }
    return status;
}

// A signed session's keys from the CONNCMD (rec) and a fresh server nonce; the nonce and SIG1
// go into the answer (rsp), and the session waits for CONN3.
void startSigning(nsiCtx_t& x, nsiSock_t& s, const nsiKeyEntry_t& entry, const uint8_t* rec, uint16_t len, uint8_t* rsp)
{
    const uint8_t* clientNonce = rec + 20;
    uint8_t serverNonce[16];
    // A new nonce for each session gives new keys even if a client sends the same nonce twice.
    nsi_RandBytes(serverNonce, 16);
    static const char clientLabel[] = "nsi-client";
    static const char providerLabel[] = "nsi-provider";
    uint8_t rxKey[16], txKey[16];
    nsiHmac_t k;
    nsi_HmacKey(&k, entry.key, NSI_KEY_SIZE);
    // The lengths 10 and 12 leave out the labels' terminating zero. Label and nonce order differ
    // between the two directions, so the receiving and the sending key are never derived from the
    // same input.
    nsi_HmacUpdate(&k, clientLabel, 10);
    nsi_HmacUpdate(&k, x.mac, 6);
    nsi_HmacUpdate(&k, clientNonce, 16);
    nsi_HmacUpdate(&k, serverNonce, 16);
    nsi_HmacFinal(&k, rxKey);
    nsi_HmacRestart(&k);
    nsi_HmacUpdate(&k, providerLabel, 12);
    nsi_HmacUpdate(&k, x.mac, 6);
    nsi_HmacUpdate(&k, serverNonce, 16);
    nsi_HmacUpdate(&k, clientNonce, 16);
    nsi_HmacFinal(&k, txKey);
    nsi_HmacFree(&k);
    nsi_HmacKey(&s.rxSign, rxKey, 16);
    nsi_HmacKey(&s.txSign, txKey, 16);
    std::memset(rxKey, 0, sizeof rxKey);
    std::memset(txKey, 0, sizeof txKey);
    s.rxCounter = s.txCounter = 1;
    uint8_t d[16];
    // The first signature covers the CONNCMD exactly as it was received plus the server's nonce,
    // so the client can see that its request arrived unchanged and that this side knows the key.
    nsi_HmacUpdate(&s.txSign, rec, len);
    nsi_HmacUpdate(&s.txSign, serverNonce, 16);
    nsi_HmacFinal(&s.txSign, d);
    // Places in the 40-byte answer: header 0 to 3, status at 4, version at 8, nonce from 12 to 27
    // and signature from 28 to 39.
    std::memcpy(rsp + 12, serverNonce, 16);
    std::memcpy(rsp + 28, d, 12);
    nsi_HmacChain(&s.txSign, d, s.txCounter);
    s.txCounter++;
    // The receiving side now expects a signature over this whole answer and the client's nonce.
    // CONN3 brings it, and verifySignature checks it before the session is admitted. Status and
    // version must therefore be in rsp before this function is called.
    nsi_HmacUpdate(&s.rxSign, rsp, 40);
    nsi_HmacUpdate(&s.rxSign, clientNonce, 16);
    s.flags = (uint16_t)((s.flags & ~NSI_SF_WAIT_CONN) | NSI_SF_WAIT_CONN3);
}

// Answers a CONNCMD: picks the version, decides on the session, sets up the slot and sends the
// reply. An unsigned session is admitted here; a signed one waits for CONN3, and a refused one
// drains after its answer.
void nsi_Conn(nsiCtx_t& x, int slot, const uint8_t* rec, uint16_t len)
{
    nsiSock_t& s = x.slot[slot];
    // Ids of earlier connections on this slot stop matching in nsi_SlotOf from here on; the slot
    // number in the low byte stays as it is.
    s.connId += 0x100;
    // A short command leaves zeros in the fields it lacks, so the reads below stay inside the
    // copy.
    uint8_t req[NSI_CONNCMD_LEN] = {};
    std::memcpy(req, rec, std::min<size_t>(len, sizeof req));
    std::memcpy(s.name, req + 36, 62);
    // The last 16-bit character is kept at zero, so a name has at most 31.
    s.name[62] = s.name[63] = 0;
    const uint32_t clientMax = nsi_Get32(req + 8);
    uint32_t ver = kVersions[0];
    // Ends at the highest version not above the client's maximum: 0x0102FFFF gives 0x01020001. If
    // even the lowest is above it, the lowest stays and connStatus refuses it as out of range.
    for (uint32_t v : kVersions)
        if (v <= clientMax)
            ver = v;
    s.version = ver;
    const uint16_t keepalive = nsi_Get16(req + 12);
    const uint8_t auth = req[14];
    bool priv = keylessAllowed(x, s.peerAddr);
    const nsiKeyEntry_t* entry = nullptr;
    // A command without the part behind byte 36 names no role and is taken to ask for master.
    uint8_t role = len > 36 ? req[15] : 0x80;
    const uint16_t status = connStatus(x, req, len, ver, role, priv, entry);

    std::string seedPath;
    if (!nsi_RandSeedFile(1, &seedPath))
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "File error: %s", seedPath.c_str());

    uint8_t out[48] = {};
    int off = 0;
    uint8_t* rsp;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        // On an outbound connection, or after an early Poll, the magic has gone out already and
        // must not appear a second time in the stream.
        if (!(s.flags & NSI_SF_MAGIC_SENT)) {
            magic(out);
            off = 8;
            s.flags |= NSI_SF_MAGIC_SENT;
        }
    }
    rsp = out + off;
    nsi_Put16(rsp, 40);
    nsi_Put16(rsp + 2, 0x0101);
    nsi_Put16(rsp + 4, status);
    nsi_Put32(rsp + 8, ver);

    uint16_t newFlags;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        if (status != NSI_OK) {
            // The answer still goes out below with its status; after that, input is thrown away
            // until the peer closes.
            s.flags = (uint16_t)((s.flags & ~NSI_SF_WAIT_CONN) | NSI_SF_DRAIN);
        } else {
            // Two keepalive periods may pass without activity: a keepalive of 10 seconds closes
            // the session after 20.
            s.timeout = 2ull * keepalive * kSec;
            s.connectTime = s.statStart = s.lastActivity;
            s.statRecordsStart = s.statRecords;
            s.statBytesStart = s.statBytes;
            // One SIGN covers at most 64 records and 65536 bytes; txSign sets the same two values
            // after each signature.
            s.recordsAllowed = 64;
            s.bytesAllowed = 65536;
            s.authMode = auth;
            s.role = role;
            if (priv)
                s.flags |= NSI_SF_PRIV;
            if (auth == 1)
                startSigning(x, s, *entry, rec, len, rsp);
        }
        newFlags = s.flags;
    }
    nsiPort_Log(x.log, 4, "Tx CONN");
    nsiPort_HexDump(x.log, 0, "Connect", out, off + 40);
    {
        std::lock_guard<std::mutex> tx(s.txLock);
        sendAll(x, slot, s.sock, out, (size_t)off + 40, x.wdIndexRx, x.wdKeyRx);
    }
    // Admitted only after the answer was written, so that no record of the new session can get
    // ahead of it.
    if (status == NSI_OK && auth == 0 && (newFlags & NSI_SF_WAIT_CONN))
        nsi_ConnAdmit(x, slot);
}

// Decides by session state and type what becomes of a complete record. It owns h: each path
// delivers it, holds it or frees it.
void handleRecord(nsiCtx_t& x, int slot, nsiMsgHandle_t h)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t len = nsi_Get16(rec), type = nsi_Get16(rec + 2);
    uint64_t now = nsi_Usecs(x);
    uint16_t flags = nsi_SlotFlags(x, slot);
    if (flags & NSI_SF_CONNECTED) {
        // Without signing there is nothing to wait for, so the record goes on at once.
        if (s.authMode == 0) {
            toHostHeader(rec);
            s.lastActivity = now;
            nsi_DeliverToModule(x, slot, h);
        } else if (type == 0x0202) {
            bool ok = verifySignature(x, slot, rec, len);
            nsi_MsgFree(&x, h);
            if (!ok) {
                nsi_ConnFault(x, slot, NSI_ERR_AUTH);
                return;
            }
            // In a signed session only a verified SIGN counts as activity, so unverified records
            // can't keep a slot alive.
            s.lastActivity = now;
            std::deque<nsiMsgHandle_t> held;
            {
                // Taken out under the lock and delivered without it, so modules don't run while
                // other threads wait. Delivery keeps the order of arrival.
                std::lock_guard<std::recursive_mutex> g(x.lock);
                held.swap(s.held);
            }
            for (nsiMsgHandle_t m : held)
                nsi_DeliverToModule(x, slot, m);
        } else {
            // The signature is built over the wire bytes, so this comes before the header is
            // turned round. The record is then held until a SIGN vouches for it.
            nsi_HmacUpdate(&s.rxSign, rec, len);
            toHostHeader(rec);
            std::lock_guard<std::recursive_mutex> g(x.lock);
            s.held.push_back(h);
        }
        return;
    }
    if ((flags & NSI_SF_WAIT_CONN) && type == 0x0001) {
        s.lastActivity = now;
        // rec points into the message h, which can therefore be freed only after this call.
        nsi_Conn(x, slot, rec, len);
        nsi_MsgFree(&x, h);
        return;
    }
    if ((flags & NSI_SF_WAIT_CONN3) && type == 0x0201) {
        bool ok = verifySignature(x, slot, rec, len);
        nsi_MsgFree(&x, h);
        if (!ok) {
            nsi_ConnFault(x, slot, NSI_ERR_AUTH);
            return;
        }
        s.lastActivity = now;
        nsi_ConnAdmit(x, slot);
        return;
    }
    // One Poll is answered before the handshake. It sets MAGIC_SENT, so a second one fails this
    // test and ends in the fault below.
    if (!(flags & NSI_SF_MAGIC_SENT) && type == NsiPoll::type) {
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            s.flags |= NSI_SF_MAGIC_SENT;
        }
        sendAdvertise(x, slot, "PrePoll");
        nsi_MsgFree(&x, h);
        return;
    }
    nsi_MsgFree(&x, h);
    nsi_ConnFault(x, slot, NSI_ERR_UNSPEC);
}

// Starts receiving the record whose length field is complete.
void startRecord(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    uint16_t len = nsi_Get16(s.rxLen);
    // Before the handshake only the connect command, CONN3 and a Poll can come, none longer than a
    // connect command: a peer that has not said who it is holds no more than that, and never the
    // large buffers other connections' records need.
    const bool established = (nsi_SlotFlags(x, slot) & NSI_SF_CONNECTED) != 0;
    // Four bytes are the header alone, so a shorter length can't be a record.
    if (len < 4 || (!established && len > NSI_CONNCMD_LEN)) {
        nsi_ConnFault(x, slot, NSI_ERR_LENGTH);
        return;
    }
    uint8_t* data = nullptr;
    const uint32_t room = established ? std::max<uint32_t>(len, 512) : len;
    nsiMsgHandle_t h = nsi_MsgAlloc(&x, s.connId, NSI_MSG_RX, room, NSI_COMP_ID, &data);
    if (!h) {
        nsi_ConnFault(x, slot, NSI_ERR_UNSPEC);
        return;
    }
    // The two length bytes were read before there was a buffer, and go in front now. A length of
    // 100 leaves 98 to receive; as it is at least 4, the rest is never 0, which recv would answer
    // like a closed connection.
    std::lock_guard<std::recursive_mutex> g(x.lock);
    s.rxMsg = h;
    data[0] = s.rxLen[0];
    data[1] = s.rxLen[1];
    s.rxPos = 2;
    s.rxMissing = (uint16_t)(len - 2);
    nsiPort_Log(x.log, 4, "Expecting %d", len);
}

// Does one recv per poll result, so a peer that sends slowly or a lot doesn't keep the reader from
// the other slots. The slot's flags choose between throwing away input, checking the first ten
// bytes and collecting records.
void slotReceive(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t scratch[kScratch];
    uint16_t flags = nsi_SlotFlags(x, slot);
    ssize_t n;
    // A fault or refusal was sent. Input is read only to notice the peer's close, which frees the
    // slot.
    if (flags & NSI_SF_DRAIN) {
        n = ::recv(s.sock, scratch, sizeof scratch, 0);
        if (n <= 0) {
            nsiPort_Log(x.log, 4, "Closed");
            nsi_ConnClose(x, slot, "Closed");
        }
        return;
    }
    if (!(flags & NSI_SF_FRAMING)) {
        // Eight bytes of magic and the length field of the first record. All ten have to come with
        // this one read; fewer count as a wrong start.
        n = ::recv(s.sock, scratch, 10, 0);
        if (n <= 0) {
            nsiPort_Log(x.log, 4, "Closed");
            nsi_ConnClose(x, slot, "Closed");
            return;
        }
        uint8_t m[8];
        magic(m);
        if (n != 10 || std::memcmp(scratch, m, 8) != 0) {
            nsi_ConnFault(x, slot, NSI_ERR_VERSION);
            return;
        }
        NSI_ASSERT(s.rxMsg == 0);
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            s.flags |= NSI_SF_FRAMING;
        }
        s.rxLen[0] = scratch[8];
        s.rxLen[1] = scratch[9];
        // The larger send buffer is given only to a peer that has shown the right magic.
        int buf = 65536;
        setsockopt(s.sock, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
        startRecord(x, slot);
        return;
    }
    // Framing: the length field of the next record, or the rest of the current one.
    uint8_t* dst;
    // Without a message the length field is being read: rxMissing 2 points at its first byte and 1
    // at its second. With one, rxPos is the place in the buffer.
    if (!s.rxMsg)
        dst = s.rxLen + (2 - s.rxMissing);
    else
        dst = nsiPort_MsgData(s.rxMsg) + s.rxPos;
    n = ::recv(s.sock, dst, s.rxMissing, 0);
    if (n <= 0) {
        nsiPort_Log(x.log, 4, "Closed");
        nsi_ConnClose(x, slot, "Closed");
        return;
    }
    uint16_t needed = s.rxMissing;
    s.rxMissing = (uint16_t)(s.rxMissing - n);
    s.rxPos += (uint32_t)n;
    if (s.rxMissing) {
        nsiPort_Log(x.log, 4, "Incomplete recv: needed %d, got %d", needed, (int)n);
        return;
    }
    if (!s.rxMsg) {
        startRecord(x, slot);
        return;
    }
    nsiMsgHandle_t h = s.rxMsg;
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t len = nsi_Get16(rec), type = nsi_Get16(rec + 2);
    nsiPort_HexDump(x.log, 1, "Record", rec, len);
    nsiPort_Log(x.log, 4, "Rx T%04X L%d", type, len);
    if ((type >> 12) != 0 && ((type >> 8) & 0xF) != 2)
        nsiPort_HexDump(x.log, 2, "Rx", rec, len);
    // The buffer may have been allocated larger than the record, so the message is cut to the true
    // length.
    nsiPort_MsgSetLen(h, len);
    {
        // Reset before the record is passed on: handling may fault or close the connection, and
        // nsi_FlushQueues would then free the same message a second time.
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.rxMsg = 0;
        s.rxMissing = 2;
        s.rxPos = 0;
    }
    handleRecord(x, slot, h);
}

// Answers one datagram. A Poll gets the system information, another command gets an error, and the
// rest is dropped without an answer.
void udpReceive(nsiCtx_t& x)
{
    uint8_t buf[kScratch];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(x.udpSock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
        nsiPort_Log(x.log, 4, "UDP receive failed: %s", std::strerror(errno));
        return;
    }
    if (n == 0)
        return;
    nsiPort_HexDump(x.log, 3, "Rx", buf, (int)n);
    uint8_t m[8];
    magic(m);
    if (n < 12 || std::memcmp(buf, m, 8) != 0)
        return;
    uint16_t len = nsi_Get16(buf + 8), type = nsi_Get16(buf + 10);
    // The length counts from behind the magic, so a datagram of 20 bytes can hold a record of 12
    // at most. The 12 bytes required above are magic plus header.
    if (len < 4 || len > n - 8)
        return;
    uint8_t out[56];
    magic(out);
    size_t outLen;
    if (type == NsiPoll::type) {
        nsi_SysInfo(x, out + 8, ntohl(from.sin_addr.s_addr));
        outLen = 56;
    } else if (((type >> 8) & 0xF) == 0) {
        nsi_Put16(out + 8, 8);
        nsi_Put16(out + 10, (uint16_t)(type + 0x100));
        nsi_Put16(out + 12, NSI_ERR_UNKNOWN);
        nsi_Put16(out + 14, 0);
        outLen = 16;
    } else {
        return;
    }
    nsiPort_HexDump(x.log, 3, "Tx", out, (int)outLen);
    ::sendto(x.udpSock, out, outLen, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fl);
}

void acceptOne(nsiCtx_t& x, uint64_t now, pollfd* fds, const int* slotFd)
{
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    int fd = ::accept4(x.tcpSock, reinterpret_cast<sockaddr*>(&peer), &pl, SOCK_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors or an aborted handshake: the daemon carries on. While descriptors
        // are short the listener rests briefly so the loop does not spin on it.
        const int err = errno; // before logging, which may change it
        nsi_PeerEvent(x, -1, "Accept failed: %s", std::strerror(err));
        // rxThread leaves the listener out of its poll set until this time, a tenth of a second
        // from now.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            x.acceptPausedUntil = now + 100000;
        return;
    }
    int slot = -1;
    for (int i = 0; i < NSI_INBOUND_SLOTS && slot < 0; i++)
        if (nsi_SlotFlags(x, i) == 0)
            slot = i;
    if (slot < 0) {
        // No slot is free, so the connection that has been quiet longest without completing the
        // handshake makes way. Established ones are not touched.
        for (int i = 0; i < NSI_INBOUND_SLOTS; i++) {
            uint16_t f = nsi_SlotFlags(x, i);
            if (!(f & NSI_SF_CONNECTED) && (slot < 0 || x.slot[i].lastActivity < x.slot[slot].lastActivity))
                slot = i;
        }
        if (slot >= 0) {
            if (slotFd[slot] >= 0)
                fds[slotFd[slot]].revents = 0;
            nsi_ConnClose(x, slot, "Reclaim");
        }
    }
    uint32_t addr = ntohl(peer.sin_addr.s_addr);
    uint16_t port = ntohs(peer.sin_port);
    if (slot < 0) {
        // Every inbound slot holds an established connection: refuse this one at once.
        nsi_PeerEvent(x, -1, "Refuse %s:%d: no free slot", ipText(addr).c_str(), port);
        ::close(fd);
        return;
    }
    setSendOptions(fd);
    nsiSock_t& s = x.slot[slot];
    {
        // Both locks, so that neither a writer checking the descriptor nor a reader of the flags
        // sees a half-filled slot.
        std::lock_guard<std::mutex> tx(s.txLock);
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.sock = fd;
        s.peerAddr = addr;
        s.peerPort = port;
        s.flags = NSI_SF_WAIT_CONN;
        s.lastActivity = now;
        s.timeout = kHandshakeTimeout;
        s.rxMsg = 0;
        s.rxMissing = 0;
        s.rxPos = 0;
        s.prePollDone = false;
        s.authMode = 0;
        s.faultFlags = 0;
        s.txBusy = 0;
    }
    nsi_PeerEvent(x, slot, "Accept %s (%d)", nsi_ConnDescribe(x, slot).c_str(), slot);
}

// Calls a configured client instead of waiting for it. The entry's keyId field holds an IPv4
// address in host order here, and a port of 0 means that no client is configured. While there is a
// master, no attempt is made.
void openOutbound(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    const nsiKeyEntry_t& e = x.cfg.entry[slot % 4];
    if (x.master >= 0 || e.port == 0)
        return;
    s.peerAddr = e.keyId;
    s.peerPort = e.port;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(e.keyId);
    to.sin_port = htons(e.port);
    if (x.cfg.outboundMode == 1) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Open %s", nsi_ConnDescribe(x, slot).c_str());
        // Non-blocking, because a slow connect would hold up the reader and with it every other
        // slot. The result arrives as POLLOUT and is handled in slotReady.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            NSI_FATAL(1006, "NSI_TCPSOCKET2");
        {
            std::lock_guard<std::mutex> tx(s.txLock);
            std::lock_guard<std::recursive_mutex> g(x.lock);
            s.sock = fd;
            s.flags = NSI_SF_CONNECTING;
            s.lastActivity = nsi_Usecs(x);
            s.timeout = kHandshakeTimeout;
        }
        // EINPROGRESS is the normal case; any other error frees the slot, which also sets the time
        // of the next attempt.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && errno != EINPROGRESS)
            nsi_ConnClose(x, slot, "Fail");
    } else if (x.udpSock >= 0) {
        uint8_t b[56];
        magic(b);
        nsi_SysInfo(x, b + 8, e.keyId);
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Advertise %s", nsi_ConnDescribe(x, slot).c_str());
        nsiPort_HexDump(x.log, 3, "Advertise", b, sizeof b);
        ::sendto(x.udpSock, b, sizeof b, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

// After the connect the socket goes back to blocking mode, since sendAllV relies on the send
// time-out to wait. The advertisement carries the magic, hence the flag, and from then on the
// client sends its CONNCMD as it would on an inbound connection.
void outboundReady(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    int fl = fcntl(s.sock, F_GETFL);
    fcntl(s.sock, F_SETFL, fl & ~O_NONBLOCK);
    setSendOptions(s.sock);
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.flags = NSI_SF_WAIT_CONN | NSI_SF_MAGIC_SENT;
    }
    sendAdvertise(x, slot, "Advertise");
}

void logSendRate(nsiCtx_t& x, nsiSock_t& s, int i, uint64_t now)
{
    uint64_t period = now - s.statStart;
    uint64_t bytes = s.statBytes - s.statBytesStart;
    // Bits per second, rounded: 750,000 bytes in 60 seconds give 100,000. The caller calls this
    // only after a full statistics period, so the divisor isn't 0.
    uint64_t bps = (bytes * 8000000ull + period / 2) / period;
    nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Send: %d bps; %d Msgs; %s", (int)bps,
                (int)(s.statRecords - s.statRecordsStart), nsi_ConnDescribe(x, i).c_str());
    s.statStart = now;
    s.statBytesStart = s.statBytes;
    s.statRecordsStart = s.statRecords;
}

// What slot i (s) waits for in this pass (POLLIN, POLLOUT, or 0: not polled). A connected slot that
// timed out is closed, an idle outbound slot's connection started when due.
short slotEvents(nsiCtx_t& x, nsiSock_t& s, int i, uint64_t now)
{
    uint16_t f = nsi_SlotFlags(x, i);
    if (f & NSI_SF_CONNECTING)
        return POLLOUT;
    if (f) {
        // Loopback peers too: a local client that died silently must not hold its slot (and the
        // master role) for good.
        if (now - s.lastActivity >= s.timeout && now >= s.lastActivity) {
            nsi_ConnClose(x, i, "Timeout");
            return 0;
        }
        // Between the first ten bytes and the finished CONNCMD, the slot isn't polled until a
        // second after its last activity, nor while its writer is busy. A connection accepted at
        // 5.0 seconds is read on from 6.0; its bytes wait in the socket until then.
        if ((f & NSI_SF_WAIT_CONN) && (f & NSI_SF_FRAMING) && (now - s.lastActivity < kConnDelay || s.txBusy)) {
            nsiPort_Log(x.log, 4, "Connect delay on %s", nsi_ConnDescribe(x, i).c_str());
            return 0;
        }
        if (f & NSI_SF_CONNECTED) {
            if (now - s.statStart >= kStatPeriod)
                logSendRate(x, s, i, now);
            if (f & NSI_SF_NOTICE)
                nsi_MasterNotice(x, i);
        }
        return POLLIN;
    }
    if (i >= NSI_INBOUND_SLOTS && now >= s.lastActivity) {
        // Set before the attempt: a UDP advertisement or an early return leaves it as the next due
        // time, while a TCP attempt replaces it with its own start.
        s.lastActivity = nextAttempt(x, now);
        openOutbound(x, i);
        if (nsi_SlotFlags(x, i) & NSI_SF_CONNECTING)
            return POLLOUT;
    }
    return 0;
}

// Slot i (s) after the poll: ev its events, fd the socket it was polled on.
void slotReady(nsiCtx_t& x, nsiSock_t& s, int i, short ev, int fd, uint64_t now)
{
    uint16_t f = nsi_SlotFlags(x, i);
    if (f & NSI_SF_CONNECTING) {
        if (ev & (POLLOUT | POLLERR | POLLHUP)) {
            int err = 0;
            socklen_t el = sizeof err;
            // POLLOUT only says that the connect has ended; SO_ERROR says how.
            getsockopt(s.sock, SOL_SOCKET, SO_ERROR, &err, &el);
            if (err == 0 && !(ev & POLLERR)) {
                s.lastActivity = now;
                s.timeout = kHandshakeTimeout;
                outboundReady(x, i);
            } else {
                nsi_ConnClose(x, i, "Fail");
            }
        }
        return;
    }
    if (!(ev & (POLLIN | POLLHUP | POLLERR))) {
        if ((f & NSI_SF_FRAMING) && !(f & NSI_SF_DRAIN) && s.rxMsg)
            nsiPort_Log(x.log, 4, "Incomplete pkt: need %d but not ready", s.rxMissing);
        return;
    }
    // An earlier step of the same pass may have closed this slot or given it another socket, and
    // then the events belong to a connection that is gone.
    if (f == 0 || s.sock != fd)
        return;
    slotReceive(x, i);
}

// Looks after limits, builds the poll set anew, waits, and then serves the listener, the UDP
// socket and the slots. As slot input is handled on this thread alone, the receive fields need no
// lock against a second reader.
void rxThread(void* arg)
{
    nsiCtx_t& x = *static_cast<nsiCtx_t*>(arg);
    nsiPort_WdRegister("NSI_Rx", kNsiWdClassRx, &x.wdIndexRx, &x.wdKeyRx);
    nsiPort_WaitStart();
    auto& slots = x.slot;
    std::string seedPath;
    if (!nsi_RandSeedFile(0, &seedPath))
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "File error: %s", seedPath.c_str());
    while (!nsi_Stopping(x)) {
        // The allowed number may have been lowered while sessions were open. One session is
        // dropped per pass until the count fits.
        if (x.slaves > x.maxSlaveCount)
            nsi_EvictOldestSlave(x, x.master);
        if (nsi_QueuedTotal(x) > (uint32_t)NSI_MAX_QUEUED)
            nsi_DropFullest(x);

        uint64_t now = nsi_Usecs(x);
        // Three places besides the slots: wake-up descriptor, UDP socket and listener.
        pollfd fds[3 + NSI_SLOTS];
        int nfds = 0, udpIdx = -1, tcpIdx = -1;
        int slotFd[NSI_SLOTS];
        // Its event is not looked at below. It only ends the poll, and the loop condition then
        // sees the stop.
        if (x.wakeFd >= 0)
            fds[nfds++] = {x.wakeFd, POLLIN, 0};
        if (x.udpSock >= 0) {
            udpIdx = nfds;
            fds[nfds++] = {x.udpSock, POLLIN, 0};
        }
        if (x.tcpSock >= 0 && now >= x.acceptPausedUntil) {
            tcpIdx = nfds;
            fds[nfds++] = {x.tcpSock, POLLIN, 0};
        }
        for (int i = 0; i < NSI_SLOTS; i++) {
            const short events = slotEvents(x, slots[i], i, now);
            // -1 marks a slot that is not in this poll set, so it gets no events even if it is
            // opened during the pass.
            slotFd[i] = events ? nfds : -1;
            if (events)
                fds[nfds++] = {slots[i].sock, events, 0};
        }

        int rc = ::poll(fds, (nfds_t)nfds, x.pollMs.load());
        nsiPort_WdKick(x.wdIndexRx, x.wdKeyRx);
        // Read again because the poll may have slept, and time-outs are measured from this value.
        now = nsi_Usecs(x);
        if (rc < 0) {
            // A failed poll is logged and survived; the next pass rebuilds the set.
            if (errno != EINTR) {
                nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Poll failed: %s", std::strerror(errno));
                nsi_SleepUs(10000);
            }
            continue;
        }
        if (tcpIdx >= 0 && (fds[tcpIdx].revents & POLLIN))
            acceptOne(x, now, fds, slotFd);
        if (udpIdx >= 0 && (fds[udpIdx].revents & (POLLIN | POLLERR)))
            udpReceive(x);
        for (int i = 0; i < NSI_SLOTS; i++)
            if (slotFd[i] >= 0)
                slotReady(x, slots[i], i, fds[slotFd[i]].revents, fds[slotFd[i]].fd, now);
    }
}

// ---------------------------------------------------------------------------------------------
// Writers.


// Writes the batch if it still belongs to the slot's connection, then frees its messages.
void txFlush(nsiTx_t& c)
{
    nsiCtx_t& x = *c.server;
    nsiSock_t& s = x.slot[c.slot];
    nsiTxBatch_t& b = c.batch;
    if (b.count > 0) {
        // Holding txLock over both the check and the write keeps nsi_ConnClose from closing the
        // descriptor between them.
        std::lock_guard<std::mutex> tx(s.txLock);
        if (s.sock == b.fd && s.sockGen == b.gen && b.fd >= 0)
            sendAllV(x, c.slot, b.fd, b.iov, b.count, c.wdIndex, c.wdKey);
    }
    if (b.sentCount > 0) {
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            // Until here the batch's messages still counted as queued, so the limits see messages
            // that are taken from a queue but not yet written.
            x.queued -= (uint32_t)b.sentCount;
            s.queued -= b.sentCount;
        }
        // Freed outside the lock, which the producers' enqueues wait on.
        for (int i = 0; i < b.sentCount; i++)
            nsiPort_MsgFree(b.sent[i]);
    }
    b.count = b.signCount = b.sentCount = 0;
    b.bytes = 0;
    b.fd = -1;
}

// Makes room for len bytes and a SIGN for the connection (fd, gen): a batch gathered for an
// earlier connection is dropped, a full one written.
void txRoom(nsiTx_t& c, int fd, uint32_t gen, size_t len)
{
    nsiTxBatch_t& b = c.batch;
    if (b.count > 0 && (b.fd != fd || b.gen != gen)) {
        // With no entries left, the flush writes nothing and only frees the messages of the
        // connection that has ended.
        b.count = 0;
        txFlush(c);
    }
    // The test is for entries, signatures and bytes alike. signs is a fixed array that entries of
    // the batch point into, so a place in it is free again only after a flush.
    if (b.count == nsiTxBatch_t::kMaxIov || b.signCount == nsiTxBatch_t::kMaxIov || b.bytes + len > nsiTxBatch_t::kMaxBytes)
        txFlush(c);
}

void txAdd(nsiTx_t& c, int fd, uint32_t gen, const uint8_t* data, size_t len)
{
    nsiTxBatch_t& b = c.batch;
    txRoom(c, fd, gen, len);
    b.fd = fd;
    b.gen = gen;
    // The entry refers to the caller's bytes without copying them, so a message has to live until
    // the batch is written; txDone sees to that.
    b.iov[b.count++] = {const_cast<uint8_t*>(data), len};
    b.bytes += len;
}

// A message whose records are in the batch (or were dropped) is freed with the batch.
void txDone(nsiTx_t& c, nsiMsgHandle_t h)
{
    // Flushing first writes the records of h that are already in the batch, but doesn't free h,
    // which joins the next round.
    if (c.batch.sentCount == nsiTxBatch_t::kMaxIov)
        txFlush(c);
    c.batch.sent[c.batch.sentCount++] = h;
}

// Closes the current signing block: puts the digest over all records since the last SIGN into the
// batch and starts a new budget.
void txSign(nsiTx_t& c)
{
    nsiCtx_t& x = *c.server;
    nsiSock_t& s = x.slot[c.slot];
    int fd;
    uint32_t gen;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        // The budget starts afresh even where nothing is signed. txRecords calls this when the
        // budget is used up and would otherwise meet the same record over and over.
        s.recordsAllowed = 64;
        s.bytesAllowed = 65536;
        if (!(s.flags & NSI_SF_CONNECTED) || s.authMode != 1)
            return;
        fd = s.sock;
        gen = s.sockGen;
    }
    // Room is made before a place in signs is taken, because a flush inside this call sets
    // signCount back to 0.
    txRoom(c, fd, gen, 16);
    uint8_t d[16];
    uint8_t* rec = c.batch.signs[c.batch.signCount++];
    nsi_HmacFinal(&s.txSign, d);
    nsi_Put16(rec, 16);
    nsi_Put16(rec + 2, 0x0202);
    std::memcpy(rec + 4, d, 12);
    nsi_HmacChain(&s.txSign, d, s.txCounter);
    s.txCounter++;
    nsiPort_Log(x.log, 4, "Tx SIGN");
    nsiPort_HexDump(x.log, 0, "Sign", rec, 16);
    s.statBytes += 16;
    txAdd(c, fd, gen, rec, 16);
}

// Sends the fault that nsi_ConnFault left, once. txThread calls it after txFlush, so that the
// records already counted into the signature are on the wire before the fault.
void txFault(nsiTx_t& c)
{
    nsiCtx_t& x = *c.server;
    nsiSock_t& s = x.slot[c.slot];
    uint8_t ff;
    uint16_t code;
    int fd;
    uint32_t gen;
    // The largest case: magic, a fault that names the kicker, and a SIGN.
    uint8_t buf[8 + 76 + 16];
    size_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        ff = s.faultFlags;
        // Cleared at once so that a later wake-up doesn't send it again. If the slot was closed or
        // reused meanwhile, it isn't draining and nothing is sent.
        s.faultFlags = 0;
        if (!(s.flags & NSI_SF_DRAIN) || !ff)
            return;
        code = s.faultCode;
        fd = s.sock;
        gen = s.sockGen;
        if (ff & 1) {
            magic(buf);
            n = 8;
            s.flags |= NSI_SF_MAGIC_SENT;
        }
        uint8_t* f = buf + n;
        // The long form tells a kicked peer who took its place: 12 bytes up to and including the
        // address, then the 64-byte name, 76 in all.
        bool named = code == NSI_ERR_KICKED && s.kickerKnown;
        uint16_t len = named ? 76 : 8;
        std::memset(f, 0, len);
        nsi_Put16(f, len);
        nsi_Put16(f + 2, 0x0204);
        nsi_Put16(f + 4, code);
        if (named) {
            nsi_Put32(f + 8, s.kickerAddr);
            std::memcpy(f + 12, s.kickerName, 64);
        }
        n += len;
        if (ff & 4) {
            uint8_t d[16];
            nsi_HmacUpdate(&s.txSign, f, len);
            nsi_HmacFinal(&s.txSign, d);
            uint8_t* sg = buf + n;
            nsi_Put16(sg, 16);
            nsi_Put16(sg + 2, 0x0202);
            std::memcpy(sg + 4, d, 12);
            n += 16;
        }
    }
    nsiPort_HexDump(x.log, 0, "TxFault", buf, (int)n);
    nsiPort_Log(x.log, 4, "Tx FAULT %04X", code);
    std::lock_guard<std::mutex> tx(s.txLock);
    // x.lock was released for the write, so descriptor and generation are checked again under
    // txLock.
    if (s.sock == fd && s.sockGen == gen && fd >= 0)
        sendAll(x, c.slot, fd, buf, n, c.wdIndex, c.wdKey);
}

// Empties one of the slot's two queues into the batch. A message can hold several records, each
// starting on a 4-byte boundary. When working on data it lets waiting replies go first by calling
// itself for them; that inner call doesn't look for replies again, so it nests only once.
void txRecords(nsiTx_t& c, bool replies)
{
    nsiCtx_t& x = *c.server;
    nsiSock_t& s = x.slot[c.slot];
    for (;;) {
        nsiMsgHandle_t h;
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            auto& q = replies ? s.replyQ : s.dataQ;
            // At a stop the queue stays for nsi_Shutdown to free: nobody reads it, and formatting a
            // long queue would hold the join.
            if (q.empty() || nsi_Stopping(x))
                return;
            h = q.front();
            q.pop_front();
        }
        const uint8_t* data = nsiPort_MsgData(h);
        uint32_t total = nsiPort_MsgLen(h);
        uint32_t off = 0;
        while (off < total) {
            // The records that go out next are looked at under one hold of the lock: replies
            // waiting go first, a connection that ended takes no more, and each record is charged
            // to the signing budget in turn. The run ends at the first record over the budget; it
            // is short, so that a reply or the end of the connection waits for a few records only.
            constexpr int kRun = 16;
            uint32_t runOff[kRun];
            uint16_t runLen[kRun];
            int run = 0;
            uint32_t next = off;
            bool over = false, malformed = false, replyFirst = false, ended = false;
            int fd = -1;
            uint32_t gen = 0;
            {
                std::lock_guard<std::recursive_mutex> g(x.lock);
                // At a stop the reply queue stays (see above): looking again would never end.
                if (!replies && !s.replyQ.empty() && !nsi_Stopping(x))
                    replyFirst = true;
                else if (!(s.flags & NSI_SF_CONNECTED) || nsi_Stopping(x))
                    ended = true;
                else {
                    fd = s.sock;
                    gen = s.sockGen;
                    while (next < total && run < kRun) {
                        const uint8_t* rec = data + next;
                        uint32_t left = total - next;
                        uint16_t len = left >= 2 ? nsi_Get16(rec) : 0;
                        // A zero high byte in the type would mean a client's command, which this
                        // side does not send, so it counts as malformed like a bad length.
                        if (left < 4 || len < 4 || len > left || rec[2] == 0) {
                            malformed = true;
                            break;
                        }
                        // A record that no longer fits has still been charged, but txSign resets
                        // the budget before the record is looked at again. Its length is at most
                        // 65535, so it fits a fresh budget of 65536.
                        s.bytesAllowed -= len;
                        if (s.bytesAllowed >= 0)
                            s.recordsAllowed -= 1;
                        if (s.bytesAllowed < 0 || s.recordsAllowed < 0) {
                            over = true;
                            break;
                        }
                        if (replies)
                            s.bytesAllowed = std::min(s.bytesAllowed, 4096);
                        runOff[run] = next;
                        runLen[run++] = len;
                        // On to the next multiple of 4: a record of 13 bytes takes up 16.
                        next += (len + 3u) & ~3u;
                    }
                }
            }
            if (replyFirst) {
                txRecords(c, true);
                continue;
            }
            // The rest of this message is dropped; txDone below still frees it with the batch.
            if (ended)
                break;
            for (int i = 0; i < run && !nsi_Stopping(x); i++) {
                const uint8_t* rec = data + runOff[i];
                const uint16_t len = runLen[i];
                uint16_t type = nsi_Get16(rec + 2);
                nsiPort_HexDump(x.log, 0, "Record", rec, len);
                nsiPort_Log(x.log, 4, "Tx T%04X L%d", type, len);
                if (((type >> 8) & 0xF) == 2)
                    s.statRecords++;
                else if ((type >> 12) > 0)
                    nsiPort_HexDump(x.log, 2, "Tx", rec, len);
                s.statBytes += len;
                // The digest must take in the records in the order in which they are sent. One
                // thread per slot does both, so the order is the same.
                if (s.authMode == 1)
                    nsi_HmacUpdate(&s.txSign, rec, len);
                txAdd(c, fd, gen, rec, len);
            }
            off = next;
            // Good records before a malformed one are sent first; the next round then starts at
            // the bad one with an empty run and ends here.
            if (run == 0 && malformed) {
                const uint32_t left = total - off;
                nsiPort_HexDump(x.log, 5, "MalFormed", data + off, (int)std::min<uint32_t>(left, 64));
                NSI_FATAL(1009, "NSI_MALFORMED");
            }
            if (over)
                txSign(c);
        }
        txDone(c, h);
    }
}

// Waits for a wake-up and takes one count. False means a stop or that the time ran out. The loop
// covers wake-ups without a count, as condition variables allow, and the fixed end keeps them from
// lengthening the wait.
bool semaWait(nsiCtx_t& x, nsiSema_t& sem, int ms)
{
    std::unique_lock<std::mutex> g(sem.m);
    // A tear-down wakes the semaphores (nsi_WakeThreads, nsi_Shutdown): no time slices needed.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (sem.count == 0) {
        if (nsi_Stopping(x) || std::chrono::steady_clock::now() >= end)
            return false;
        sem.cv.wait_until(g, end);
    }
    sem.count--;
    return true;
}

// Bytes and messages queued on a slot reach what one SIGN covers: waiting longer gathers nothing.
bool txBudgetQueued(nsiCtx_t& x, nsiSock_t& s)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    size_t n = s.replyQ.size() + s.dataQ.size();
    // The limits are those of the signing budget. A message can hold several records, so 64
    // messages mean at least 64 records.
    if (n >= 64)
        return true;
    uint32_t bytes = 0;
    for (auto* q : {&s.replyQ, &s.dataQ})
        for (nsiMsgHandle_t h : *q)
            bytes += nsiPort_MsgLen(h);
    return bytes >= 65536;
}

// The coalescing pause after a wake-up of a signed session: up to 10 ms so that a burst goes out
// under one SIGN, ended early once a whole signing budget is queued. Enqueues wake the writer
// while it gathers.
void txGather(nsiCtx_t& x, nsiSock_t& s)
{
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        // Enqueuing threads look at this flag to know that the writer wants to be woken although
        // it is already awake.
        s.txGathering = true;
    }
    // A fixed end: a steady flow of enqueues can't stretch the pause beyond 10 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    while (!nsi_Stopping(x) && !txBudgetQueued(x, s)) {
        std::unique_lock<std::mutex> g(s.sema.m);
        if (s.sema.count == 0 && s.sema.cv.wait_until(g, end) == std::cv_status::timeout)
            break;
        // The wake-ups are used up here; the loop condition then measures the queues themselves.
        s.sema.count = 0;
        if (std::chrono::steady_clock::now() >= end)
            break;
    }
    std::lock_guard<std::recursive_mutex> g(x.lock);
    s.txGathering = false;
}

// Per wake-up the writer sends replies, then data, then a closing SIGN, then writes the batch and
// sends a pending fault.
void txThread(void* arg)
{
    nsiTx_t& c = *static_cast<nsiTx_t*>(arg);
    nsiCtx_t& x = *c.server;
    nsiSock_t& s = x.slot[c.slot];
    nsiPort_WdRegister(s.txName, kNsiWdClassTx, &c.wdIndex, &c.wdKey);
    nsiPort_WaitStart();
    // Half a second less than the watchdog's period, so an idle writer still kicks in time: a
    // period of 7000 gives waits of 6500. It doesn't go below 100.
    int waitMs = std::max(nsiPort_WdPeriodMs() - 500, 100);
    while (!nsi_Stopping(x)) {
        bool woke = semaWait(x, s.sema, waitMs);
        nsiPort_WdKick(c.wdIndex, c.wdKey);
        if (!woke)
            continue;
        bool signs;
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            signs = s.authMode == 1;
        }
        // The pause gathers a burst under one SIGN; where nothing is signed it only adds delay.
        if (signs)
            txGather(x, s);
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            // 0 means idle, so the lowest bit is set in case the clock reads exactly 0.
            s.txBusy = nsi_Usecs(x) | 1;
        }
        {
            std::lock_guard<std::mutex> g(s.sema.m);
            // Cleared before the queues are emptied: a message that arrives later raises the count
            // again and causes another round, so none is left lying.
            s.sema.count = 0;
        }
        txRecords(c, true);
        txRecords(c, false);
        bool sign;
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            // Anything but the full 64 means that records went out after the last SIGN and are
            // still uncovered.
            sign = s.recordsAllowed != 64;
        }
        if (sign)
            txSign(c);
        txFlush(c);
        txFault(c);
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.txBusy = 0;
    }
    // Leaves no message in the batch when the thread ends; nsi_Shutdown frees only the queues.
    txFlush(c);
}
void openSockets(nsiCtx_t& x)
{
    // Without it a stop waits out one poll time-out of the reader instead.
    x.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (x.wakeFd < 0)
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Wake-up eventfd failed: %s", std::strerror(errno));
    x.udpSock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (x.udpSock < 0) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "UDP socket failed: %s", std::strerror(errno));
        NSI_FATAL(1004, "NSI_UDPSOCKET");
    }
    x.tcpSock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (x.tcpSock < 0) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "TCP socket failed: %s", std::strerror(errno));
        NSI_FATAL(1006, "NSI_TCPSOCKET");
    }
    int one = 1;
    setsockopt(x.udpSock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Lets a restarted daemon bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(x.tcpSock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(x.env.loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    a.sin_port = htons(x.cfg.port);
    // TCP first: with port 0 (tests) the UDP socket then takes the port TCP was given.
    if (::bind(x.tcpSock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "TCP bind failed: %s", std::strerror(errno));
        NSI_FATAL(1005, "NSI_TCPBIND");
    }
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    // With a configured port of 0 the system chose one, and only the socket knows which.
    getsockname(x.tcpSock, reinterpret_cast<sockaddr*>(&got), &gl);
    x.boundPort = ntohs(got.sin_port);
    a.sin_port = got.sin_port;
    if (::bind(x.udpSock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "UDP bind failed: %s", std::strerror(errno));
        NSI_FATAL(1005, "NSI_UDPBIND");
    }
    if (::listen(x.tcpSock, SOMAXCONN) < 0) {
        nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Listen failed: %s", std::strerror(errno));
        NSI_FATAL(1008, "NSI_LISTEN");
    }
    if (!x.env.eventName.empty()) {
        // The program that started the daemon waits on this event until the port listens.
        const std::string name = platform::NamedEvent::systemName(x.env.eventName);
        // Cleared so that a failure which sets no errno is reported as unknown instead of with an
        // old error.
        errno = 0;
        auto ev = platform::NamedEvent::open(x.env.eventName);
        if (ev && ev->post())
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "TCP port %u listens; start-up event %s signalled",
                        (unsigned)x.boundPort, name.c_str());
        else
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "TCP port %u listens; cannot %s start-up event %s: %s",
                        (unsigned)x.boundPort, ev ? "signal" : "open", name.c_str(),
                        errno ? std::strerror(errno) : "unknown reason");
        // An empty name keeps the event from being signalled again.
        x.env.eventName.clear();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

void nsi_PeerEvent(nsiCtx_t& x, int slot, const char* format, ...)
{
    // Tested before the budget, so lines that would not be written use none of it.
    if (!nsiPort_LogEnabled(x.log, NSI_LEVEL_EVENT))
        return;
    nsiLogBudget_t& budget = slot < 0 ? x.listenerBudget : x.slot[slot].logBudget;
    uint32_t missed = 0;
    if (!nsi_LogBudgetTake(budget, nsi_Usecs(x), &missed))
        return;
    // The gap is reported with the first line that is allowed again, so a reader of the log can
    // tell that lines are missing.
    if (missed) {
        if (slot < 0)
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Listener: %u lines not logged", missed);
        else
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Slot %d: %u lines not logged", slot, missed);
    }
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // Passed as an argument and not as the format, because the text may contain a peer's name with
    // percent signs in it.
    nsiPort_Log(x.log, NSI_LEVEL_EVENT, "%s", line);
}

// Makes the record but starts nothing. The clock's present value becomes time 0 for nsi_Usecs. The
// caller hands the record to nsi_Shutdown, which deletes it.
nsiCtx_t* nsi_Create(const nsiEnv_t& env)
{
    auto* x = new nsiCtx_t;
    x->env = env;
    if (!x->env.clock)
        x->env.clock = nsi_SteadyUsecs;
    x->clockBase = x->env.clock();
    x->pltDebugFlags = env.debugFlags;
    return x;
}

uint64_t nsi_Usecs(const nsiCtx_t& x) { return x.env.clock() - x.clockBase; }

// True when the whole kernel stops or when only this server does; the threads look at it in their
// loops and waits.
bool nsi_Stopping(nsiCtx_t& x) { return nsiPort_Stopping() || x.stop.load(); }

void nsi_WakeThreads(nsiCtx_t& x)
{
    for (nsiSock_t& s : x.slot) {
        // Taking the mutex before the notify means that a writer which has just tested for a stop
        // is already waiting and gets it. The stop itself must be set before this call.
        std::lock_guard<std::mutex> g(s.sema.m);
        s.sema.cv.notify_all();
    }
    // The count stays set: every later poll of the reader returns at once too.
    if (x.wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t n = ::write(x.wakeFd, &one, sizeof one);
        (void)n;
    }
}

void nsi_Init(nsiCtx_t& x)
{
    // A second call would open new sockets and start a second set of threads on the same slots.
    if (x.threadCount)
        NSI_FATAL(0, "nsi_Init runs once per server record");
    x.log = nsiPort_LogRegister(NSI_LOG_NSI);
    nsi_LogBudgetInit(x.listenerBudget, kPeerLogBurst, kPeerLogRefill);
    for (nsiSock_t& s : x.slot)
        nsi_LogBudgetInit(s.logBudget, kPeerLogBurst, kPeerLogRefill);
    nsi_ReadConfig(&x.cfg, x.env.cfgDir, x.env.nsiClient);
    // The sockets come first, so a port in use ends the start before any thread exists.
    openSockets(x);
    nsi_GetMac(x.env.cardSerial, x.mac);
    nsiPort_Log(x.log, NSI_LEVEL_EVENT, "SerNr=%02X:%02X:%02X:%02X:%02X:%02X", x.mac[0], x.mac[1], x.mac[2],
                x.mac[3], x.mac[4], x.mac[5]);
    for (const nsiKeyEntry_t& e : x.cfg.entry)
        if (e.keyId)
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "%s=%d.%d.%d.%d:%d:%d", "nsiClient", (int)(e.keyId >> 24),
                        (int)(e.keyId >> 16 & 0xFF), (int)(e.keyId >> 8 & 0xFF), (int)(e.keyId & 0xFF), e.port,
                        x.cfg.port);
    nsi_RandInit();
    nsi_RandSetSeedFolder(x.env.dumpDir);
    // The card's address and the configuration are mixed in so that the random numbers behind
    // nonces and retry times differ between sensors.
    nsi_RandStir(x.mac, 6);
    uint8_t image[NSI_CONFIG_SIZE];
    nsi_ConfigEncode(&x.cfg, image);
    nsi_RandStir(image, sizeof image);
    std::memset(image, 0, sizeof image);
    for (uint16_t& m : x.moduleTable)
        m = NSI_COMP_ID;
    x.maxSlaveCount = 3;
    x.master = -1;
    x.slaves = 0;
    // The reader starts before the slots are filled in below; it waits in nsiPort_WaitStart before
    // it touches them.
    x.threads[x.threadCount++] = nsiPort_ThreadCreate("NSI_Rx", rxThread, &x, 12);
    uint64_t now = nsi_Usecs(x);
    for (int k = 0; k < NSI_SLOTS; k++) {
        nsiSock_t& s = x.slot[k];
        s.connId = (uint32_t)k;
        s.rxMsg = 0;
        // Outbound slots make their first attempt at a random time within 4.19 seconds.
        s.lastActivity = now + (nsi_Rand32() & kRandDelayMask);
        std::snprintf(s.txName, sizeof s.txName, "NSI_Tx%d", 8 - k);
        // Set before the thread is created, because txThread reads server, slot and txName before
        // it waits for the start.
        x.tx[k].slot = k;
        x.tx[k].server = &x;
        x.threads[x.threadCount++] = nsiPort_ThreadCreate(s.txName, txThread, &x.tx[k], 14);
    }
}

// Stops the threads, joins them, and then frees queues, sockets, keys and the record itself, so
// server is invalid afterwards. Connections end without a notice to the modules.
void nsi_Shutdown(nsiCtx_t* server)
{
    nsiCtx_t& x = *server;
    x.stop = true;
    // Wakes what the threads may wait in: the reader's poll, the writers' semaphores, and sends
    // on the connections (the descriptors stay open until the threads are joined, so none is
    // reused under them). Every other wait ends within its own time-out.
    nsi_WakeThreads(x);
    for (nsiSock_t& s : x.slot) {
        {
            std::lock_guard<std::mutex> g(s.sema.m);
            // A raised count gets a writer out of semaWait even if it had not begun to wait when
            // it was notified.
            s.sema.count++;
        }
        s.sema.cv.notify_all();
        std::lock_guard<std::recursive_mutex> g(x.lock);
        if (s.sock >= 0)
            ::shutdown(s.sock, SHUT_RDWR);
    }
    // Nothing is freed until every thread has ended, since they all use x. A thread that doesn't
    // end in time is fatal for that reason.
    for (int i = 0; i < x.threadCount; i++)
        if (!nsiPort_ThreadJoin(x.threads[i], kStopTimeoutMs))
            NSI_FATAL(0, "an NSI thread did not end within its time-out");
    x.threadCount = 0;
    for (int i = 0; i < NSI_SLOTS; i++) {
        nsiSock_t& s = x.slot[i];
        // No other thread of the server is left, so a message that is half received or still
        // queued can be freed here.
        nsi_FlushQueues(x, i);
        if (s.sock >= 0)
            ::close(s.sock);
        s.sock = -1;
        nsi_HmacFree(&s.rxSign);
        nsi_HmacFree(&s.txSign);
    }
    if (x.tcpSock >= 0)
        ::close(x.tcpSock);
    if (x.udpSock >= 0)
        ::close(x.udpSock);
    if (x.wakeFd >= 0)
        ::close(x.wakeFd);
    delete server;
}
