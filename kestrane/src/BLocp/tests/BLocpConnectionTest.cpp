#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpListener.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"
#include "kestrane/src/BLocp/tests/SigpipeHeld.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace locptest;
using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A listener answering on a free port; openssl s_client plays the management server.
class ListenerTest : public LocpLinkFixture {
protected:
    // adjust: changes the link's limits before the listener starts.
    void StartListening(const std::function<void(LocpLinkLimits&)>& adjust = {})
    {
        MakeConnection();
        if (!connection)
            return;
        if (adjust)
            adjust(env->limits);
        listener = std::make_shared<BLocpListener>(*connection, nullptr, &trace);
        ASSERT_TRUE(listener->Start(0));
        port = connection->WaitListening(20000);
        ASSERT_GT(port, 0) << trace.Dump();
    }

    void TearDown() override
    {
        if (connection)
            connection->StopListener();
        LocpLinkFixture::TearDown();
    }

    // A client presenting the certificate and key given (none when empty).
    std::unique_ptr<OpensslProcess> Client(const std::filesystem::path& cert = {},
                                           const std::filesystem::path& key = {})
    {
        std::vector<std::string> args = {"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet",
                                         "-nocommands"};
        if (!cert.empty())
            args.insert(args.end(), {"-cert", cert.string(), "-key", key.string()});
        return std::make_unique<OpensslProcess>(args);
    }

    std::unique_ptr<OpensslProcess> TrustedClient() { return Client(shared.pki->peer, shared.pki->peerKey); }

    // Steps the link clock by a whole time-out until the text is traced. The listener starts its
    // wait only once it holds the bytes (or the peer), which a loaded machine may delay past any
    // fixed pause, so one step could land before the wait began; a step never shortens a wait.
    bool AdvanceUntilTraced(int64_t stepMs, const std::string& text)
    {
        return WaitUntil([&] {
            if (trace.Contains(text))
                return true;
            fakeClock.Advance(stepMs);
            return false;
        });
    }

    static bool WaitBytes(OpensslProcess& client, std::size_t n)
    {
        return WaitUntil([&] { return client.Output().size() >= n; });
    }

    std::shared_ptr<BLocpListener> listener;
    int port = 0;
};

TEST_F(ListenerTest, EchoOverSClientIsAnswered)
{
    StartListening();
    auto client = TrustedClient();
    ASSERT_TRUE(client->Write(EchoRequest(7)));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump() << client->Errors();
    EXPECT_EQ(ToBytes(client->Output()), EchoResponse(7));
    EXPECT_GE(observer.linkUp, 1);
    EXPECT_TRUE(trace.Contains("Verifying Peer Certificate - Common Name : 127.0.0.1"));
}

