#include "sensor/src/nsi/nsi_internal.h"
#include "sensor/src/nsi/tests/FakeKernel.h"
#include "sensor/src/nsi/tests/NsiTestClient.h"

#include "platform/sync/NamedEvent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

const uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint16_t kStreamComp = 9;

// The server a test started (NsiServer::start), null between tests.
nsiCtx_t* server = nullptr;

// Component of module 2: keeps what it receives so a test can look at it and answer it.
std::mutex capLock;
std::vector<std::pair<uint16_t, uint32_t>> captured; // record type, connection id

void captureRcv(uint16_t, void*, nsiMsgHandle_t h)
{
    uint8_t* rec = nsiPort_MsgData(h);
    {
        std::lock_guard<std::mutex> g(capLock);
        captured.emplace_back(nsi_RxType(rec), nsi_MsgConnId(h));
    }
    nsi_MsgFree(server, h);
}

bool waitFor(const std::function<bool()>& cond, int ms = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const uint8_t kStreamMagic[8] = {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};

// One record to the server's UDP port behind the magic; the datagram that answers it (empty when
// none comes within 5 s).
Bytes udpProbe(uint16_t port, const Bytes& rec)
{
    struct Socket {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ~Socket() { ::close(fd); }
    } u;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Bytes d(kStreamMagic, kStreamMagic + 8);
    d.insert(d.end(), rec.begin(), rec.end());
    ::sendto(u.fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd pf{u.fd, POLLIN, 0};
    Bytes out(600);
    if (::poll(&pf, 1, 5000) <= 0)
        return Bytes{};
    ssize_t n = ::recv(u.fd, out.data(), out.size(), 0);
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

// Queues records for a connection as one data message, the way a stream producer does.
void pushStream(uint32_t connId, const std::vector<Bytes>& recs)
{
    uint32_t size = 0;
    for (const Bytes& r : recs)
        size += ((uint32_t)r.size() + 3) & ~3u;
    uint8_t* d = nullptr;
    nsiMsgHandle_t h = nsi_MsgAlloc(server, connId, NSI_MSG_DATA, size, kStreamComp, &d);
    ASSERT_NE(0u, h);
    uint32_t off = 0;
    for (const Bytes& r : recs) {
        std::memcpy(d + off, r.data(), r.size());
        off += ((uint32_t)r.size() + 3) & ~3u;
    }
    nsiPort_MsgSend(h, NSI_COMP_ID);
}

class NsiServer : public ::testing::Test {
protected:
    void start(int authMode, std::function<void(nsiConfig_t&)> edit = nullptr, const char* host = nullptr)
    {
        fake::reset();
        {
            std::lock_guard<std::mutex> g(capLock);
            captured.clear();
        }
        char tmpl[] = "/tmp/nsi_server_XXXXXX";
        dir_ = std::string(mkdtemp(tmpl)) + "/";
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        c.port = 0;
        if (edit)
            edit(c);
        ASSERT_TRUE(nsi_WriteConfig(dir_, &c));
        nsiEnv_t env;
        env.cfgDir = dir_;
        env.dumpDir = dir_;
        env.authMode = authMode;
        env.loopbackOnly = 1;
        env.cardSerial = kMac;
        env.hostDescription = host;
        env.eventName = eventName_;
        env.clock = clock_;
        server = nsi_Create(env);
        fake::registerComponent(NSI_COMP_ID, nsi_MsgRcv, server);
        fake::registerComponent(NSI_PLT_COMP_ID, nsiPlt_MsgRcv, server);
        fake::registerComponent(kStreamComp, captureRcv);
        nsiPlt_Version(*server);
        nsi_Init(*server);
        nsiPlt_Init(NSI_PLT_COMP_ID, server);
        nsi_RegisterModule(server, kStreamComp, 0x2000);
        fake::openGate();
        port_ = nsi_BoundPort(*server);
        started_ = true;
    }

    // The server's own shutdown joins its threads; the kernel stand-in then has none left.
    void stop()
    {
        if (!started_)
            return;
        started_ = false;
        nsi_Shutdown(server);
        server = nullptr;
        fake::stopThreads();
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { stop(); }

    // Opens a session; fails the test when the handshake does not succeed.
    std::unique_ptr<NsiTestClient> session(NsiTestClient::Conn c)
    {
        auto cl = std::make_unique<NsiTestClient>();
        EXPECT_TRUE(cl->connect(port_));
        EXPECT_EQ(0, cl->handshake(c, kMac));
        return cl;
    }
    static NsiTestClient::Conn keyed(uint8_t role = 0x80, const char* name = "tester")
    {
        static uint8_t key[16];
        nsi_DefaultKey(key);
        NsiTestClient::Conn c;
        c.auth = 1;
        c.key = key;
        c.role = role;
        c.name = name;
        return c;
    }
    static NsiTestClient::Conn keyless(uint8_t role = 0x80, const char* name = "tester")
    {
        NsiTestClient::Conn c;
        c.role = role;
        c.name = name;
        return c;
    }
    static int connected()
    {
        int n = 0;
        for (int i = 0; i < NSI_SLOTS; i++)
            if (nsi_SlotFlags(*server, i) & NSI_SF_CONNECTED)
                n++;
        return n;
    }

    std::string dir_;
    std::string eventName_;
    std::function<uint64_t()> clock_;  // the server's clock (unset: the steady clock)
    uint16_t port_ = 0;
    bool started_ = false;
};

// The next record that is neither a SIGN nor a master notice (replies overtake stream data, so
// a notice may come before or after a reply).
Bytes reply(NsiTestClient& c, int timeoutMs = 10000)
{
    Bytes r;
    do
        r = c.readSkippingSign(timeoutMs);
    while (!r.empty() && recType(r) == 0x0206);
    return r;
}

std::string utf16Name(const uint8_t* p)
{
    std::string s;
    for (int i = 0; i < 32 && (p[2 * i] || p[2 * i + 1]); i++)
        s += (char)p[2 * i];
    return s;
}

} // namespace

TEST_F(NsiServer, KeylessLoopbackSessionAnswersCoreRequests)
{
    start(1);
    auto cl = session(keyless());
    Bytes poll = cl->readSkippingSign(); // master notice first
    EXPECT_EQ(0x0206, recType(poll));
    EXPECT_EQ(1, poll[10] & 1);
    EXPECT_EQ(2, poll[10] & 2);

    ASSERT_TRUE(cl->sendRecords({record(0x0000)}));
    Bytes si = cl->read();
    ASSERT_EQ(48u, si.size());
    EXPECT_EQ(0x0100, recType(si));
    EXPECT_EQ(0, std::memcmp(si.data() + 6, kMac, 6));
    EXPECT_EQ(0x010D002Bu, nsi_Get32(si.data() + 16));
    EXPECT_EQ(0x01020000u, nsi_Get32(si.data() + 20));
    EXPECT_EQ(0x01020001u, nsi_Get32(si.data() + 24));
    EXPECT_EQ(NSI_LOOPBACK, nsi_Get32(si.data() + 28)); // this connection is the master
    EXPECT_EQ(3u, nsi_Get32(si.data() + 36));

    struct Case {
        Bytes req;
        uint16_t type;
        uint16_t status;
    } cases[] = {
        {record(0x0003, {1, 2, 3, 4, 5, 6, 7, 8}), 0x0103, 0},
        {record(0x0009), 0x0109, 0x0F00},
        {record(0x3001, {0, 0, 0, 0}), 0x3101, 0x0F06},
        {record(0x1099, {0, 0, 0, 0}), 0x1199, 0x0F00},
    };
    for (const Case& c : cases) {
        // A module-0 stream record in front is dropped without an answer.
        ASSERT_TRUE(cl->sendRecords({record(0x0200, {0, 0, 0, 0}), c.req}));
        Bytes r = cl->read();
        EXPECT_EQ(c.type, recType(r));
        EXPECT_EQ(c.status, recStatus(r));
        if (c.type == 0x0103) {
            EXPECT_EQ(12u, r.size());
            EXPECT_EQ(5, r[8]);
        }
    }
}

TEST_F(NsiServer, KeylessSessionIsRefusedWithoutTheLoopbackOption)
{
    start(0);
    NsiTestClient cl;
    ASSERT_TRUE(cl.connect(port_));
    EXPECT_EQ(0x0F04, cl.handshake(keyless(), kMac));
    EXPECT_TRUE(cl.quietFor(300));
}

TEST_F(NsiServer, SignedSessionWithTheDefaultKeySignsItsRecords)
{
    start(0);
    auto cl = session(keyed());
    ASSERT_TRUE(cl->sendRecords({record(0x0000), record(0x0003, {0, 0, 0, 0})}));
    std::vector<uint16_t> types;
    while (types.size() < 3) {
        Bytes r = cl->readSkippingSign();
        ASSERT_FALSE(r.empty());
        types.push_back(recType(r));
    }
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 0x0100));
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 0x0103));
    while (cl->signsSeen < 1 && !cl->read().empty()) {
    }
    EXPECT_GE(cl->signsSeen, 1);
    EXPECT_EQ(0, cl->badSigns);
    // Key material never reaches the log, neither as text nor as a dump.
    EXPECT_FALSE(fake::logContains("kestrane-sensor"));
    EXPECT_FALSE(fake::logContains("6B 65 73 74 72 61 6E 65"));
}

