/*
 * Drives the message sender end to end over loopback, against servers that accept it, refuse it or
 * stay silent. A typical test builds the sender, starts a server on a free port, puts that port
 * into the settings and enqueues a buffer; a transmit thread then connects and sends. Status,
 * failure count, observer, prompt and trace are checked after WaitForTransmitThread, because that
 * thread's run is what changes them. The port has to be set before Enqueue: a run that finds port
 * 0 ends as kInvalidPort and leaves its messages in the queue.
 */
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpSender.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace {

using namespace locptest;
using Bytes = std::vector<uint8_t>;

// Messages with different destinations are sent in separate transmissions, so tests that expect
// one shared connection rely on the default address.
std::shared_ptr<BLocpMessageBufOutbound> Buffer(const Bytes& bytes, const std::wstring& destination = L"127.0.0.1")
{
    auto buffer = std::make_shared<BLocpMessageBufOutbound>();
    // The bytes go into the space Reserve hands out, and Commit follows with the same count once
    // they are written.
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

    // Call this before using sender, which stays null when the base fixture could not make a
    // connection.
    void MakeSender()
    {
        MakeConnection();
        if (connection)
            sender = std::make_unique<BLocpSender>(*connection, *env);
    }

    void TearDown() override
    {
        // The sender is built on *connection and *env, which belong to the base fixture. Left to
        // the destructor, it would outlive the base TearDown, so it goes first.
        sender.reset();
        LocpLinkFixture::TearDown();
    }

    // Stays 0 until a server has reported its port, which is what the ASSERT_GT checks in the
    // tests look for.
    int serverPort = 0;
    std::unique_ptr<BLocpSender> sender;
};

// Two messages with a finished run between them make two connections: linkUp goes from 1 to 2, so
// the observer is told of each successful run and not just of a change from down to up.
TEST_F(ServerTest, QueuedMessagesReachTheServer)
{
    MakeSender();
    auto server = Server(shared.pki->peer, shared.pki->peerKey);
    ASSERT_GT(serverPort, 0) << server->Errors();
    settings.SetServerPort(serverPort);

    EXPECT_EQ(sender->Enqueue(Buffer({'<', '1', '>'})), BLocpSender::kStarted);
    EXPECT_TRUE(server->WaitForOutput("<1>")) << trace.Dump() << server->Errors();
    // The server may print the text before the sender has finished its run, so the status is read
    // only once the thread has ended.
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

// Neither refusal may leak the message: the certificate has to be judged before any payload is
// written. Both runs count as failures and no success comes between them, so the count reaches 2
// while linkUp stays 0.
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
        // s_server prints what it receives, so the missing text shows that the payload was held
        // back and not merely reported as unsent.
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
        // The refusal is also stored in the settings, as the value 2.
        EXPECT_EQ(settings.GetActionOnCnMismatch(), 2);
    }
    EXPECT_EQ(sender->GetFailureCount(), 2);
    EXPECT_EQ(observer.linkUp, 0);
}

// With a limit of 3, failures 1 and 2 are silent, while 3 and 4 each report the server down. That
// is the max(0, i - 2) below: 0, 0, 1, 2. A single success then takes the count from 4 straight
// back to 0.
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
    // Each run must end while the port is still 0; one that read the later port would try to
    // connect and drop its batch.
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

// As both remaining messages have the same destination, their bytes arrive back to back and the
// trace has one send entry for the pair.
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

