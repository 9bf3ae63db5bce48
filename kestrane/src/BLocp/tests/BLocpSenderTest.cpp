#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpSender.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace locptest;
using Bytes = std::vector<uint8_t>;

std::shared_ptr<BLocpMessageBufOutbound> Buffer(const Bytes& bytes, const std::wstring& destination = L"127.0.0.1")
{
    auto buffer = std::make_shared<BLocpMessageBufOutbound>();
    std::copy(bytes.begin(), bytes.end(), buffer->bytes.Reserve(bytes.size()));
    buffer->bytes.Commit(bytes.size());
    buffer->destination = destination;
    return buffer;
}

// A management server played by openssl s_server: it demands the console's certificate and
// prints what it receives.
class ServerTest : public LocpLinkFixture {
protected:
    std::unique_ptr<OpensslProcess> Server(const std::filesystem::path& cert, const std::filesystem::path& key)
    {
        auto server = std::make_unique<OpensslProcess>(std::vector<std::string>{
            "s_server", "-accept", "127.0.0.1:0", "-cert", cert.string(), "-key", key.string(), "-Verify", "1",
            "-verify_return_error", "-CAfile", certificates->CertificatePath().string()});
        if (!server->WaitForOutput("ACCEPT 127.0.0.1:"))
            return server;
        const std::string out = server->Output();
        const std::string mark = "ACCEPT 127.0.0.1:";
        serverPort = std::atoi(out.c_str() + out.find(mark) + mark.size());
        return server;
    }

    void MakeSender()
    {
        MakeConnection();
        if (connection)
            sender = std::make_unique<BLocpSender>(*connection, *env);
    }

    void TearDown() override
    {
        sender.reset();
        LocpLinkFixture::TearDown();
    }

    int serverPort = 0;
    std::unique_ptr<BLocpSender> sender;
};

TEST_F(ServerTest, QueuedMessagesReachTheServer)
{
    MakeSender();
    auto server = Server(shared.pki->peer, shared.pki->peerKey);
    ASSERT_GT(serverPort, 0) << server->Errors();
    settings.SetServerPort(serverPort);

    EXPECT_EQ(sender->Enqueue(Buffer({'<', '1', '>'})), BLocpSender::kStarted);
    EXPECT_TRUE(server->WaitForOutput("<1>")) << trace.Dump() << server->Errors();
    ASSERT_TRUE(sender->WaitForTransmitThread(20000));
    EXPECT_EQ(sender->GetStatus(), BLocpSender::kSent);
    EXPECT_EQ(sender->GetFailureCount(), 0);
    EXPECT_EQ(observer.linkUp, 1);
    EXPECT_TRUE(trace.Contains("Sent Async Message in "));

    EXPECT_EQ(sender->Enqueue(Buffer({'<', '2', '>'})), BLocpSender::kStarted);
    EXPECT_TRUE(server->WaitForOutput("<2>")) << trace.Dump();
    ASSERT_TRUE(sender->WaitForTransmitThread(20000));
    EXPECT_EQ(observer.linkUp, 2);
}

TEST_F(ServerTest, AnUntrustedOrMisnamedServerIsNotSentTo)
{
    MakeSender();
    {
        auto server = Server(shared.pki->selfSigned, shared.pki->selfSignedKey);
        ASSERT_GT(serverPort, 0);
        settings.SetServerPort(serverPort);
        sender->Enqueue(Buffer({'<', 's', '>'}));
        ASSERT_TRUE(sender->WaitForTransmitThread(20000));
        EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection);
        EXPECT_EQ(prompt.selfSignedAsked, 1);
        EXPECT_EQ(server->Output().find("<s>"), std::string::npos);
    }
    {
        auto server = Server(shared.pki->otherName, shared.pki->otherNameKey);
        ASSERT_GT(serverPort, 0);
        settings.SetServerPort(serverPort);
        sender->Enqueue(Buffer({'o', 't', 'h', 'e', 'r'}));
        ASSERT_TRUE(sender->WaitForTransmitThread(20000));
        EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection);
        EXPECT_EQ(prompt.mismatchAsked, 1);
        EXPECT_EQ(settings.GetActionOnCnMismatch(), 2);
    }
    EXPECT_EQ(sender->GetFailureCount(), 2);
    EXPECT_EQ(observer.linkUp, 0);
}

