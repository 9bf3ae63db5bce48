// kestrane-snmpd from outside over the local analysis library: the daemon the library starts plays
// the default scene on this test's ports; net-snmp's snmpwalk lists the scene's interferers in the
// interferer table and snmptrapd receives the alarm trap of one that comes up.
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "kestrane/src/testing/TempFolder.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using snmptest::BackgroundTool;
using snmptest::RunTool;

namespace {

const std::string E = ".1.3.6.1.4.1.32473";

TEST(SnmpdProgramLive, WalksTheDefaultScenesInterferersAndTrapsOneComingUp)
{
    if (!snmptest::HaveTool("snmptrapd") || !snmptest::HaveTool("snmpwalk"))
        GTEST_SKIP() << "net-snmp tools are not installed";
    TempFolder folder("snmpd-live");
    LocalDaemon daemon(folder.path());
    ASSERT_NE(daemon.port(), 0);

    int trapPort = 0;
    const std::unique_ptr<BackgroundTool> trapd = snmptest::StartTrapd(folder.path(), trapPort);
    ASSERT_NE(trapd, nullptr) << "snmptrapd started";
    std::unique_ptr<BackgroundTool> snmpd;
    int agentPort = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        agentPort = snmptest::FreeUdpPort();
        // Every active interferer is worth an alarm here.
        std::ofstream(folder / "settings.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LocalSettings>\n"
            << "  <SNMPAgentEnabled>true</SNMPAgentEnabled>\n"
            << "  <SNMPAgentPort>" << agentPort << "</SNMPAgentPort>\n"
            << "  <SendSNMPTraps>true</SendSNMPTraps>\n"
            << "  <SNMPTrapTargetIPAddr>127.0.0.1</SNMPTrapTargetIPAddr>\n"
            << "  <SNMPTrapPort>" << trapPort << "</SNMPTrapPort>\n"
            << "  <SNMP_Channel_Util_Filter_Switch>false</SNMP_Channel_Util_Filter_Switch>\n"
            << "  <SNMP_Power_Filter_Switch>false</SNMP_Power_Filter_Switch>\n"
            << "</LocalSettings>\n";
        snmpd = std::make_unique<BackgroundTool>(
            KESTRANE_SNMPD,
            std::vector<std::string>{"--settings", (folder / "settings.xml").string(), "--sensor-ports",
                                     std::to_string(daemon.port()) + "," + std::to_string(daemon.alias()),
                                     "--seconds", "240"});
        if (snmpd->WaitFor("agent on 127.0.0.1:" + std::to_string(agentPort), std::chrono::seconds(60)))
            break;
    }
    ASSERT_NE(snmpd->Output().find("agent on"), std::string::npos) << snmpd->Output();

    // The scene's oven, video sender, hoppers and ZigBee sender: at least four interferers listed.
    const std::string target = "udp:127.0.0.1:" + std::to_string(agentPort);
    std::set<std::string> rows;
    std::string walked;
    const bool listed = waitUntil(
        [&] {
            const auto walk = RunTool("snmpwalk", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "1", target,
                                                   E + ".1.4.1.1.1"});
            walked = walk.output;
            rows.clear();
            std::istringstream lines(walk.output);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(E + ".1.4.1.1.1.", 0) == 0 && line.find("Gauge32: ") != std::string::npos)
                    rows.insert(line.substr(line.find("Gauge32: ")));
            return rows.size() >= 4;
        },
        std::chrono::seconds(120), std::chrono::seconds(1));
    EXPECT_TRUE(listed) << walked << snmpd->Output();

    const std::string alarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
    EXPECT_TRUE(trapd->WaitFor(alarm, std::chrono::seconds(60))) << trapd->Output() << snmpd->Output();

    // The program stops its library, which ends the daemon it started.
    snmpd->Signal(SIGTERM);
    EXPECT_TRUE(snmpd->WaitFor("kestrane-snmpd: stopped", std::chrono::seconds(30))) << snmpd->Output();
}

} // namespace