TEST_F(ListenerTest, RequestsInOneRecordAndOneRequestOverSeveralRecordsAreAnsweredInOrder)
{
    StartListening();
    auto client = TrustedClient();
    ASSERT_TRUE(client->Write(Join({EchoRequest(1), EchoRequest(2)})));
    ASSERT_TRUE(WaitBytes(*client, 26)) << trace.Dump();
    EXPECT_EQ(ToBytes(client->Output()), Join({EchoResponse(1), EchoResponse(2)}));

    // One request in three pieces, each sent on its own.
    const Bytes third = EchoRequest(3);
    ASSERT_TRUE(client->Write(Bytes(third.begin(), third.begin() + 4)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client->Write(Bytes(third.begin() + 4, third.begin() + 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client->Output().size(), 26u); // nothing answered for half a request
    ASSERT_TRUE(client->Write(Bytes(third.begin() + 10, third.end())));
    ASSERT_TRUE(WaitBytes(*client, 39)) << trace.Dump();
    EXPECT_EQ(ToBytes(client->Output()), Join({EchoResponse(1), EchoResponse(2), EchoResponse(3)}));
}

TEST_F(ListenerTest, UnknownRequestsGetNoAnswerAndTheConnectionStays)
{
    StartListening();
    auto client = TrustedClient();
    const Bytes unknown = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 99, 5, 0};
    const Bytes badHeader = {0x10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 6, 0};
    ASSERT_TRUE(client->Write(Join({unknown, badHeader, EchoRequest(8)})));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ToBytes(client->Output()), EchoResponse(8));
    EXPECT_EQ(trace.Count("Could Not Process Request for data with Header"), 2);
}

// A refused client may end before the test writes to it; the write fails instead of ending this
// program with SIGPIPE, and the thread's signals are as they were.
TEST(OpensslProcessTest, WritingToAnEndedClientFailsAndLeavesTheProgramRunning)
{
    OpensslProcess ended("true", {});
    ASSERT_TRUE(ended.Started());
    ASSERT_EQ(ended.WaitExit(20000), 0);
    EXPECT_FALSE(ended.Write(std::vector<uint8_t>(1 << 16, 0x5a)));

    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(ListenerTest, WithoutAClientCertificateTheHandshakeFails)
{
    StartListening();
    auto client = Client();
    client->Write(EchoRequest(1));
    EXPECT_TRUE(trace.WaitFor("Error in SSL handshake")) << trace.Dump();
    EXPECT_GE(client->WaitExit(20000), 0);
    EXPECT_EQ(client->Output(), "");
}

TEST_F(ListenerTest, AnUntrustedSelfSignedPeerIsRefusedUnlessTheOperatorAccepts)
{
    StartListening();
    ASSERT_FALSE(settings.GetUseSelfSignedCertRemote()); // not trusted by default
    {
        auto client = Client(shared.pki->selfSigned, shared.pki->selfSignedKey);
        client->Write(EchoRequest(1));
        EXPECT_TRUE(trace.WaitFor("Error in SSL handshake")) << trace.Dump();
        EXPECT_GE(client->WaitExit(20000), 0);
        EXPECT_EQ(client->Output(), "");
    }
    EXPECT_EQ(prompt.selfSignedAsked, 1);
    EXPECT_TRUE(trace.Contains("verify warning:num=18"));
    EXPECT_FALSE(settings.GetUseSelfSignedCertRemote());

    prompt.answer = true;
    auto client = Client(shared.pki->selfSigned, shared.pki->selfSignedKey);
    client->Write(EchoRequest(2));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
    EXPECT_EQ(ToBytes(client->Output()), EchoResponse(2));
    EXPECT_EQ(prompt.selfSignedAsked, 2);
    EXPECT_TRUE(settings.GetUseSelfSignedCertRemote()); // remembered
    EXPECT_EQ(settings.GetAcceptedServerCert().size(), 64u);

    // The yes was for that certificate, not for every self-signed one of that name.
    client.reset();
    prompt.answer = false;
    auto other = Client(shared.pki->otherSelfSigned, shared.pki->otherSelfSignedKey);
    other->Write(EchoRequest(3));
    EXPECT_TRUE(WaitUntil([&] { return trace.Count("Error in SSL handshake") == 2; })) << trace.Dump();
    EXPECT_GE(other->WaitExit(20000), 0);
    EXPECT_EQ(other->Output(), "");
    EXPECT_EQ(prompt.selfSignedAsked, 3);
}

TEST_F(ListenerTest, APeerFromAnUnknownCaIsRefusedWithoutAQuestion)
{
    StartListening();
    prompt.answer = true;
    auto client = Client(shared.pki->foreign, shared.pki->foreignKey);
    client->Write(EchoRequest(1));
    EXPECT_TRUE(trace.WaitFor("Error in SSL handshake")) << trace.Dump();
    EXPECT_GE(client->WaitExit(20000), 0);
    EXPECT_EQ(client->Output(), "");
    EXPECT_TRUE(trace.Contains("verify error:num=20"));
    EXPECT_EQ(prompt.selfSignedAsked, 0);
}

TEST_F(ListenerTest, ACertificateNamingAnotherHostIsAskedAboutOnce)
{
    StartListening();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto client = Client(shared.pki->otherName, shared.pki->otherNameKey);
        client->Write(EchoRequest(1));
        EXPECT_TRUE(WaitUntil([&] { return trace.Count("Error In Verifying Peer Certificate") > attempt; }))
            << trace.Dump();
        EXPECT_GE(client->WaitExit(20000), 0);
        EXPECT_EQ(client->Output(), "");
    }
    EXPECT_EQ(prompt.mismatchAsked, 1);
    EXPECT_EQ(settings.GetActionOnCnMismatch(), 2);
    EXPECT_TRUE(trace.Contains("does not match host name : 127.0.0.1"));
}

TEST_F(ListenerTest, PeersAreAuthorisedByAddressNotByTheirReverseName)
{
    SetServerAddress("127.0.0.2");
    StartListening();
    {
        auto client = TrustedClient();
        client->Write(EchoRequest(1));
        EXPECT_TRUE(trace.WaitFor("Client at 127.0.0.1 is not autherized")) << trace.Dump();
        EXPECT_GE(client->WaitExit(20000), 0);
        EXPECT_EQ(client->Output(), "");
    }
    // A configured name counts for the addresses it resolves to.
    SetServerAddress("localhost");
    settings.SetActionOnCnMismatch(1); // the test peer's certificate names 127.0.0.1
    auto client = TrustedClient();
    client->Write(EchoRequest(2));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
    EXPECT_EQ(ToBytes(client->Output()), EchoResponse(2));
}

// Half a request keeps the listener inside a read whose time-out runs on the link clock, which
// stands still here: only the stop itself can end that read.
TEST_F(ListenerTest, StopsWhileAClientSitsIdleInsideARead)
{
    UseFakeClock();
    StartListening();
    auto client = TrustedClient();
    client->Write(EchoRequest(1));
    ASSERT_TRUE(WaitBytes(*client, 13));
    client->Write(Bytes{0, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto stopped = std::async(std::launch::async, [&] { return connection->StopListener(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A stop that waits for the read's time-out: step the clock so the test ends either way.
    while (stopped.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        fakeClock.Advance(env->limits.halfMessageTimeoutMs + 1);
    EXPECT_TRUE(ended) << "the stop waited for the read's time-out\n" << trace.Dump();
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(connection->IsListenerRunning());
    EXPECT_TRUE(trace.Contains("Listener Thread is Terminating"));
    EXPECT_FALSE(listener->IsRunning());
}

TEST_F(ListenerTest, OversizedRequestsEndTheConnection)
{
    StartListening();
    {
        auto client = TrustedClient();
        client->Write(Bytes{0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0, 1, 1, 0});
        EXPECT_TRUE(trace.WaitFor("exceeds the limit")) << trace.Dump();
        EXPECT_GE(client->WaitExit(20000), 0);
    }
    // The listener takes the next connection.
    auto client = TrustedClient();
    client->Write(EchoRequest(4));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
}

TEST_F(ListenerTest, AHalfRequestTimesOutOnTheLinkClock)
{
    UseFakeClock();
    StartListening();
    {
        auto client = TrustedClient();
        client->Write(EchoRequest(1));
        ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
        client->Write(Bytes{0, 0, 0, 0, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(trace.Contains("timed out"));
        EXPECT_TRUE(AdvanceUntilTraced(env->limits.halfMessageTimeoutMs + 1, "Incomplete request of 5 bytes timed out"))
            << trace.Dump();
        EXPECT_GE(client->WaitExit(20000), 0);
    }
    auto client = TrustedClient();
    client->Write(EchoRequest(2));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
}

TEST_F(ListenerTest, AnIdleAuthenticatedPeerGivesWayAfterTheIdleTime)
{
    UseFakeClock();
    StartListening();
    // Completes the handshake and then says nothing at all.
    auto idle = TrustedClient();
    ASSERT_TRUE(trace.WaitFor("Verifying Peer Certificate - Common Name")) << trace.Dump();
    // It holds only its own connection.
    auto second = TrustedClient();
    ASSERT_TRUE(second->Write(EchoRequest(9)));
    ASSERT_TRUE(WaitBytes(*second, 13)) << trace.Dump();
    EXPECT_EQ(ToBytes(second->Output()), EchoResponse(9));
    second.reset();
    fakeClock.Advance(env->limits.idleTimeoutMs - 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(trace.Contains("idle"));
    EXPECT_TRUE(AdvanceUntilTraced(1000, "Connection idle for 180000 ms - closing connection")) << trace.Dump();
    EXPECT_GE(idle->WaitExit(20000), 0); // the idle peer was let go
}

// A management server's connection made in this process (blocking TLS with the test peer's
// certificate), so a test can time the answer without a program's start in it.
class TlsPeer {
public:
    TlsPeer(int port, const TestPki& pki)
    {
        context_ = SSL_CTX_new(TLS_client_method());
        if (!context_ || SSL_CTX_use_certificate_file(context_, pki.peer.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, pki.peerKey.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{30, 0}; // every read and write bounded
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return;
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        const SigpipeHeld held; // the listener may close first
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~TlsPeer()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
        SSL_CTX_free(context_);
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool Connected() const { return connected_; }
    bool Write(const Bytes& bytes)
    {
        const SigpipeHeld held;
        return connected_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // Exactly n bytes, or what came before the peer closed, failed or the socket's time-out.
    Bytes Read(std::size_t n)
    {
        Bytes got(n);
        std::size_t have = 0;
        const SigpipeHeld held;
        while (connected_ && have < n) {
            const int rc = SSL_read(ssl_, got.data() + have, static_cast<int>(n - have));
            if (rc <= 0)
                break;
            have += static_cast<std::size_t>(rc);
        }
        got.resize(have);
        return got;
    }
    // True once the listener has closed the connection (a read ends without data).
    bool ClosedByListener()
    {
        uint8_t byte = 0;
        const SigpipeHeld held; // a read may answer a key update or close alert
        return connected_ && SSL_read(ssl_, &byte, 1) <= 0;
    }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

// A request announcing a payload far larger than what the peer then sends, a byte at a time.
Bytes LongRequestHeader()
{
    return Bytes{0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00}; // 4096 payload bytes announced
}

// Feeds a peer one byte every interval until stopped or until a write fails.
class Trickle {
public:
    Trickle(TlsPeer& peer, std::chrono::milliseconds interval)
        : thread_([this, &peer, interval] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_ && !wake_.wait_for(lock, interval, [&] { return stop_; })) {
                  lock.unlock();
                  const bool ok = peer.Write(Bytes{0x55});
                  lock.lock();
                  if (!ok)
                      break;
                  ++sent_;
              }
          })
    {
    }
    ~Trickle()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    int Sent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int sent_ = 0;
    std::thread thread_;
};

TEST_F(ListenerTest, AnIdlePeerAndATricklingOneHoldNobodyElse)
{
    StartListening();
    TlsPeer idle(port, *shared.pki);
    ASSERT_TRUE(idle.Connected());
    TlsPeer trickling(port, *shared.pki);
    ASSERT_TRUE(trickling.Connected());
    ASSERT_TRUE(trickling.Write(LongRequestHeader()));
    Trickle feed(trickling, std::chrono::milliseconds(100));
    ASSERT_TRUE(WaitUntil([&] { return feed.Sent() >= 3; }));

    for (uint8_t n = 1; n <= 5; ++n) {
        const auto start = std::chrono::steady_clock::now();
        TlsPeer client(port, *shared.pki);
        ASSERT_TRUE(client.Connected()) << int(n);
        ASSERT_TRUE(client.Write(EchoRequest(n)));
        EXPECT_EQ(client.Read(13), EchoResponse(n)) << int(n) << trace.Dump();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "echo client " << int(n);
    }
    EXPECT_FALSE(trace.Contains("timed out")) << trace.Dump();
}

// A peer that sends a byte now and then is still held to the time a whole request may take.
TEST_F(ListenerTest, ARequestMustArriveWholeWithinItsTimeHoweverItTrickles)
{
    StartListening([](LocpLinkLimits& limits) { limits.halfMessageTimeoutMs = 1500; });
    TlsPeer trickling(port, *shared.pki);
    ASSERT_TRUE(trickling.Connected());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(trickling.Write(LongRequestHeader()));
    auto feed = std::make_unique<Trickle>(trickling, std::chrono::milliseconds(100));
    EXPECT_TRUE(trace.WaitFor("timed out after 1500 ms - closing connection")) << trace.Dump();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_GE(feed->Sent(), 5) << "the peer kept sending while its request's time ran out";
    feed.reset(); // one thread at a time on the connection
    EXPECT_TRUE(trickling.ClosedByListener());
}

// More connections than the bound: the extra one is refused and the others are still served.
TEST_F(ListenerTest, ConnectionsBeyondTheBoundAreRefused)
{
    StartListening([](LocpLinkLimits& limits) { limits.maxServedConnections = 2; });
    TlsPeer first(port, *shared.pki), second(port, *shared.pki);
    ASSERT_TRUE(first.Connected() && second.Connected());
    ASSERT_TRUE(first.Write(EchoRequest(1)) && second.Write(EchoRequest(2)));
    EXPECT_EQ(first.Read(13), EchoResponse(1));
    EXPECT_EQ(second.Read(13), EchoResponse(2));
    TlsPeer third(port, *shared.pki);
    EXPECT_TRUE(trace.WaitFor("Connection refused : 2 connections are being served")) << trace.Dump();
    EXPECT_TRUE(!third.Connected() || third.ClosedByListener());
    EXPECT_TRUE(first.Write(EchoRequest(3)));
    EXPECT_EQ(first.Read(13), EchoResponse(3));
}

TEST_F(ListenerTest, APeerThatNeverShakesHandsIsDroppedOnTheLinkClock)
{
    UseFakeClock();
    StartListening();
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(trace.WaitFor("Peer IP address: 127.0.0.1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(trace.Contains("timed out"));
    EXPECT_TRUE(AdvanceUntilTraced(env->limits.handshakeTimeoutMs + 1, "Error in SSL handshake : timed out"))
        << trace.Dump();
    ::close(silent);
    auto client = TrustedClient();
    client->Write(EchoRequest(5));
    ASSERT_TRUE(WaitBytes(*client, 13)) << trace.Dump();
}

TEST_F(ListenerTest, APortOutsideTheRangeIsRefusedNotWrapped)
{
    MakeConnection();
    listener = std::make_shared<BLocpListener>(*connection, nullptr, &trace);
    ASSERT_TRUE(listener->Start(65536 + 80));
    EXPECT_EQ(connection->WaitListening(20000), 0);
    EXPECT_TRUE(trace.Contains("Error setting up accept BIO : port 65616 : no such port")) << trace.Dump();
    EXPECT_FALSE(connection->Connect("127.0.0.1", 70000, false));
    EXPECT_TRUE(trace.Contains("no such port"));
}

TEST_F(ListenerTest, WithoutAUsableOwnCertificateTheListenerEndsAtOnce)
{
    settings.SetUseSelfSignedCertLocal(false); // and no signed certificate configured
    MakeConnection();
    listener = std::make_shared<BLocpListener>(*connection, nullptr, &trace);
    ASSERT_TRUE(listener->Start(0));
    EXPECT_EQ(connection->WaitListening(20000), 0);
    EXPECT_TRUE(WaitUntil([&] { return !connection->IsListenerRunning(); }));
    EXPECT_TRUE(trace.Contains("Signed Certificate is not present in the LocalSettings.xml"));
    EXPECT_TRUE(trace.Contains("Failed to create CTX"));
    EXPECT_FALSE(connection->Connect("127.0.0.1", 1, false));
    EXPECT_TRUE(trace.Contains("Failed to Create Client SSL Context"));
}

} // namespace