// Checks that waiting with a short limit ends a stuck handshake instead of leaving the thread to
// run on.
TEST_F(ServerTest, AServerThatNeverAnswersIsCutOffByAReset)
{
    MakeSender();
    // Accepts the connection and says nothing: the handshake would wait its whole time-out.
    int bound = 0;
    std::string error;
    // Nothing calls accept on this socket. The kernel completes the TCP connection from the
    // backlog, so the sender gets as far as its TLS handshake and then waits for a reply.
    const int silent = locp::ListenTcp(0, bound, error);
    ASSERT_GE(silent, 0);
    settings.SetServerPort(bound);
    sender->Enqueue(Buffer({'s'}));
    ASSERT_TRUE(WaitUntil([&] { return sender->IsTransmitThreadRunning(); }));
    // A running thread may not have connected yet; the pause gives it time to get into the
    // handshake, the state under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    // The server stays silent, so the thread can't finish normally within 100 ms. True therefore
    // means that the wait itself brought it to an end, and the 5 second bound shows that the
    // handshake time-out was not sat through.
    EXPECT_TRUE(sender->WaitForTransmitThread(100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection);
    ::close(silent);
}

// A management server written with Python's ssl module, TLS 1.3 only, demanding a client
// certificate and trusting the CA file given. It prints "refused" for each handshake it fails and
// "got <bytes>" for each connection it accepts.
const char* const kPythonServer = R"(
import socket, ssl, sys
cert, key, trusted = sys.argv[1:4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_3
ctx.load_cert_chain(cert, key)
ctx.verify_mode = ssl.CERT_REQUIRED
ctx.load_verify_locations(trusted)
listener = socket.create_server(("127.0.0.1", 0))
listener.settimeout(60)
print("port", listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    conn.settimeout(20)
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as e:
        print("refused", type(e).__name__, flush=True)
        conn.close()
        continue
    data = b""
    try:
        while chunk := tls.recv(4096):
            data += chunk
    except (ssl.SSLError, OSError):
        pass
    print("got", data.decode("latin-1"), flush=True)
    tls.close()
)";

// In TLS 1.3 the client finishes its side of the handshake before the server has judged the client
// certificate, so a refusal can arrive after the client has already been able to write. A
// completed handshake and write are thus no proof of delivery. The refusing server comes first:
// its three failures reach the limit of 3, and the accepting one must then bring the count back to
// 0.
TEST_F(ServerTest, UnderTls13ARefusedCertificateIsNeverCountedDelivered)
{
    settings.SetDownFailCount(3);
    MakeSender();
    TempDir dir;
    const auto script = dir.Path() / "server.py";
    // The temporary stream closes at the end of the statement, so the script is fully on disk
    // before Python opens it.
    std::ofstream(script) << kPythonServer;
    struct Case {
        const char* name;
        std::filesystem::path trusted; // what the server trusts
        bool delivered;
    };
    const Case cases[] = {{"trusts another CA", shared.pki->ca, false},
                          {"trusts the console", certificates->CertificatePath(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpensslProcess server("python3", {script.string(), shared.pki->peer.string(), shared.pki->peerKey.string(),
                                          c.trusted.string()});
        // Waiting for the line break after "port " makes sure that the whole number has arrived
        // and not just its first digits.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string out = server.Output();
            return out.find("port ") != std::string::npos && out.find('\n', out.find("port ")) != std::string::npos;
        })) << server.Output() << server.Errors();
        const std::string out = server.Output();
        const int port = std::atoi(out.c_str() + out.find("port ") + 5);
        ASSERT_GT(port, 0) << out;
        settings.SetServerPort(port);
        const int sentBefore = trace.Count("Sent Async Message in ");
        for (int i = 1; i <= (c.delivered ? 1 : 3); ++i) {
            // The digit follows the round, so round 1 sends <1>, the text the accepting server is
            // expected to print.
            sender->Enqueue(Buffer({'<', static_cast<uint8_t>('0' + i), '>'}));
            ASSERT_TRUE(sender->WaitForTransmitThread(20000));
            if (c.delivered) {
                EXPECT_EQ(sender->GetStatus(), BLocpSender::kSent) << trace.Dump();
                // The script prints "got" when the connection has ended, so this also depends on
                // the sender closing its side.
                EXPECT_TRUE(server.WaitForOutput("got <1>")) << server.Output() << server.Errors();
            } else {
                EXPECT_EQ(sender->GetStatus(), BLocpSender::kNoConnection) << trace.Dump();
                EXPECT_EQ(sender->GetFailureCount(), i);
                EXPECT_EQ(observer.serverDown, i >= 3 ? 1 : 0);
            }
        }
        if (c.delivered) {
            EXPECT_EQ(sender->GetFailureCount(), 0);
            EXPECT_EQ(observer.linkUp, 1);
            EXPECT_EQ(trace.Count("Sent Async Message in "), sentBefore + 1);
        } else {
            EXPECT_TRUE(server.WaitForOutput("refused")) << server.Output() << server.Errors();
            EXPECT_EQ(server.Output().find("got"), std::string::npos) << server.Output();
            EXPECT_EQ(observer.linkUp, 0);
            EXPECT_EQ(trace.Count("Sent Async Message in "), 0);
            EXPECT_EQ(trace.Count("Server did not accept the console's certificate"), 3) << trace.Dump();
        }
    }
}

// Follows one pinned fingerprint through six servers. The setting lets the first self-signed
// certificate in unasked and pins it; after that, a different one needs the operator's yes, which
// replaces the pin instead of adding a second. The order of the rows matters, since each starts
// from the pin and the question count left by the one before: 0, 0, 1, 1, 2, 3.
TEST_F(ServerTest, OnlyTheSelfSignedServerCertificateAcceptedIsTrustedLater)
{
    settings.SetUseSelfSignedCertRemote(true);
    MakeSender();
    struct Case {
        const char* name;
        std::filesystem::path cert, key;
        bool answer;    // the operator's answer, when asked
        int asked;      // questions so far
        bool delivered;
    };
    const Case cases[] = {
        {"the first one met is trusted by the setting", shared.pki->selfSigned, shared.pki->selfSignedKey, false, 0,
         true},
        {"the same one again", shared.pki->selfSigned, shared.pki->selfSignedKey, false, 0, true},
        {"another with the same name is asked about", shared.pki->otherSelfSigned, shared.pki->otherSelfSignedKey,
         false, 1, false},
        {"the first one still passes", shared.pki->selfSigned, shared.pki->selfSignedKey, false, 1, true},
        {"a yes trusts the other instead", shared.pki->otherSelfSigned, shared.pki->otherSelfSignedKey, true, 2,
         true},
        {"and the first is asked about now", shared.pki->selfSigned, shared.pki->selfSignedKey, false, 3, false},
    };
    std::string firstFingerprint;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.answer = c.answer;
        auto server = Server(c.cert, c.key);
        ASSERT_GT(serverPort, 0) << server->Errors();
        settings.SetServerPort(serverPort);
        sender->Enqueue(Buffer({'<', 'p', '>'}));
        ASSERT_TRUE(sender->WaitForTransmitThread(20000));
        EXPECT_EQ(sender->GetStatus(), c.delivered ? BLocpSender::kSent : BLocpSender::kNoConnection) << trace.Dump();
        EXPECT_EQ(prompt.selfSignedAsked, c.asked);
        if (c.delivered) {
            EXPECT_TRUE(server->WaitForOutput("<p>")) << server->Output();
        }
        // Taken after the first delivery, when the pin is set, and left alone in later rounds.
        if (firstFingerprint.empty())
            firstFingerprint = settings.GetAcceptedServerCert();
    }
    // A SHA-256 hash is 32 bytes, which makes 64 hex digits. The last row's no leaves the second
    // certificate pinned, so the stored value must differ from the first.
    EXPECT_EQ(firstFingerprint.size(), 64u);
    EXPECT_NE(settings.GetAcceptedServerCert(), firstFingerprint);
}

// kQueuedOnly is returned here although nothing is held, so that result alone doesn't prove that a
// message was kept. Port 0 matters: a run with it would have left the message in the queue, so the
// empty queue comes from Shutdown and not from a failed connection.
TEST_F(ServerTest, NothingIsQueuedAfterShutdown)
{
    MakeSender();
    settings.SetServerPort(0);
    sender->Shutdown();
    EXPECT_EQ(sender->Enqueue(Buffer({'z'})), BLocpSender::kQueuedOnly);
    EXPECT_EQ(sender->QueueSize(), 0u);
}

} // namespace
