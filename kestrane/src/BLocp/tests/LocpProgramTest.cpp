// kestrane-snmpd's LOCP link from outside: openssl s_server as the management server receives
// its notifications, s_client asks it for an echo.
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace locptest;

// Nothing in the script takes the interferer down, so the report that it is gone has to come from
// the program's own shutdown.
const char* const kScript = R"(# one channel and an interferer that stays up
init 1700000000
channel 1 name=1
summary 1 center=2412000000 interference=-60
at 0
up 0x500000007 class=5 category=3 power=-52.4 channels=1 duty=35 center=2412000
)";

// Receive port 0 lets the system choose a free port, which the program prints and the test reads
// back.
void WriteSettings(const std::filesystem::path& path, int serverPort)
{
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LocalSettings>\n"
                        << "  <SNMPAgentEnabled>false</SNMPAgentEnabled>\n"
                        << "  <SNMPTrapTargetIPAddr>127.0.0.1</SNMPTrapTargetIPAddr>\n"
                        << "  <LOCPSettings>\n"
                        << "    <LOCPEnabled>true</LOCPEnabled>\n"
                        << "    <LOCPServerPort>" << serverPort << "</LOCPServerPort>\n"
                        << "    <LOCPReceivePort>0</LOCPReceivePort>\n"
                        << "    <LOCPNotifyInterval>1</LOCPNotifyInterval>\n"
                        << "  </LOCPSettings>\n"
                        << "</LocalSettings>\n";
}

// Runs three processes whose order matters: s_server first because its port goes into the
// settings, then the program, then s_client with the port the program printed.
TEST(LocpProgram, NotifiesTheServerAndAnswersItsRequests)
{
    SharedPki& shared = SharedPki::Get();
    ASSERT_TRUE(shared.ok);
    TempDir dir;
    // -Verify 1 with -verify_return_error demands a client certificate and ends the handshake if
    // it does not verify. The CA file is the console's own certificate, so the program has to
    // present that one to deliver its notifications.
    OpensslProcess server({"s_server", "-accept", "127.0.0.1:0", "-cert", shared.pki->peer.string(), "-key",
                           shared.pki->peerKey.string(), "-Verify", "1", "-verify_return_error", "-CAfile",
                           (shared.consoleFolder / "bv_cert.pem").string()});
    ASSERT_TRUE(server.WaitForOutput("ACCEPT 127.0.0.1:")) << server.Errors();
    const std::string accepted = server.Output();
    // 10 is the length of the searched address with its colon, and atoi stops at the first
    // character that is not a digit.
    const int serverPort = std::atoi(accepted.c_str() + accepted.find("127.0.0.1:") + 10);
    WriteSettings(dir.Path() / "settings.xml", serverPort);
    std::ofstream(dir.Path() / "script.txt") << kScript;
    std::ofstream(dir.Path() / "answers.txt") << "no\n";

    OpensslProcess program(KESTRANE_SNMPD,
                           {"--settings", (dir.Path() / "settings.xml").string(), "--script",
                            (dir.Path() / "script.txt").string(), "--seconds", "120", "--locp-certs",
                            shared.consoleFolder.string(), "--locp-answers", (dir.Path() / "answers.txt").string()});
    ASSERT_TRUE(program.WaitForOutput("LOCP listening on ")) << program.Output() << program.Errors();
    const std::string started = program.Output();
    const int port = std::atoi(started.c_str() + started.find("LOCP listening on ") + 18);
    EXPECT_NE(started.find(", notifying 127.0.0.1:" + std::to_string(serverPort)), std::string::npos) << started;

    // -quiet keeps session details out of the output, so the reply bytes can be counted and
    // compared directly. -nocommands stops s_client from taking input bytes as command letters.
    OpensslProcess client({"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet", "-nocommands",
                           "-cert", shared.pki->peer.string(), "-key", shared.pki->peerKey.string()});
    client.Write(EchoRequest(9));
    ASSERT_TRUE(WaitUntil([&] { return client.Output().size() >= 13; })) << program.Errors();
    const std::string echo = client.Output();
    EXPECT_EQ(std::vector<uint8_t>(echo.begin(), echo.end()), EchoResponse(9));

    // The interferer is new at the first notification, then updated.
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(server.Output(), 25).size() >= 1; }, 30000))
        << program.Errors();
    // Index 0 matters because further notifications may have arrived by now with another state.
    EXPECT_EQ(StateBytes(FindMessages(server.Output(), 25)[0]), std::vector<uint8_t>{0x20});

    // Ending the program reports it gone.
    const std::size_t before = FindMessages(server.Output(), 25).size();
    // The message count was taken just before this, so that a larger one later shows the server
    // received something more.
    program.Terminate();
    EXPECT_EQ(program.WaitExit(20000), 0);
    EXPECT_TRUE(program.WaitForOutput("kestrane-snmpd: stopped"));
    // The program has already exited, but the server's output may lag behind, so the test waits
    // for it. State 0x00 in the last message is the report that the interferer is gone.
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(server.Output(), 25).size() > before; })) << program.Errors();
    EXPECT_EQ(StateBytes(FindMessages(server.Output(), 25).back()), std::vector<uint8_t>{0x00});
}

} // namespace