// The writer's pause after a wake-up lets a burst go out under one SIGN. A session that signs
// nothing has nothing to gather for: its replies go at once. The quickest of a series of
// round trips shows it, however loaded the machine.
TEST_F(NsiServer, OnlySignedSessionsHoldTheirRepliesForTheSigningPause)
{
    for (bool signs : {false, true}) {
        SCOPED_TRACE(signs ? "signed" : "unsigned");
        start(1);
        auto cl = session(signs ? keyed() : keyless());
        ASSERT_EQ(0x0206, recType(cl->readSkippingSign())); // master notice
        auto quickest = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 30; i++) {
            const auto sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(cl->sendRecords({record(0x0003, {0, 0, 0, 0, 0, 0, 0, (uint8_t)i})}));
            Bytes r = reply(*cl);
            ASSERT_EQ(0x0103, recType(r));
            ASSERT_EQ(i, r[11]);
            quickest = std::min(quickest, std::chrono::steady_clock::now() - sent);
        }
        if (signs) {
            EXPECT_GE(quickest, std::chrono::milliseconds(10));
        } else {
            EXPECT_LT(quickest, std::chrono::milliseconds(10));
        }
        cl.reset();
        stop();
    }
}

TEST_F(NsiServer, BadSignIsFaultedAndItsRequestNeverDelivered)
{
    start(0);
    auto cl = session(keyed(0x80));
    Bytes notice = cl->read();
    ASSERT_EQ(0x0206, recType(notice));
    ASSERT_EQ(0x0202, recType(cl->read()));
    ASSERT_TRUE(cl->sendRecords({record(0x2001, {0, 0, 0, 0})}, true));
    Bytes r = cl->read();
    EXPECT_EQ(0x0204, recType(r));
    EXPECT_EQ(0x0F04, recStatus(r));
    EXPECT_EQ(8u, r.size());
    Bytes s = cl->read();
    EXPECT_EQ(0x0202, recType(s)); // the FAULT is signed
    EXPECT_EQ(0, cl->badSigns);
    std::lock_guard<std::mutex> g(capLock);
    for (auto& c : captured)
        EXPECT_NE(0x2001, c.first);
}

