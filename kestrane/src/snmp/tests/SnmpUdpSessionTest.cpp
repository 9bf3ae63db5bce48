/*
 * Tests the UDP session, its receive queue and the request id counter. Session tests use real
 * loopback sockets and follow the order the session demands: open ports, start, then send and
 * receive. Queue tests push made-up datagrams directly, which lets them choose sizes, senders and
 * ages without a network or long waits. Ports are deliberately kept busy in some tests to steer
 * the port search.
 */
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpReceiveQueue.h"
#include "kestrane/src/snmp/SnmpRequestIdCounter.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Addresses are passed to the session in network byte order, while port numbers are in host order.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Returns the SnmpExceptions code that fn throws, or 0 when it throws nothing, so a test can
// compare the exact code.
int ThrownBy(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (SnmpExceptions e) {
        return e;
    }
    return 0;
}

// A UDP socket held on a loopback port for the test's lifetime.
struct HeldPort {
    // -1 means the port was not obtained. The object owns the descriptor and closes it, so it is
    // kept behind unique_ptr below and not copied.
    int fd = -1;
    explicit HeldPort(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            close(fd);
    }
    bool held() const { return fd >= 0; }
};

// Holds count consecutive ports from some base that was free, so that tests running at once do
// not meet; the base is returned.
uint16_t HoldConsecutive(int count, std::vector<std::unique_ptr<HeldPort>>& held)
{
    // The start depends on the pid: pid 12345 gives 20000 + 12345 = 32345. A busy port moves the
    // search on by 17, and clearing held first releases what the last base had gathered. The
    // result is 0 when no base below 60000 fits.
    for (uint16_t base = 20000 + static_cast<uint16_t>(getpid() % 20000); base < 60000; base += 17) {
        held.clear();
        for (int k = 0; k <= count; ++k) {
            // The port after the held ones must be free too, but is not held.
            auto p = std::make_unique<HeldPort>(static_cast<uint16_t>(base + k));
            if (!p->held())
                break;
            if (k < count)
                held.push_back(std::move(p));
            else
                return base;
        }
    }
    return 0;
}

// Apart from the id the requests are identical, so the tests recognise a received one by its id.
SnmpPdu Request(int32_t id)
{
    SnmpPdu pdu;
    pdu.SetVersion(1);
    pdu.SetCommunity("dadure");
    pdu.SetPduType(SnmpPdu::kGetRequest);
    pdu.SetRequestId(id);
    pdu.AddVarBind(SnmpVarBind("1.3.6.1.4.1.32473.1.2.1", SnmpVarBind::kNull));
    return pdu;
}

} // namespace

// Ports base to base + 2 are busy. Without a search the session reports 0, and the same session
// can then be asked again with one, which must stop at base + 3.
TEST(SnmpUdpSession, PortSearchTakesTheFirstFreePortAboveTheBusyOnes)
{
    std::vector<std::unique_ptr<HeldPort>> held;
    const uint16_t base = HoldConsecutive(3, held);
    ASSERT_NE(base, 0);
    SnmpUdpSession session;
    EXPECT_EQ(session.OpenPort(base, false), 0);
    EXPECT_EQ(session.OpenPort(base, true), base + 3);
}

TEST(SnmpUdpSession, PortZeroSearchesFromItsDefaultBase)
{
    SnmpUdpSession session;
    // Port 0 has a meaning only together with the search.
    EXPECT_EQ(ThrownBy([&] { session.OpenPort(0, false); }), SnmpBadArgument);
    const uint16_t port = session.OpenPort(0, true);
    EXPECT_GE(port, SnmpUdpSession::kSearchBase);
    EXPECT_LE(port, SnmpUdpSession::kSearchBase + SnmpUdpSession::kSearchSpan);
}

TEST(SnmpUdpSession, NoSearchWhenTheLimitWouldPassThe16BitRange)
{
    // 65023 + 513 wraps in 16 bits, so a busy 65023 gets no search.
    HeldPort busy(65023);
    SnmpUdpSession session;
    if (busy.held()) {
        EXPECT_EQ(session.OpenPort(65023, true), 0);
    }
    HeldPort busyLower(65022);
    if (busyLower.held()) {
        // 65022 + 513 = 65535 still fits in 16 bits, so a search is allowed here. Whether it finds
        // a port depends on what else the machine runs, so both outcomes pass.
        const uint16_t port = session.OpenPort(65022, true);
        EXPECT_TRUE(port == 0 || port > 65022);
    }
}

