// kestrane-snmpd from outside: settings file and script in, net-snmp's tools against it.
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "kestrane/src/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using snmptest::BackgroundTool;
using snmptest::RunTool;

namespace {

// The leading dot matches the fully numeric names that net-snmp prints under -On, so expected
// lines can be built by appending to this prefix.
const std::string E = ".1.3.6.1.4.1.32473";

// The up and down lines share the id 0x500000007, which ties the clear trap to the alarm. Other
// values return in the checks below: init as the Gauge32 answer, the center of channel 6 as 2437,
// and channels=6,11 as "6-11".
const char* const kScript = R"(# three channels, one network, an oven that comes and goes
init 1700000000
channel 1 name=1
channel 6 name=6
channel 11 name=11 follows=6
summary 1 center=2412000000 interference=-80
summary 6 center=2437000000 interference=-55 inNetwork=2 inNetworkPower=-40 duty=30
summary 11 center=2462000000 interference=-90
bss 0x0011223344550001 power=-42 bssid=00:11:22:33:44:55
at 0
up 0x500000007 class=5 category=3 power=-52.4 channels=6,11 duty=35 type="Microwave Oven" pps=50
at 2
down 0x500000007
)";

void WriteSettings(const std::filesystem::path& path, int agentPort, int trapPort)
{
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a program is started on it.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LocalSettings>\n"
                        << "  <SNMPAgentEnabled>true</SNMPAgentEnabled>\n"
                        << "  <SNMPAgentPort>" << agentPort << "</SNMPAgentPort>\n"
                        << "  <SendSNMPTraps>true</SendSNMPTraps>\n"
                        << "  <SNMPTrapTargetIPAddr>127.0.0.1</SNMPTrapTargetIPAddr>\n"
                        << "  <SNMPTrapPort>" << trapPort << "</SNMPTrapPort>\n"
                        << "</LocalSettings>\n";
}

} // namespace

// Exit code 2 stands for a call without arguments, 1 for a settings file or script that was named
// but cannot be used.
TEST(SnmpdProgram, RefusesWhatItCannotUse)
{
    TempFolder folder("snmpd");
    const auto usage = RunTool(KESTRANE_SNMPD, {});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: kestrane-snmpd"), std::string::npos);

    const auto missing = RunTool(KESTRANE_SNMPD, {"--settings", (folder / "none.xml").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("could not be read"), std::string::npos) << missing.output;

    // A settings file cut short is refused, as the console sets such a file aside.
    WriteSettings(folder / "whole.xml", snmptest::FreeUdpPort(), snmptest::FreeUdpPort());
    std::string whole;
    {
        std::ifstream in(folder / "whole.xml");
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // find gives the position of the opening bracket and 8 more characters are kept, so the file
    // ends in "<SendSNM", inside a tag name.
    std::ofstream(folder / "cut.xml") << whole.substr(0, whole.find("<SendSNMPTraps>") + 8);
    const auto cut = RunTool(KESTRANE_SNMPD, {"--settings", (folder / "cut.xml").string(), "--seconds", "1"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("cut short"), std::string::npos) << cut.output;

    WriteSettings(folder / "s.xml", snmptest::FreeUdpPort(), snmptest::FreeUdpPort());
    std::ofstream(folder / "bad.txt") << "init 1\nchannel 1 name=1\nup 0x5 power=loud\n";
    const auto bad = RunTool(KESTRANE_SNMPD, {"--settings", (folder / "s.xml").string(), "--script",
                                              (folder / "bad.txt").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("line 3: bad value for power"), std::string::npos) << bad.output;
}

TEST(SnmpdProgram, ServesTheMibAndSendsTheTrapsOfItsScript)
{
    if (!snmptest::HaveTool("snmptrapd") || !snmptest::HaveTool("snmpget"))
        GTEST_SKIP() << "net-snmp tools are not installed";
    TempFolder folder("snmpd");
    std::ofstream(folder / "script.txt") << kScript;

    int trapPort = 0;
    // The trap receiver starts first: its port has to be known before the settings are written,
    // and it must be listening before the script raises its first trap.
    const std::unique_ptr<BackgroundTool> trapd = snmptest::StartTrapd(folder.path(), trapPort);
    ASSERT_NE(trapd, nullptr) << "snmptrapd started";
    std::unique_ptr<BackgroundTool> snmpd;
    int agentPort = 0;
    // A port found free can be taken by another process before the agent binds it. Each of up to
    // five tries therefore asks for a port again and rewrites the settings before starting the
    // program.
    for (int attempt = 0; attempt < 5; ++attempt) {
        agentPort = snmptest::FreeUdpPort();
        WriteSettings(folder / "settings.xml", agentPort, trapPort);
        snmpd = std::make_unique<BackgroundTool>(
            KESTRANE_SNMPD, std::vector<std::string>{"--settings", (folder / "settings.xml").string(), "--script",
                                                     (folder / "script.txt").string(), "--seconds", "60"});
        if (snmpd->WaitFor("agent on 127.0.0.1:" + std::to_string(agentPort), std::chrono::seconds(10)))
            break;
    }
    // The loop also ends after five failed tries, so this check stops the test before any tool
    // queries an agent that is not there.
    ASSERT_NE(snmpd->Output().find("agent on"), std::string::npos) << snmpd->Output();

    const std::string target = "udp:127.0.0.1:" + std::to_string(agentPort);
    // The request names instance .0, while the expected answer carries the name without it. The
    // whole output is compared, so an extra line fails too.
    const auto init = RunTool("snmpget", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "1", target, E + ".1.2.1.0"});
    EXPECT_EQ(init.output, E + ".1.2.1 = Gauge32: 1700000000\n");
    const auto walk = RunTool("snmpwalk", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "1", target,
                                           E + ".1.3.1.1.2"});
    // 2437 is the center of channel 6, 2437000000, divided by a million.
    EXPECT_NE(walk.output.find(E + ".1.3.1.1.2.1 = INTEGER: 2437"), std::string::npos) << walk.output;

    // This is the standard snmpTrapOID.0 entry that a v2c notification carries; only its value,
    // ending in .0.1 or .0.2, tells alarm from clear.
    const std::string alarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
    const std::string clear = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.2";
    ASSERT_TRUE(trapd->WaitFor(alarm, std::chrono::seconds(15))) << trapd->Output() << snmpd->Output();
    EXPECT_NE(trapd->Output().find(E + ".1.1.1.23 = STRING: \"6-11\""), std::string::npos) << trapd->Output();
    EXPECT_TRUE(trapd->WaitFor(clear, std::chrono::seconds(15))) << trapd->Output();
}