TEST_F(ServerTest, TheFailureLimitDeclaresTheServerDownAndOneSuccessUp)
{
    settings.SetDownFailCount(3);
    MakeSender();
    settings.SetServerPort(ClosedPort());
    for (int i = 1; i <= 4; ++i) {
        sender->Enqueue(Buffer({'x'}));
        ASSERT_TRUE(sender->WaitForTransmitThread(20000));
        EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection);
        EXPECT_EQ(sender->GetFailureCount(), i);
        EXPECT_EQ(observer.serverDown, std::max(0, i - 2));
        EXPECT_EQ(sender->QueueSize(), 0u); // a failed connection drops its batch
    }
    EXPECT_EQ(trace.Count("Sending KPZ Down Message"), 2);

    auto server = Server(shared.pki->peer, shared.pki->peerKey);
    ASSERT_GT(serverPort, 0);
    settings.SetServerPort(serverPort);
    sender->Enqueue(Buffer({'u', 'p'}));
    ASSERT_TRUE(sender->WaitForTransmitThread(20000));
    EXPECT_EQ(sender->GetFailureCount(), 0);
    EXPECT_EQ(observer.linkUp, 1);
}

TEST_F(ServerTest, TheQueueKeepsTheTwoNewestAndSendsThemPerDestination)
{
    MakeSender();
    settings.SetServerPort(0);
    sender->Enqueue(Buffer({'1'}));
    sender->WaitForTransmitThread(20000);
    sender->Enqueue(Buffer({'2'}, L"localhost"));
    sender->WaitForTransmitThread(20000);
    EXPECT_EQ(sender->GetStatus(), BLocpSender::kInvalidPort);
    EXPECT_EQ(sender->GetFailureCount(), 0); // an invalid port is no failure
    EXPECT_EQ(sender->QueueSize(), 2u);
    EXPECT_TRUE(trace.Contains("Invalid Server PORT (from LocalSettings.xml) 0"));

    // A third drops the oldest; two destinations make two transmissions.
    settings.SetServerPort(ClosedPort());
    sender->Enqueue(Buffer({'3'}));
    ASSERT_TRUE(sender->WaitForTransmitThread(20000));
    EXPECT_TRUE(trace.Contains("Transmit Queue size is greater than the Capacity - dropping old message"));
    EXPECT_EQ(sender->GetFailureCount(), 2);
    EXPECT_EQ(sender->QueueSize(), 0u);
    EXPECT_EQ(trace.Count("Error connecting to server"), 2);
}

TEST_F(ServerTest, TwoQueuedMessagesForOneServerGoOverOneConnection)
{
    MakeSender();
    auto server = Server(shared.pki->peer, shared.pki->peerKey);
    ASSERT_GT(serverPort, 0);
    settings.SetServerPort(0);
    sender->Enqueue(Buffer({'<', 'A', '>'}));
    sender->WaitForTransmitThread(20000);
    sender->Enqueue(Buffer({'<', 'B', '>'}));
    sender->WaitForTransmitThread(20000);
    settings.SetServerPort(serverPort);
    sender->Enqueue(Buffer({'<', 'C', '>'})); // drops <A>; <B> and <C> go together
    EXPECT_TRUE(server->WaitForOutput("<B><C>")) << trace.Dump() << server->Output();
    ASSERT_TRUE(sender->WaitForTransmitThread(20000));
    EXPECT_EQ(trace.Count("Sent Async Message in "), 1);
    EXPECT_EQ(server->Output().find("<A>"), std::string::npos);
}

TEST_F(ServerTest, AServerThatNeverAnswersIsCutOffByAReset)
{
    MakeSender();
    // Accepts the connection and says nothing: the handshake would wait its whole time-out.
    int bound = 0;
    std::string error;
    const int silent = locp::ListenTcp(0, bound, error);
    ASSERT_GE(silent, 0);
    settings.SetServerPort(bound);
    sender->Enqueue(Buffer({'s'}));
    ASSERT_TRUE(WaitUntil([&] { return sender->IsTransmitThreadRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sender->WaitForTransmitThread(100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection);
    ::close(silent);
}

TEST_F(ServerTest, NothingIsQueuedAfterShutdown)
{
    MakeSender();
    settings.SetServerPort(0);
    sender->Shutdown();
    EXPECT_EQ(sender->Enqueue(Buffer({'z'})), BLocpSender::kQueuedOnly);
    EXPECT_EQ(sender->QueueSize(), 0u);
}

} // namespace