// Sending and receiving need Start, and opening ports is refused after it. Once started, a send
// must name a port this session opened and carry at least one byte from a non-null pointer.
TEST(SnmpUdpSession, OrderOfOperationsIsEnforced)
{
    SnmpUdpSession session(kLoopback);
    const uint16_t port = session.OpenPort(0, true);
    ASSERT_NE(port, 0);
    const uint8_t byte = 0;
    EXPECT_EQ(ThrownBy([&] { session.SendDatagram(port, kLoopback, port, &byte, 1); }), SnmpNotStarted);
    SnmpPdu pdu;
    uint16_t local = 0, sourcePort = 0;
    uint32_t source = 0;
    EXPECT_EQ(ThrownBy([&] { session.ReceivePdu(pdu, local, source, sourcePort, 0); }), SnmpNotStarted);
    session.Start();
    EXPECT_EQ(ThrownBy([&] { session.OpenPort(0, true); }), SnmpAlreadyStarted);
    // port + 1 was never opened by this session.
    EXPECT_EQ(ThrownBy([&] { session.SendDatagram(static_cast<uint16_t>(port + 1), kLoopback, port, &byte, 1); }),
              SnmpBadArgument);
    EXPECT_EQ(ThrownBy([&] { session.SendDatagram(port, kLoopback, port, nullptr, 1); }), SnmpBadArgument);
    EXPECT_EQ(ThrownBy([&] { session.SendDatagram(port, kLoopback, port, &byte, 0); }), SnmpBadArgument);
}

TEST(SnmpUdpSession, ReceivesInArrivalOrderAndTimesOut)
{
    SnmpUdpSession receiver(kLoopback);
    const uint16_t port = receiver.OpenPort(0, true);
    ASSERT_NE(port, 0);
    receiver.Start();
    SnmpUdpSession sender(kLoopback);
    const uint16_t from = sender.OpenPort(0, true);
    ASSERT_NE(from, 0);
    sender.Start();

    SnmpPdu got;
    uint16_t local = 0, sourcePort = 0;
    uint32_t source = 0;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(receiver.ReceivePdu(got, local, source, sourcePort, 60));
    // Asks for 5 ms less than the 60 ms time-out, as slack for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(55));

    // Both are sent before either is read, so the ids 1 and 2 show the order in which the receiver
    // kept them. The 5000 ms below is an upper limit, not a delay.
    ASSERT_TRUE(sender.SendPdu(from, kLoopback, port, Request(1)));
    ASSERT_TRUE(sender.SendPdu(from, kLoopback, port, Request(2)));
    ASSERT_TRUE(receiver.ReceivePdu(got, local, source, sourcePort, 5000));
    EXPECT_EQ(got.GetRequestId(), 1);
    EXPECT_EQ(local, port);
    EXPECT_EQ(source, kLoopback);
    EXPECT_EQ(sourcePort, from);
    ASSERT_TRUE(receiver.ReceivePdu(got, local, source, sourcePort, 5000));
    EXPECT_EQ(got.GetRequestId(), 2);
}

// A datagram of filler bytes, which is enough because the queue tests never decode it. Only a
// positive age moves the arrival time back; with 0 it keeps the value SnmpDatagram starts with.
SnmpDatagram Datagram(std::size_t bytes, int ageMs = 0)
{
    SnmpDatagram d;
    d.bytes.assign(bytes, 0x30);
    if (ageMs > 0)
        d.arrived = std::chrono::steady_clock::now() - std::chrono::milliseconds(ageMs);
    return d;
}