TEST_F(NsiServer, SixtyFiveStreamRecordsGoOutAsSixtyFourSignOneSign)
{
    start(0);
    auto cl = session(keyed());
    ASSERT_EQ(0x0206, recType(cl->read()));
    ASSERT_EQ(0x0202, recType(cl->read()));
    int signsBefore = cl->signsSeen;
    uint32_t id = nsi_SlotConnId(*server, 0);
    std::vector<Bytes> recs;
    for (int i = 0; i < 65; i++)
        recs.push_back(record(0x2201, {0, 0, 0, (uint8_t)i}));
    pushStream(id, recs);
    std::vector<int> seq; // record index, or -1 for a SIGN
    while (seq.size() < 67) {
        Bytes r = cl->read();
        ASSERT_FALSE(r.empty());
        seq.push_back(recType(r) == 0x0202 ? -1 : r[7]);
    }
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(i, seq[i]);
    EXPECT_EQ(-1, seq[64]);
    EXPECT_EQ(64, seq[65]);
    EXPECT_EQ(-1, seq[66]);
    EXPECT_EQ(signsBefore + 2, cl->signsSeen);
    EXPECT_EQ(0, cl->badSigns);
    EXPECT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
}

// A long signed stream in records of many sizes goes out in order, every SIGN checks out and
// covers at most 64 records or 65,536 bytes, and a request's reply gets through meanwhile: the
// writer's gathered writes keep the framing and the signing chain whatever their boundaries.
TEST_F(NsiServer, ALongSignedStreamKeepsItsOrderSigningAndBudgets)
{
    start(0);
    auto cl = session(keyed());
    ASSERT_EQ(0x0206, recType(cl->read()));
    ASSERT_EQ(0x0202, recType(cl->read()));
    uint32_t id = nsi_SlotConnId(*server, 0);
    constexpr int kRecords = 1200;
    int next = 0;
    for (int m = 0; next < kRecords; m++) {
        std::vector<Bytes> recs;
        for (int r = 0; r < 40 && next < kRecords; r++, next++) {
            // Body sizes from 4 to 1,599 bytes: many records per write, some writes cut mid-record.
            Bytes body((size_t)(4 + (next * 37) % 1596), (uint8_t)next);
            body[0] = (uint8_t)(next >> 8);
            body[1] = (uint8_t)next;
            recs.push_back(record(0x2201, body));
        }
        pushStream(id, recs);
        if (m == 5)
            ASSERT_TRUE(cl->sendRecords({record(0x0003, {0, 0, 0, 7})}));
    }
    int seen = 0, sinceSign = 0, bytesSinceSign = 0;
    bool pong = false;
    while (seen < kRecords || !pong) {
        Bytes r = cl->read();
        ASSERT_FALSE(r.empty()) << "after " << seen << " records";
        uint16_t type = recType(r);
        if (type == 0x0202) {
            sinceSign = bytesSinceSign = 0;
            continue;
        }
        sinceSign++;
        bytesSinceSign += (int)r.size();
        ASSERT_LE(sinceSign, 64);
        ASSERT_LE(bytesSinceSign, 65536);
        if (type == 0x0103) {
            pong = true;
            continue;
        }
        ASSERT_EQ(0x2201, type);
        ASSERT_EQ(seen, r[4] << 8 | r[5]);
        ASSERT_EQ(4 + 4 + (seen * 37) % 1596, (int)r.size());
        seen++;
    }
    EXPECT_EQ(0, cl->badSigns);
    EXPECT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
}

// A record of the daemon's own that cannot be walked ends the program, wherever it sits in its
// message (here behind twenty good ones): the writer never loops on it or sends past it.
TEST_F(NsiServer, AnOwnRecordThatCannotBeWalkedIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        Bytes bad;
    };
    const Case cases[] = {
        {"length below the header", {0, 2, 0x22, 0x01}},
        {"longer than the message", {0, 64, 0x22, 0x01, 0, 0, 0, 0}},
        {"zero first type byte", {0, 8, 0x00, 0x01, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                start(1);
                auto cl = session(keyless());
                waitFor([] { return nsi_MasterSlot(*server) >= 0; });
                std::vector<Bytes> recs(20, record(0x2201, {0, 0, 0, 1}));
                recs.push_back(c.bad);
                pushStream(nsi_SlotConnId(*server, nsi_MasterSlot(*server)), recs);
                waitFor([] { return false; });
            },
            "code 1009: NSI_MALFORMED");
    }
}

// The server stops with peers in every state: a writer blocked on a client that does not read,
// an idle slave, a peer half-way through the handshake and one that said nothing. nsi_Shutdown
// returns with all its threads joined and everything it held freed, round after round.
TEST_F(NsiServer, ShutdownJoinsEveryThreadWhilePeersAreConnected)
{
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        start(1);
        auto stalled = std::make_unique<NsiTestClient>();
        ASSERT_TRUE(stalled->connect(port_, 4096));
        ASSERT_EQ(0, stalled->handshake(keyless(0x80, "stalled"), kMac));
        ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
        auto idle = session(keyless(0x40, "idle"));
        NsiTestClient half, silent;
        ASSERT_TRUE(half.connect(port_));
        ASSERT_TRUE(half.sendMagic());
        ASSERT_TRUE(silent.connect(port_));
        const int master = nsi_MasterSlot(*server);
        const uint32_t id = nsi_SlotConnId(*server, master);
        for (int m = 0; m < 24; m++)
            pushStream(id, std::vector<Bytes>(60, record(0x2201, Bytes(1020, (uint8_t)m))));
        auto recordsSent = [] {
            const auto lines = fake::logLines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("NSI Tx T", 0) == 0; });
        };
        // The writer is in its burst, and stays there: its first gathered write (256 records of
        // 1 KiB) is taken and waits in the send, since the client reads nothing. Counted from
        // there, and not from the start of the burst, which it may still be gathering.
        ASSERT_TRUE(waitFor([master] { return nsi_ConnDescribe(*server, master).find("TxBusy") != std::string::npos; }));
        ASSERT_TRUE(waitFor([&] { return recordsSent() >= 256; }));
        EXPECT_EQ((size_t)NSI_SLOTS + 1, fake::liveThreads());
        // A reply waits behind the stream when the stop comes.
        ASSERT_TRUE(stalled->sendRecords({record(0x0003, {0, 0, 0, 7})}));
        ASSERT_TRUE(waitFor([master] {
            const std::string d = nsi_ConnDescribe(*server, master);
            const size_t q = d.find(" Q=");
            return q != std::string::npos && std::atoi(d.c_str() + q + 3) > 0;
        }));
        const auto sentBefore = recordsSent();
        nsi_Shutdown(server);
        // The writer leaves its queue at the stop instead of formatting some 1400 records for a
        // closed socket (seconds on a loaded machine, past the join's bound).
        EXPECT_LT(recordsSent() - sentBefore, 60);
        server = nullptr;
        started_ = false;
        EXPECT_EQ(0u, fake::liveThreads());
        EXPECT_EQ(0u, fake::liveMessages());
        fake::stopThreads();
        std::filesystem::remove_all(dir_);
    }
}

