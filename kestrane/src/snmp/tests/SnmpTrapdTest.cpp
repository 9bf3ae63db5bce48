// Traps as net-snmp's snmptrapd logs them.
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using snmptest::BackgroundTool;
using snmptest::FakeSnmpConsole;
using snmptest::MakeInterferer;

namespace {

const std::string E = ".1.3.6.1.4.1.32473";
// A binding as snmptrapd prints it with "-On": numeric OID, equals sign, type and value. The trap
// OID tells alarm and clear lines apart.
const std::string kAlarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
const std::string kClear = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.2";

// snmptrapd in the foreground on one loopback address, logging traps of our community.
struct Trapd {
    std::string conf;
    std::unique_ptr<BackgroundTool> tool;

    Trapd(const std::string& address, int port)
    {
        // Process id, port and address together keep the file apart from those of other test
        // programs and of a second Trapd on the same port.
        conf = testing::TempDir() + "trapd-" + std::to_string(getpid()) + "-" + std::to_string(port) + "-" +
               address + ".conf";
        std::ofstream(conf) << "authCommunity log dadure\n";
        tool = std::make_unique<BackgroundTool>(
            "snmptrapd", std::vector<std::string>{"-f", "-Lo", "-C", "-c", conf, "-On", "-n",
                                                  "udp:" + address + ":" + std::to_string(port)});
    }
    // The body runs before the members are destroyed, so the file goes first and the program is
    // killed after it; snmptrapd has read its configuration by the time Ready succeeds.
    ~Trapd() { std::remove(conf.c_str()); }
    // Can be called again cheaply once it has succeeded, since the banner stays in the kept
    // output.
    bool Ready() { return tool->Started() && tool->WaitFor("NET-SNMP version", std::chrono::seconds(10)); }

    // The OIDs of the logged trap whose line holds the text, in their order.
    std::vector<std::string> BindingOids(const std::string& holding)
    {
        // A logged trap is one line with its bindings separated by tabs, and the part before " = "
        // is the OID. Only the first matching line is used, and no match gives an empty list.
        std::istringstream in(tool->Output());
        for (std::string line; std::getline(in, line);) {
            if (line.find(holding) == std::string::npos)
                continue;
            std::vector<std::string> oids;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                oids.push_back(field.substr(0, field.find(" = ")));
            return oids;
        }
        return {};
    }
};

} // namespace