TEST(SnmpReceiveQueue, HoldsABoundedNumberOfBytesAndMakesRoomWithTheOldest)
{
    struct Case {
        const char* name;
        std::size_t datagramBytes;
    };
    const std::size_t bound = 64 * 1024;
    // Two requests of 54 KiB exceed 64 KiB, so just one can stay. The tiny and empty ones check
    // that the bound holds for datagrams with little or no payload.
    for (const Case& c : {Case{"large requests", 54 * 1024}, Case{"tiny ones", 8}, Case{"empty ones", 0}}) {
        SCOPED_TRACE(c.name);
        SnmpReceiveQueue queue(bound);
        for (int i = 0; i < 100000; ++i) {
            SnmpDatagram d = Datagram(c.datagramBytes);
            // Numbers the datagrams so the oldest one left can be recognised. If one is held, it
            // is number 99999, and 99999 % 65536 = 34463.
            d.sourcePort = static_cast<uint16_t>(i % 65536);
            EXPECT_TRUE(queue.Push(std::move(d)));
        }
        EXPECT_LE(queue.Bytes(), bound);
        // All datagrams of a case have the same size, so a full queue stays level. A higher peak
        // would mean that room was made only after the new one had been added.
        EXPECT_EQ(queue.PeakBytes(), queue.Bytes());
        const std::size_t held = queue.Size();
        EXPECT_GE(held, 1u);
        EXPECT_EQ(queue.Dropped(), 100000u - held);
        // What is left is the newest, in order.
        auto first = queue.Pop(std::chrono::milliseconds(0));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sourcePort, static_cast<uint16_t>((100000 - held) % 65536));
    }
    // One datagram larger than the whole bound is refused, and nothing else is lost for it.
    SnmpReceiveQueue queue(bound);
    EXPECT_TRUE(queue.Push(Datagram(10)));
    // The payload alone equals the bound, so the refusal shows that a datagram counts for more
    // than its payload.
    EXPECT_FALSE(queue.Push(Datagram(bound)));
    EXPECT_EQ(queue.Size(), 1u);
}

// A manager's request among floods of large requests from other senders: the floods, going on
// after it, make room with their own requests, and it is handed out after at most one datagram of
// each flooding sender, however many they sent before it.
TEST(SnmpReceiveQueue, AFloodingSenderNeitherCrowdsOutNorHoldsUpAnotherSender)
{
    const std::size_t bound = 64 * 1024;
    constexpr uint16_t kManager = 161;
    for (int flooders : {1, 3}) {
        SCOPED_TRACE(std::to_string(flooders) + " flooding senders");
        SnmpReceiveQueue queue(bound);
        // Senders differ only in their source port here, and they take turns within a round.
        auto flood = [&](int rounds) {
            for (int i = 0; i < rounds; ++i)
                for (int f = 0; f < flooders; ++f) {
                    SnmpDatagram d = Datagram(6 * 1024);
                    d.sourcePort = static_cast<uint16_t>(40000 + f);
                    EXPECT_TRUE(queue.Push(std::move(d)));
                }
        };
        flood(100);
        SnmpDatagram request = Datagram(60);
        request.sourcePort = kManager;
        ASSERT_TRUE(queue.Push(std::move(request)));
        flood(100);
        EXPECT_LE(queue.Bytes(), bound);
        // At most ten datagrams of 6 KiB fit into 64 KiB, so even a single flooder with 200 sent
        // loses at least 190.
        EXPECT_GT(queue.Dropped(), 100u);

        int before = 0;
        for (;;) {
            const auto d = queue.Pop(std::chrono::milliseconds(0));
            ASSERT_TRUE(d) << "the manager's request was dropped";
            if (d->sourcePort == kManager)
                break;
            ++before;
        }
        // One datagram per flooder at most means the queue serves senders in turn, not purely by
        // arrival.
        EXPECT_LE(before, flooders);
    }
}