// A stop wakes the reader out of its poll. Its poll time-out is set far beyond nsi_Shutdown's
// bound on the join, so a reader left asleep fails the stop: both when the server stops itself
// without peers (no socket of a connection to wake it) and when the kernel's tear-down stops it
// around an idle session (the connections stay open).
TEST_F(NsiServer, AStopWakesTheReaderOutOfItsPoll)
{
    for (const bool kernelStop : {false, true}) {
        SCOPED_TRACE(kernelStop ? "kernel tear-down, idle session" : "server stop, no peer");
        start(1);
        std::unique_ptr<NsiTestClient> idle;
        if (kernelStop)
            idle = session(keyless(0x80, "idle"));
        server->pollMs = 60000;
        // A probe ends the reader's current poll; once it is answered, the next poll is the long one.
        ASSERT_FALSE(udpProbe(port_, record(0x0000)).empty());
        ASSERT_TRUE(waitFor([] { return fake::blockedInPoll("NSI_Rx"); }));
        if (kernelStop) {
            fake::beginStop();
            nsi_WakeThreads(*server);
            EXPECT_TRUE(waitFor([] { return fake::runningThreads() == 0; }));
        }
        stop();
    }
}

TEST_F(NsiServer, UdpProbeGetsTheSystemInformation)
{
    start(1);
    Bytes si = udpProbe(port_, record(0x0000));
    ASSERT_EQ(56u, si.size());
    EXPECT_EQ(0, std::memcmp(si.data(), kStreamMagic, 8));
    EXPECT_EQ(0x0100, nsi_Get16(si.data() + 10));
    EXPECT_EQ(3u, nsi_Get32(si.data() + 8 + 36));
    Bytes other = udpProbe(port_, record(0x0005));
    ASSERT_EQ(16u, other.size());
    EXPECT_EQ(0x0105, nsi_Get16(other.data() + 10));
    EXPECT_EQ(0x0F00, nsi_Get16(other.data() + 12));
}

TEST_F(NsiServer, ConnectCommandChecks)
{
    start(1);
    struct Case {
        const char* what;
        int length;
        uint16_t keepalive;
        uint32_t minVer, maxVer;
        int status;
        uint32_t version;
    } cases[] = {
        {"35 bytes", 35, 30, 0x01000000, 0x01020001, 0x0F07, 0x01020001},
        {"36 bytes", 36, 30, 0x01000000, 0x01020001, 0, 0x01020001},
        {"keepalive 4", 100, 4, 0x01000000, 0x01020001, 0x0F03, 0x01020001},
        {"keepalive 5", 100, 5, 0x01000000, 0x01020001, 0, 0x01020001},
        {"max 1.2.0", 100, 30, 0x01000000, 0x01020000, 0, 0x01020000},
        {"max 1.1.0", 100, 30, 0x01000000, 0x01010000, 0x0F05, 0x01020000},
        {"min above", 100, 30, 0x01030000, 0x01040000, 0x0F05, 0x01020001},
    };
    for (const Case& c : cases) {
        NsiTestClient cl;
        ASSERT_TRUE(cl.connect(port_));
        NsiTestClient::Conn conn = keyless();
        conn.length = c.length;
        conn.keepalive = c.keepalive;
        conn.minVer = c.minVer;
        conn.maxVer = c.maxVer;
        uint8_t nonce[16] = {};
        Bytes cmd = NsiTestClient::connCmd(conn, nonce);
        Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
        out.insert(out.end(), cmd.begin(), cmd.end());
        ASSERT_TRUE(cl.sendRaw(out));
        Bytes rsp = cl.read();
        ASSERT_EQ(40u, rsp.size()) << c.what;
        EXPECT_EQ(c.status, recStatus(rsp)) << c.what;
        EXPECT_EQ(c.version, nsi_Get32(rsp.data() + 8)) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; })) << c.what;
            int m = nsi_MasterSlot(*server);
            EXPECT_TRUE(nsi_SlotFlags(*server, m) & NSI_SF_MASTER) << c.what;
        }
        cl.close();
        EXPECT_TRUE(waitFor([] { return connected() == 0 && nsi_MasterSlot(*server) < 0; })) << c.what;
    }
}

TEST_F(NsiServer, BadMagicAndRepeatedPollAreFaulted)
{
    start(1);
    {
        // Nine bytes and a pause: FAULT 0x0F05 behind the server's magic.
        NsiTestClient cl;
        ASSERT_TRUE(cl.connect(port_));
        ASSERT_TRUE(cl.sendRaw({0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62, 0x00}));
        Bytes r = cl.read();
        EXPECT_EQ(0x0204, recType(r));
        EXPECT_EQ(0x0F05, recStatus(r));
    }
    {
        NsiTestClient cl;
        ASSERT_TRUE(cl.connect(port_));
        ASSERT_TRUE(cl.sendRaw({1, 2, 3, 4, 5, 6, 7, 8, 0, 4}));
        Bytes r = cl.read();
        EXPECT_EQ(0x0F05, recStatus(r));
    }
    {
        NsiTestClient cl;
        ASSERT_TRUE(cl.connect(port_));
        Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62, 0, 4, 0, 0};
        ASSERT_TRUE(cl.sendRaw(out));
        Bytes si = cl.read();
        EXPECT_EQ(0x0100, recType(si));
        ASSERT_TRUE(cl.sendRaw(record(0x0000)));
        Bytes r = cl.read();
        EXPECT_EQ(0x0204, recType(r));
        EXPECT_EQ(0x0F03, recStatus(r));
    }
}