// Follows one interferer through alarm, clear and a second alarm, then moves the trap target. The
// receiver's log is the evidence throughout, so what is checked is what net-snmp understood, not
// what the manager meant to send.
TEST(SnmpTrapd, AlarmThenClearWithTheBindingsInOrderAndAgainAtANewTarget)
{
    if (!snmptest::HaveTool("snmptrapd"))
        GTEST_SKIP() << "snmptrapd is not installed";
    FakeSnmpConsole console;
    console.AddChannel(6, L"6");
    SnmpChannelSummary s;
    s.runtimeChannelId = 6;
    s.maxInterfererPower = -60.0f;
    console.source->SetChannelSummaries({s});
    // The id is wider than 32 bits on purpose of the check below: its low 32 bits are 0x42, which
    // is the 66 expected in the log.
    SnmpInterferer oven = MakeInterferer(0x1200000042ull, {6}, 45.0f);
    oven.modulation = 0;
    oven.pulsesPerSecond = 50;
    oven.centerFrequencyKhz = 2450000;
    oven.bandwidthKhz = 20000;
    console.source->SetInterferers({oven});
    SnmpBss ap;
    ap.uniqueId = 7;
    ap.avgPower = -41.0f;
    ap.status = 1;
    ap.bssid = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    console.source->SetBssList({ap});

    std::unique_ptr<Trapd> first;
    int port = 0;
    // Ready is asked in the loop condition, so a receiver that did not come up is replaced by one
    // on a new port. The fifth try gets its check from the assertion after the loop.
    for (int attempt = 0; attempt < 5 && !(first && first->Ready()); ++attempt) {
        port = snmptest::FreeUdpPort();
        first = std::make_unique<Trapd>("127.0.0.1", port);
    }
    ASSERT_TRUE(first->Ready()) << first->tool->Output();

    BSettingsContainerSNMP settings;
    settings.SetSendTraps(true);
    settings.SetTrapTarget(L"127.0.0.1");
    settings.SetTrapPort(port);
    // The trapd port is still locked by this program, so the manager's own port is sure to differ
    // from it.
    BSnmpManager manager(console, settings, static_cast<uint16_t>(snmptest::FreeUdpPort()));
    manager.OnInterferer(&oven);
    ASSERT_TRUE(first->tool->WaitFor(kAlarm, std::chrono::seconds(10))) << first->tool->Output();
    // Order matters here: the uptime and trap OID come first, and the 16 objects after them are
    // not in ascending order.
    const std::vector<std::string> expected = {
        ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.6.3.1.1.4.1.0", E + ".1.1.1.1", E + ".1.1.1.2", E + ".1.1.1.3",
        E + ".1.1.1.4",       E + ".1.1.1.15",          E + ".1.1.1.21", E + ".1.1.1.27", E + ".1.1.1.25",
        E + ".1.1.1.20",      E + ".1.1.1.19",          E + ".1.1.1.23", E + ".1.1.1.22", E + ".1.1.1.17",
        E + ".1.1.1.18",      E + ".1.1.1.5",           E + ".1.1.1.6"};
    EXPECT_EQ(first->BindingOids(kAlarm), expected);
    const std::string log = first->tool->Output();
    EXPECT_NE(log.find(E + ".1.1.1.4 = INTEGER: 66"), std::string::npos) << log;
    EXPECT_NE(log.find(E + ".1.1.1.15 = STRING: \"Microwave Ovens\""), std::string::npos) << log;
    EXPECT_NE(log.find(E + ".1.1.1.5 = Hex-STRING: 00 1B 2C 3D 4E 5F"), std::string::npos) << log;
    // Timeticks are hundredths of a second, so 10000 is 100 seconds.
    EXPECT_NE(log.find(".1.3.6.1.2.1.1.3.0 = Timeticks: (10000)"), std::string::npos) << log;

    SnmpInterferer gone = oven;
    // The same interferer with status 0 makes the manager send the clear, which carries just the
    // first six bindings of the alarm.
    gone.status = 0;
    manager.OnInterferer(&gone);
    ASSERT_TRUE(first->tool->WaitFor(kClear, std::chrono::seconds(10))) << first->tool->Output();
    EXPECT_EQ(first->BindingOids(kClear),
              (std::vector<std::string>{".1.3.6.1.2.1.1.3.0", ".1.3.6.1.6.3.1.1.4.1.0", E + ".1.1.1.1", E + ".1.1.1.2",
                                        E + ".1.1.1.3", E + ".1.1.1.4"}));

    // Alarmed again, then the target moves to a second station on another loopback address.
    manager.OnInterferer(&oven);
    // The first alarm is still in the log, so waiting for the text once would return immediately.
    // Two are needed to know that the new alarm reached the old target before it changes.
    ASSERT_TRUE(first->tool->WaitForCount(kAlarm, 2, std::chrono::seconds(10)));
    // The same port works for both stations because they bind different loopback addresses, so the
    // address is the only setting that changes.
    Trapd second("127.0.0.2", port);
    ASSERT_TRUE(second.Ready()) << second.tool->Output();
    settings.SetTrapTarget(L"127.0.0.2");
    // The call takes no arguments, so the new target reaches the manager through the settings
    // object it was built with. The old station must then get a second clear and the new one the
    // alarm that is still active.
    manager.OnSettingsChanged();
    EXPECT_TRUE(first->tool->WaitForCount(kClear, 2, std::chrono::seconds(10))) << first->tool->Output();
    EXPECT_TRUE(second.tool->WaitFor(kAlarm, std::chrono::seconds(10))) << second.tool->Output();
}