TEST(SnmpReceiveQueue, RequestsOlderThanTheAgeAreDroppedUnread)
{
    SnmpReceiveQueue queue;
    for (int age : {5000, 1500, 0, 3000, 0}) {
        SnmpDatagram d = Datagram(10, age);
        // The port records the age, so port 1 marks a fresh datagram and 5001 the one aged 5000
        // ms.
        d.sourcePort = static_cast<uint16_t>(age + 1);
        queue.Push(std::move(d));
    }
    const auto maxAge = std::chrono::milliseconds(1000);
    auto first = queue.Pop(std::chrono::milliseconds(0), maxAge);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sourcePort, 1); // the two older ones went first, unread
    EXPECT_EQ(queue.DroppedStale(), 2u);
    // This call meets the one aged 3000 ms first, discards it and goes on to the last fresh one,
    // which brings the stale count to 3.
    auto second = queue.Pop(std::chrono::milliseconds(0), maxAge);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sourcePort, 1);
    EXPECT_EQ(queue.DroppedStale(), 3u);
    // Nothing is left, so the call returns empty after its wait, and the byte count is back at 0.
    EXPECT_FALSE(queue.Pop(std::chrono::milliseconds(20), maxAge));
    EXPECT_EQ(queue.Bytes(), 0u);

    // Without an age everything is handed out.
    queue.Push(Datagram(10, 60000));
    EXPECT_TRUE(queue.Pop(std::chrono::milliseconds(0)));
}

TEST(SnmpUdpSession, AMalformedDatagramIsReportedAndConsumed)
{
    SnmpUdpSession session(kLoopback);
    const uint16_t port = session.OpenPort(0, true);
    ASSERT_NE(port, 0);
    session.Start();
    // The header promises 5 bytes but only 2 follow. The session sends to its own port, so the
    // junk is queued ahead of the valid request.
    const uint8_t junk[] = {0x30, 0x05, 0x02, 0x01};
    ASSERT_TRUE(session.SendDatagram(port, kLoopback, port, junk, sizeof junk));
    ASSERT_TRUE(session.SendPdu(port, kLoopback, port, Request(9)));
    SnmpPdu got;
    uint16_t local = 0, sourcePort = 0;
    uint32_t source = 0;
    EXPECT_EQ(ThrownBy([&] { session.ReceivePdu(got, local, source, sourcePort, 5000); }), SnmpBadEncoding);
    // The failure is both thrown and left in the status. Reusing got for the next receive shows
    // that a good decode sets the status back to 0.
    EXPECT_EQ(got.GetStatus(), SnmpPdu::kDecodeFailed);
    ASSERT_TRUE(session.ReceivePdu(got, local, source, sourcePort, 5000));
    EXPECT_EQ(got.GetRequestId(), 9);
    EXPECT_EQ(got.GetStatus(), 0);
}

TEST(SnmpUdpSession, CloseIsQuickAndJoinsTheThread)
{
    // Close wakes the receive thread at once: the quickest of a few rounds stays well inside
    // 100 ms even on a loaded machine, and none waits on a time-out.
    auto best = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 5; ++round) {
        SnmpUdpSession session(kLoopback);
        // Two open ports give the receive thread more than one socket, and Close has to deal with
        // both.
        ASSERT_NE(session.OpenPort(0, true), 0);
        ASSERT_NE(session.OpenPort(0, true), 0);
        session.Start();
        const auto before = std::chrono::steady_clock::now();
        session.Close();
        const auto took = std::chrono::steady_clock::now() - before;
        // Every round must stay below 2 seconds, which a busy machine can meet; only the best
        // round is held to 100 ms.
        EXPECT_LT(took, std::chrono::seconds(2));
        best = std::min(best, took);
    }
    EXPECT_LT(best, std::chrono::milliseconds(100));
}

TEST(SnmpUdpSession, RequestIdsCountAndWrap)
{
    // Expects that nothing in this process has drawn an id from the shared counter before.
    EXPECT_EQ(NextSnmpRequestId(), 1001);
    EXPECT_EQ(NextSnmpRequestId(), 1002);
    // The constructor takes the last id used, so the first one handed out is one higher. After
    // 0x7FFFFFFE the count returns to 1000, so 0x7FFFFFFF is skipped and ids stay positive.
    SnmpRequestIdCounter nearTheTop(0x7FFFFFFD);
    EXPECT_EQ(nearTheTop.Next(), 0x7FFFFFFE);
    EXPECT_EQ(nearTheTop.Next(), 1000);
    EXPECT_EQ(nearTheTop.Next(), 1001);
}