TEST_F(NsiServer, PeersBeforeTheHandshakeHoldNoLargeBuffers)
{
    start(1);
    auto cl = session(keyless());
    ASSERT_EQ(0x0206, recType(cl->readSkippingSign()));
    // A shared pool with room for two of the largest records and a little more.
    fake::setByteLimit(2 * 65536 + 8192);

    // Two peers announce the largest first record and then say nothing; one more announces a
    // connect command a byte longer than any client sends. All are refused before any buffer.
    const Bytes magicThen[] = {
        {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62, 0xFF, 0xFF},
        {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62, 0xFF, 0xFF},
        {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62, 0x00, NSI_CONNCMD_LEN + 1},
    };
    NsiTestClient holders[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(holders[i].connect(port_));
        ASSERT_TRUE(holders[i].sendRaw(magicThen[i]));
    }
    for (NsiTestClient& h : holders) {
        Bytes r = h.read();
        EXPECT_EQ(0x0204, recType(r));
        EXPECT_EQ(0x0F07, recStatus(r));
    }

    // While they stay open, the established session still gets large stream records.
    const Bytes big = record(0x2201, Bytes(60000, 0x5A));
    pushStream(nsi_SlotConnId(*server, 0), {big, big});
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(big.size(), cl->read().size());
}

TEST_F(NsiServer, BroadcastToSlavesSkipsTheMasterAndStaleRepliesAreDropped)
{
    start(1);
    auto master = session(keyless(0x80, "master"));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    auto slave = session(keyless(0x40, "slave"));
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 1; }));
    uint8_t* d = nullptr;
    nsiMsgHandle_t h = nsi_MsgAlloc(server, NSI_ID_SLAVES, NSI_MSG_DATA, 8, kStreamComp, &d);
    Bytes rec = record(0x2211, {9, 9, 9, 9});
    std::memcpy(d, rec.data(), 8);
    nsiPort_MsgSend(h, NSI_COMP_ID);
    Bytes got = reply(*slave);
    EXPECT_EQ(0x2211, recType(got));
    // The master gets its notice and nothing else: a record queued for it after the broadcast
    // is the next it reads.
    Bytes mn = master->readSkippingSign();
    EXPECT_EQ(0x0206, recType(mn));
    pushStream(nsi_SlotConnId(*server, nsi_MasterSlot(*server)), {record(0x2299, {1, 2, 3, 4})});
    EXPECT_EQ(0x2299, recType(reply(*master)));

    // A reply for a connection that has gone is freed, not sent to the slot's next connection.
    int slaveSlot = -1;
    for (int i = 0; i < NSI_SLOTS; i++)
        if (nsi_SlotFlags(*server, i) & NSI_SF_SLAVE)
            slaveSlot = i;
    ASSERT_GE(slaveSlot, 0);
    uint32_t oldId = nsi_SlotConnId(*server, slaveSlot);
    slave->close();
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 0; }));
    auto again = session(keyless(0x40, "again"));
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 1; }));
    ASSERT_EQ(slaveSlot & 0xFF, (int)(nsi_SlotConnId(*server, slaveSlot) & 0xFF));
    ASSERT_NE(oldId, nsi_SlotConnId(*server, slaveSlot));
    // The new connection's notice first, and every message sent and freed: nothing live is left
    // that a writer could free while the stale reply is counted.
    Bytes n = again->readSkippingSign();
    EXPECT_EQ(0x0206, recType(n));
    ASSERT_TRUE(waitFor([] { return fake::liveMessages() == 0; }));
    h = nsi_MsgAlloc(server, oldId, NSI_MSG_REPLY, 8, kStreamComp, &d);
    Bytes stale = record(0x2103, {0, 0, 0, 0});
    std::memcpy(d, stale.data(), 8);
    nsiPort_MsgSend(h, NSI_COMP_ID);
    EXPECT_EQ(0u, fake::liveMessages());
    // Replies go ahead of stream data: had the stale reply been queued, it would come first.
    pushStream(nsi_SlotConnId(*server, slaveSlot), {record(0x2299, {5, 6, 7, 8})});
    EXPECT_EQ(0x2299, recType(reply(*again)));
}

TEST_F(NsiServer, KickOrMasterFaultsTheTargetWithTheKickersName)
{
    start(1);
    auto a = session(keyless(0x40, "alpha"));
    auto b = session(keyless(0x40, "bravo"));
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 2; }));
    // alpha takes the master role, then kicks bravo by its address and port.
    Bytes take = record(0x0006, {0, 0, 0, 0, 0, 0, 3, 0});
    ASSERT_TRUE(a->sendRecords({take}));
    Bytes r = reply(*a);
    EXPECT_EQ(0x0106, recType(r));
    EXPECT_EQ(0, recStatus(r));
    EXPECT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 1 && nsi_MasterSlot(*server) >= 0; }));

    int bSlot = -1;
    for (int i = 0; i < NSI_SLOTS; i++)
        if (nsi_SlotFlags(*server, i) & NSI_SF_SLAVE)
            bSlot = i;
    ASSERT_GE(bSlot, 0);
    Bytes kick(8, 0);
    nsi_Put32(kick.data(), NSI_LOOPBACK);
    nsi_Put16(kick.data() + 4, server->slot[bSlot].peerPort);
    kick[6] = 3;
    ASSERT_TRUE(a->sendRecords({record(0x0006, kick)}));
    Bytes f = reply(*b);
    ASSERT_EQ(0x0204, recType(f));
    EXPECT_EQ(0x0F08, recStatus(f));
    ASSERT_EQ(76u, f.size());
    EXPECT_EQ(NSI_LOOPBACK, nsi_Get32(f.data() + 8));
    EXPECT_EQ("alpha", utf16Name(f.data() + 12));
    EXPECT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 0; }));
}

