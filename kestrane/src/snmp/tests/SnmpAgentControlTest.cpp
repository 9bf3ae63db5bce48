/*
 * Drives a real agent through SnmpAgentControl and judges it from two sides: by the running state,
 * port and trace lines, and by GetRequests sent to it over UDP. The fixture hands the same console
 * and settings objects to the control, so a test changes a setting or the session state first and
 * then calls the control to apply it. Refused starts are told apart by the trace text the fake
 * console collects.
 */
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using snmptest::FakeSnmpConsole;

namespace {

struct ControlFixture : ::testing::Test {
    // The control is built from the two members above it, so they must stay declared first; they
    // are then also destroyed after it.
    FakeSnmpConsole console;
    BSettingsContainerSNMP settings;
    SnmpAgentControl control{console, settings};

    // Starts the agent on some free port.
    void StartOnFreePort()
    {
        settings.SetAgentEnabled(true);
        // Nothing reserves a port between asking for it and binding it, so a start may fail; up to
        // five ports are tried.
        for (int attempt = 0; attempt < 5 && !control.IsSnmpAgentRunning(); ++attempt) {
            settings.SetAgentPort(snmptest::FreeUdpPort());
            control.UpdateSnmpAgent();
        }
        // ASSERT macros return from the enclosing function, so this helper has to return void.
        ASSERT_TRUE(control.IsSnmpAgentRunning());
    }

    // True when the agent answers a GetRequest sent to the address.
    // An answer ends the wait at once, so a busy machine only lengthens it; a check that no answer
    // comes waits the short time.
    bool Answers(uint32_t address, int waitMs = 20000)
    {
        SnmpUdpSession manager;
        // Port 0 leaves the choice to the system; the port returned is the one the request is sent
        // from.
        const uint16_t from = manager.OpenPort(0, true);
        manager.Start();
        SnmpPdu request;
        // On the wire, version 1 means SNMPv2c.
        request.SetVersion(1);
        request.SetCommunity(settings.GetCommunity());
        request.SetPduType(SnmpPdu::kGetRequest);
        request.AddVarBind(SnmpVarBind("1.3.6.1.4.1.32473.1.2.1", SnmpVarBind::kNull));
        manager.SendPdu(from, address, static_cast<uint16_t>(control.GetRunningPort()), request);
        SnmpPdu answer;
        uint16_t local = 0, port = 0;
        uint32_t source = 0;
        // Says only whether a PDU arrived in time; its contents are not compared. The address
        // passed in is in network byte order, as both kinds of caller supply it.
        return manager.ReceivePdu(answer, local, source, port, waitMs);
    }
};

} // namespace

TEST_F(ControlFixture, FollowsTheSettingsAndTheSessionState)
{
    StartOnFreePort();
    const int port = control.GetRunningPort();
    EXPECT_TRUE(Answers(htonl(INADDR_LOOPBACK)));

    // Same settings: the running agent stays.
    control.UpdateSnmpAgent();
    EXPECT_EQ(console.TraceCount("BSnmpAgent Creation.\n"), 1);

    // A new port restarts it there.
    for (int attempt = 0; attempt < 5 && control.GetRunningPort() == port; ++attempt) {
        settings.SetAgentPort(snmptest::FreeUdpPort());
        control.UpdateSnmpAgent();
    }
    EXPECT_NE(control.GetRunningPort(), port);
    // A different port is not enough: it has to be the one last stored in the settings.
    EXPECT_EQ(control.GetRunningPort(), settings.GetAgentPort());
    EXPECT_TRUE(Answers(htonl(INADDR_LOOPBACK)));

    settings.SetAgentEnabled(false);
    control.UpdateSnmpAgent();
    EXPECT_FALSE(control.IsSnmpAgentRunning());

    // Running true starts it only while live.
    settings.SetAgentEnabled(true);
    // The setting already allows the agent here, so the refusal can come only from the session
    // state.
    console.state = SnmpConsole::Playback;
    control.SetSnmpAgentRunning(true);
    EXPECT_FALSE(control.IsSnmpAgentRunning());
    console.state = SnmpConsole::Live;
    control.SetSnmpAgentRunning(true);
    EXPECT_TRUE(control.IsSnmpAgentRunning());
    // Stopping must not hang on the agent's waits. The steady clock keeps a wall clock change from
    // upsetting the limit.
    const auto before = std::chrono::steady_clock::now();
    control.SetSnmpAgentRunning(false);
    EXPECT_FALSE(control.IsSnmpAgentRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(ControlFixture, APortInUseStartsNothing)
{
    // The socket is bound to port 0, so the system picks one, and getsockname then reads it back
    // into a. It stays open across the first start to keep that port taken.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    settings.SetAgentEnabled(true);
    settings.SetAgentPort(ntohs(a.sin_port));
    EXPECT_FALSE(control.StartSnmpAgent());
    EXPECT_FALSE(control.IsSnmpAgentRunning());
    EXPECT_TRUE(console.Traced("Request port " + std::to_string(ntohs(a.sin_port)) + " is in use.\n"));
    close(fd);

    // Each refusal says what is wrong.
    settings.SetAgentPort(70000);
    EXPECT_FALSE(control.StartSnmpAgent());
    EXPECT_TRUE(console.Traced("Request port 70000 is not a UDP port (1 to 65535).\n"));
    // A usable port again, so that the address is the one thing wrong.
    settings.SetAgentPort(snmptest::FreeUdpPort());
    settings.SetAgentAddress(L"192.0.2.1"); // a documentation address, never this host's
    EXPECT_FALSE(control.StartSnmpAgent());
    EXPECT_TRUE(console.Traced("Agent address 192.0.2.1 is not an address of this host.\n"));
    EXPECT_EQ(console.TraceCount("Request port " + std::to_string(ntohs(a.sin_port)) + " is in use.\n"), 1);
    settings.SetAgentPort(161);
    settings.SetAgentAddress(L"not-an-address");
    EXPECT_FALSE(control.StartSnmpAgent());
}

TEST_F(ControlFixture, ListensOnEveryAddressUnlessOneIsSet)
{
    const auto host = SnmpAddress::GetLocalIPv4Address();
    // With loopback alone, both addresses checked below would be local to the same interface and
    // the last check could prove nothing.
    if (host[0] == 127)
        GTEST_SKIP() << "the host has no address but loopback";
    StartOnFreePort();
    EXPECT_TRUE(Answers(htonl(INADDR_LOOPBACK)));
    EXPECT_TRUE(Answers(SnmpAddress::ToNetworkWord(host)));

    // The operator may keep the agent to one interface.
    control.StopSnmpAgent();
    settings.SetAgentAddress(L"127.0.0.1");
    control.UpdateSnmpAgent();
    ASSERT_TRUE(control.IsSnmpAgentRunning());
    // The answer on loopback shows the agent is alive, so the silence on the other address comes
    // from the address setting.
    EXPECT_TRUE(Answers(htonl(INADDR_LOOPBACK)));
    EXPECT_FALSE(Answers(SnmpAddress::ToNetworkWord(host), 1500));
}