TEST_F(NsiServer, LoweringMaximumSlavesEvictsTheOldest)
{
    start(1);
    auto m = session(keyless(0x80, "boss"));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    std::vector<std::unique_ptr<NsiTestClient>> slaves;
    for (const char* n : {"s1", "s2", "s3"}) {
        slaves.push_back(session(keyless(0x40, n)));
        size_t want = slaves.size();
        ASSERT_TRUE(waitFor([want] { return nsi_SlaveCount(*server) == (int)want; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(m->sendRecords({record(0x0006, {0, 0, 0, 0, 0, 0, 1, 0})}));
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 1; }));
    EXPECT_EQ(1, nsi_MaxSlaves(*server));
    for (int i = 0; i < 3; i++) {
        Bytes f;
        do
            f = slaves[i]->readSkippingSign(i < 2 ? 10000 : 300);
        while (!f.empty() && recType(f) == 0x0206);
        if (i < 2) {
            EXPECT_EQ(0x0204, recType(f)) << i;
            EXPECT_EQ(0x0F08, recStatus(f)) << i;
            ASSERT_EQ(76u, f.size());
            EXPECT_EQ("boss", utf16Name(f.data() + 12));
        } else {
            EXPECT_TRUE(f.empty()) << "the newest slave stays";
        }
    }
}

TEST_F(NsiServer, PreemptingConnectionReplacesTheMaster)
{
    start(1);
    auto old = session(keyless(0x80, "old"));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    auto neu = session(keyless(0xA0, "new"));
    Bytes f = reply(*old);
    ASSERT_EQ(0x0204, recType(f));
    EXPECT_EQ(0x0F08, recStatus(f));
    ASSERT_EQ(76u, f.size());
    EXPECT_EQ("new", utf16Name(f.data() + 12));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    EXPECT_EQ("new", utf16Name(server->slot[nsi_MasterSlot(*server)].name));
}

TEST_F(NsiServer, SessionLimitWhenNoRoleIsLeft)
{
    start(1);
    auto m = session(keyless(0x80, "m"));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    NsiTestClient cl;
    ASSERT_TRUE(cl.connect(port_));
    EXPECT_EQ(0x0F01, cl.handshake(keyless(0x80, "late"), kMac));
}

TEST_F(NsiServer, BacklogBeyondTheLimitFaultsTheFullestConnection)
{
    start(1);
    auto cl = std::make_unique<NsiTestClient>();
    ASSERT_TRUE(cl->connect(port_, 4096));
    ASSERT_EQ(0, cl->handshake(keyless(), kMac));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    uint32_t id = nsi_SlotConnId(*server, nsi_MasterSlot(*server));
    // The client reads nothing: the writer blocks once the socket buffers are full and the
    // queue grows past the limit.
    Bytes big = record(0x2201, Bytes(4000, 0x5A));
    for (int i = 0; i < 700; i++)
        pushStream(id, {big});
    int slot = (int)(id & 0xFF);
    ASSERT_TRUE(waitFor([slot] { return (nsi_SlotFlags(*server, slot) & NSI_SF_DRAIN) != 0; }));
    Bytes r;
    do
        r = cl->read(20000);
    while (!r.empty() && recType(r) != 0x0204);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0x0F0A, recStatus(r));
    EXPECT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
}

TEST_F(NsiServer, ClientListNamesTheOtherConnections)
{
    start(1);
    auto a = session(keyless(0x80, "first"));
    auto b = session(keyless(0x40, "second"));
    auto c = session(keyless(0x40, "third"));
    ASSERT_TRUE(waitFor([] { return nsi_SlaveCount(*server) == 2; }));
    ASSERT_TRUE(a->sendRecords({record(0x0005)}));
    Bytes r = reply(*a);
    ASSERT_EQ(0x0105, recType(r));
    ASSERT_EQ(8u + 2 * 80, r.size());
    EXPECT_EQ(80, r[6]);
    EXPECT_EQ(8, r[7]);
    EXPECT_EQ(NSI_LOOPBACK, nsi_Get32(r.data() + 8));
    EXPECT_EQ(0x01020001u, nsi_Get32(r.data() + 8 + 8));
    EXPECT_EQ("second", utf16Name(r.data() + 8 + 16));
    EXPECT_EQ("third", utf16Name(r.data() + 88 + 16));
}

TEST_F(NsiServer, PlatformInfoAndDebugNeedPrivilege)
{
    uint8_t otherKey[16] = {'o', 't', 'h', 'e', 'r', '-', 'k', 'e', 'y'};
    start(0, [&](nsiConfig_t& c) {
        std::memcpy(c.entry[1].key, otherKey, 16);
        c.entry[1].keyId = 0x0A000001;
        c.entry[1].flags = 0x80;
    });
    auto priv = session(keyed(0x80, "priv"));
    ASSERT_TRUE(priv->sendRecords({record(0x1017)}));
    Bytes p = reply(*priv);
    ASSERT_EQ(0x1117, recType(p));
    ASSERT_EQ(80u, p.size()); // no host text
    EXPECT_EQ(80, nsi_Get16(p.data() + 6));
    EXPECT_EQ(0u, nsi_Get32(p.data() + 12));
    EXPECT_EQ(0x01234567u, nsi_Get32(p.data() + 40));
    EXPECT_EQ(0x0A000001u, nsi_Get32(p.data() + 44));
    EXPECT_EQ(0x010D002Bu, nsi_Get32(p.data() + 60));
    EXPECT_EQ(0x80, p[77]);

    NsiTestClient::Conn uc = keyed(0x40, "plain");
    uc.key = otherKey;
    uc.keyId = 1;
    auto unpriv = session(uc);
    ASSERT_TRUE(unpriv->sendRecords({record(0x1018, {0, 0, 0, 2})}));
    Bytes u = reply(*unpriv);
    EXPECT_EQ(0x1118, recType(u));
    EXPECT_EQ(0x0F09, recStatus(u));
    EXPECT_EQ(0u, server->pltDebugFlags);

    ASSERT_TRUE(priv->sendRecords({record(0x1018, {0, 0, 0, 2}), record(0x1017)}));
    Bytes ok = reply(*priv);
    EXPECT_EQ(0x1118, recType(ok));
    EXPECT_EQ(0, recStatus(ok));
    Bytes p2 = reply(*priv);
    ASSERT_EQ(0x1117, recType(p2));
    EXPECT_EQ(2u, nsi_Get32(p2.data() + 12));
}

TEST_F(NsiServer, PlatformInfoCarriesTheHostText)
{
    start(1, nullptr, "Linux  x86_64 CPUs=4");
    auto cl = session(keyless());
    ASSERT_TRUE(cl->sendRecords({record(0x1017)}));
    Bytes p = reply(*cl);
    ASSERT_EQ(80u + 21, p.size());
    EXPECT_EQ("Linux  x86_64 CPUs=4", std::string(reinterpret_cast<const char*>(p.data() + 80)));
}

TEST_F(NsiServer, HalfOpenSlotIsReclaimedByASixthConnection)
{
    start(1);
    std::vector<std::unique_ptr<NsiTestClient>> half;
    for (int i = 0; i < 5; i++) {
        half.push_back(std::make_unique<NsiTestClient>());
        ASSERT_TRUE(half.back()->connect(port_));
        size_t want = half.size();
        ASSERT_TRUE(waitFor([want] {
            size_t n = 0;
            for (int s = 0; s < NSI_INBOUND_SLOTS; s++)
                n += nsi_SlotFlags(*server, s) != 0;
            return n == want;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The sixth takes the oldest half-open slot, whose peer sees its connection closed.
    auto sixth = session(keyless());
    EXPECT_TRUE(half[0]->quietFor(5000));
    EXPECT_TRUE(fake::logContains("Reclaim "));
    EXPECT_TRUE(waitFor([] { return connected() == 1; }));
}

TEST_F(NsiServer, ConnectionNoticesReachRegisteredModules)
{
    start(1);
    auto cl = session(keyless());
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(capLock);
        return !captured.empty();
    }));
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(capLock);
        EXPECT_EQ(NSI_NOTICE_UP, captured[0].first);
        id = captured[0].second;
    }
    cl->close();
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(capLock);
        return captured.size() == 2;
    }));
    std::lock_guard<std::mutex> g(capLock);
    EXPECT_EQ(NSI_NOTICE_DOWN, captured[1].first);
    EXPECT_EQ(id, captured[1].second);
    EXPECT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
}

// The reader is watched like a task of its priority; a writer waiting on a slow peer is only reported.
TEST_F(NsiServer, ThreadsRegisterTheirWatchdogClasses)
{
    start(2);
    ASSERT_TRUE(waitFor([] { return fake::watchdogClass("NSI_Rx") && fake::watchdogClass("NSI_Tx0") && fake::watchdogClass("NSI_Tx1"); }));
    EXPECT_EQ(fake::watchdogClass("NSI_Rx"), 12);
    EXPECT_EQ(fake::watchdogClass("NSI_Tx0"), -1);
    EXPECT_EQ(fake::watchdogClass("NSI_Tx1"), -1);
}

TEST_F(NsiServer, ListensOnLoopbackOnlyAndPostsTheStartupEvent)
{
    std::string name = "nsi_test_start_" + std::to_string(::getpid());
    auto ev = platform::NamedEvent::create(name);
    ASSERT_TRUE(ev);
    eventName_ = name;
    start(1);
    EXPECT_TRUE(ev->wait(std::chrono::milliseconds(5000)));
    platform::NamedEvent::unlink(name);
    EXPECT_TRUE(fake::logContains("TCP port " + std::to_string(port_) + " listens; start-up event /" + name +
                                  " signalled"));
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port_);
    for (const char* table : {"/proc/net/tcp", "/proc/net/udp"}) {
        std::ifstream f(table);
        std::string line;
        int found = 0;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string sl, local;
            in >> sl >> local;
            if (local.size() > 8 && local.substr(8) == portHex) {
                found++;
                EXPECT_EQ("0100007F", local.substr(0, 8)) << table;
            }
        }
        EXPECT_GE(found, 1) << table;
    }
}

// A launcher that gave up already removed its event: the server still serves, and says why the
// event went unsignalled.
TEST_F(NsiServer, AStartupEventThatIsGoneIsLoggedWithTheReason)
{
    eventName_ = "nsi_test_gone_" + std::to_string(::getpid());
    platform::NamedEvent::unlink(eventName_);
    start(1);
    const std::string line = "listens; cannot open start-up event /" + eventName_ + ": " + std::strerror(ENOENT);
    EXPECT_TRUE(waitFor([&] { return fake::logContains(line); })) << line;
    auto cl = session(keyless());
    EXPECT_TRUE(cl);
}

TEST_F(NsiServer, OutboundConnectionToAConfiguredClient)
{
    int lst = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t al = sizeof a;
    getsockname(lst, reinterpret_cast<sockaddr*>(&a), &al);
    ::listen(lst, 1);
    uint16_t clientPort = ntohs(a.sin_port);
    start(1, [&](nsiConfig_t& c) {
        nsi_DefaultKey(c.entry[1].key);
        c.entry[1].keyId = NSI_LOOPBACK;
        c.entry[1].port = clientPort;
        c.outboundMode = 1;
    });
    // The first attempt comes within 4.2 s of the start.
    pollfd pf{lst, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&pf, 1, 15000));
    NsiTestClient cl;
    cl.adopt(::accept(lst, nullptr, nullptr));
    ::close(lst);
    Bytes adv = cl.read();
    ASSERT_EQ(0x0100, recType(adv));
    EXPECT_EQ(0, std::memcmp(adv.data() + 6, kMac, 6));
    NsiTestClient::Conn c = keyless(0x80, "outbound");
    uint8_t nonce[16] = {};
    Bytes cmd = NsiTestClient::connCmd(c, nonce);
    Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
    out.insert(out.end(), cmd.begin(), cmd.end());
    ASSERT_TRUE(cl.sendRaw(out));
    Bytes rsp = cl.read();
    ASSERT_EQ(0x0101, recType(rsp));
    EXPECT_EQ(0, recStatus(rsp));
    EXPECT_TRUE(waitFor([] { return nsi_MasterSlot(*server) == 5; }));
}

TEST_F(NsiServer, OutboundAdvertisementOverUdp)
{
    int u = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t al = sizeof a;
    getsockname(u, reinterpret_cast<sockaddr*>(&a), &al);
    uint16_t clientPort = ntohs(a.sin_port);
    start(1, [&](nsiConfig_t& c) {
        c.entry[2].keyId = NSI_LOOPBACK;
        c.entry[2].port = clientPort;
        c.outboundMode = 0;
    });
    pollfd pf{u, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&pf, 1, 15000));
    uint8_t buf[600];
    ssize_t n = ::recv(u, buf, sizeof buf, 0);
    ::close(u);
    ASSERT_EQ(56, n);
    EXPECT_EQ(0x0100, nsi_Get16(buf + 10));
    EXPECT_TRUE(fake::logContains("Advertise 127.0.0.1:"));
}

TEST_F(NsiServer, FailedAcceptIsLoggedAndSurvived)
{
    start(1);
    // The reader opens and closes its seed file as it starts: once it has accepted a connection it
    // is in its loop, and no descriptor of the process is freed behind the test's back.
    NsiTestClient first;
    ASSERT_TRUE(first.connect(port_));
    ASSERT_TRUE(waitFor([] { return nsi_SlotFlags(*server, 0) != 0; }));
    // Out of descriptors: the client's socket exists before the lowest free descriptor becomes the
    // limit, and it connects only then, so the server's accept of it is sure to fail.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    NsiTestClient cl;
    cl.adopt(fd);
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &old));
    int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = old;
    low.rlim_cur = (rlim_t)lowest;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    bool failed = connected && waitFor([] { return fake::logContains("Accept failed"); }, 20000);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &old));
    ASSERT_TRUE(connected);
    ASSERT_TRUE(failed);
    // The connection waiting in the backlog is taken once descriptors are back.
    EXPECT_EQ(0, cl.handshake(keyless(), kMac));
    EXPECT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
}

TEST_F(NsiServer, ConnectionNoticeRetriesAreBoundedWhenThePoolIsEmpty)
{
    start(1);
    auto cl = session(keyless());
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(capLock);
        return !captured.empty();
    }));
    // The master notice has gone out and been freed: nothing the server holds frees up room.
    ASSERT_EQ(0x0206, recType(cl->read()));
    ASSERT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
    // One message held outside the server keeps the pool at its limit.
    uint8_t* d = nullptr;
    nsiMsgHandle_t hold = nsiPort_MsgAlloc(1, 4, kStreamComp, 0, &d);
    fake::setMessageLimit(fake::liveMessages());
    cl->close();
    ASSERT_TRUE(waitFor([] { return fake::logContains("Notice 2F0 lost"); }));
    fake::setMessageLimit(0);
    nsiPort_MsgFree(hold);
    // The reader carried on: a new session is served.
    auto next = session(keyless(0x80, "next"));
    EXPECT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    EXPECT_TRUE(waitFor([] { return nsi_QueuedTotal(*server) == 0; }));
}

namespace {

std::atomic<uint64_t> clockOffset{0};
uint64_t shiftedClock()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           clockOffset.load();
}

} // namespace

TEST_F(NsiServer, StatisticsLineAfterAMinuteAndTheConnectionDump)
{
    clockOffset = 0;
    clock_ = shiftedClock;
    start(1);
    auto cl = session(keyless(0x80, "stats"));
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    // The notice is out before the minute ends: a busy reader may send it only after the record.
    ASSERT_EQ(0x0206, recType(cl->readSkippingSign()));
    pushStream(nsi_SlotConnId(*server, nsi_MasterSlot(*server)), {record(0x2201, {1, 2, 3, 4})});
    Bytes r = reply(*cl);
    ASSERT_EQ(0x2201, recType(r));
    clockOffset = 61ull * 1000000;
    ASSERT_TRUE(waitFor([] { return fake::logContains("Send: "); }));
    bool msgs = false;
    std::string sends; // shown when the line is not the one expected
    for (const std::string& l : fake::logLines())
        if (l.find("Send: ") != std::string::npos) {
            msgs = l.find("Send: 3 bps; 2 Msgs; 127.0.0.1:") != std::string::npos; // notice and record
            sends += l + "\n";
        }
    EXPECT_TRUE(msgs) << sends;

    nsi_DumpConnections(*server);
    EXPECT_TRUE(fake::logContains("DUMP[00000100] C3 Ver=1.2.1 127.0.0.1:"));
    EXPECT_TRUE(fake::logContains("DUMP: Master Slave=0/3 Q=0"));
}

// A loopback peer is closed when silent for twice its keep-alive, as any other: a local client
// that died without closing its socket gives its slot and the master role back.
TEST_F(NsiServer, ASilentLoopbackPeerTimesOut)
{
    clockOffset = 0;
    clock_ = shiftedClock;
    start(1);
    NsiTestClient::Conn conn = keyless(0x80, "silent");
    conn.keepalive = 10;
    auto cl = session(conn);
    ASSERT_TRUE(waitFor([] { return nsi_MasterSlot(*server) >= 0; }));
    ASSERT_EQ(0x0206, recType(cl->readSkippingSign())) << "the master notice";
    clockOffset = 19ull * 1000000;
    EXPECT_FALSE(waitFor([] { return fake::logContains("Timeout 127.0.0.1:"); }, 700)) << "not before 20 s";
    clockOffset = 21ull * 1000000;
    EXPECT_TRUE(waitFor([] { return fake::logContains("Timeout 127.0.0.1:"); }));
    EXPECT_TRUE(waitFor([] { return nsi_MasterSlot(*server) < 0; }));
    EXPECT_TRUE(cl->quietFor(2000)) << "closed by the server";
}
