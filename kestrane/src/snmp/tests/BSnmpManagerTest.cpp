/*
 * Feeds interferer notices to the alarm manager by direct calls and reads the traps it sends back
 * over real UDP sockets on loopback. The fixture prepares console, settings and a receiving
 * station; a test then adjusts them where needed and builds the manager. After that, tests follow
 * a changed setting with OnSettingsChanged and a changed session state with OnRunningChanged
 * before they look for the effect. Three tests leave the manager out and call the trap generator
 * directly, to check its source port, the order and values of the bindings, and its texts.
 */
#include "kestrane/src/snmp/BSNMPTrapGenerator.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

using snmptest::FakeSnmpConsole;
using snmptest::MakeInterferer;

namespace {

const std::string E = "1.3.6.1.4.1.32473";

// A management station on a loopback port that collects the traps.
struct TrapReceiver {
    SnmpUdpSession session;
    uint16_t port = 0;

    // On 127.0.0.1, or on another loopback address and a given port.
    explicit TrapReceiver(uint32_t address = htonl(INADDR_LOOPBACK), uint16_t at = 0) : session(address)
    {
        // The port that was really opened is kept, because the fixture copies it into the settings
        // and the target-change test compares it with the one it asked for.
        port = at ? session.OpenPort(at, false) : session.OpenPort(static_cast<uint16_t>(snmptest::FreeUdpPort()), true);
        session.Start();
    }
    // Returns nothing when no PDU arrives in time. Tests also use this to prove silence, with a
    // wait of 200 or 300 ms, so an expected trap has to be read first or it would turn up in the
    // later check.
    std::optional<SnmpPdu> Next(int timeoutMs = 3000)
    {
        SnmpPdu pdu;
        uint16_t local = 0, sourcePort = 0;
        uint32_t source = 0;
        if (!session.ReceivePdu(pdu, local, source, sourcePort, timeoutMs))
            return std::nullopt;
        lastSourcePort = sourcePort;
        return pdu;
    }
    uint16_t lastSourcePort = 0;
};

// In an SNMPv2 trap the first binding is sysUpTime.0 and the second snmpTrapOID.0, so index 1
// names the trap. A PDU with fewer bindings gives an empty text, which matches no expected OID.
std::string TrapOid(const SnmpPdu& pdu)
{
    return pdu.GetVarBindCount() > 1 ? pdu.GetVarBind(1).GetText() : "";
}

// The manager is declared last and so is destroyed first. It goes on reading console and settings,
// whose later changes reach it without being passed in, and its release can send a clear, so they
// must outlive it.
struct ManagerFixture : ::testing::Test {
    FakeSnmpConsole console;
    BSettingsContainerSNMP settings;
    TrapReceiver station;
    SnmpInterferer oven = MakeInterferer(0x500000001ull, {6}, 40.0f);
    std::unique_ptr<BSnmpManager> manager;

    void SetUp() override
    {
        console.AddChannel(6, L"6");
        SnmpChannelSummary s;
        s.runtimeChannelId = 6;
        s.maxInterfererPower = -60.0f;
        console.source->SetChannelSummaries({s});
        console.source->SetInterferers({oven});
        settings.SetSendTraps(true);
        settings.SetTrapTarget(L"127.0.0.1");
        settings.SetTrapPort(station.port);
    }
    // Not part of SetUp: the manager acts on the settings and session state it finds when built,
    // so tests change those first.
    void MakeManager()
    {
        manager = std::make_unique<BSnmpManager>(console, settings,
                                                 static_cast<uint16_t>(snmptest::FreeUdpPort()));
    }
    // Works on a copy, so oven itself stays active and can be reported again. Status 0 is what
    // turns a notice into an end of the interference.
    SnmpInterferer Gone(SnmpInterferer i)
    {
        i.status = 0;
        return i;
    }
};

} // namespace

TEST_F(ManagerFixture, AnAlarmOnceThenAClearWhenTheInterfererGoes)
{
    MakeManager();
    EXPECT_TRUE(manager->IsTrapGateOpen());
    manager->OnInterferer(&oven);
    auto alarm = station.Next();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->GetPduType(), SnmpPdu::kTrapV2);
    EXPECT_EQ(alarm->GetCommunity(), "dadure");
    EXPECT_EQ(TrapOid(*alarm), E + ".1.1.0.1");
    manager->OnInterferer(&oven);
    manager->OnInterferer(&oven);
    EXPECT_FALSE(station.Next(200));
    ASSERT_EQ(manager->Entries().size(), 1u);
    EXPECT_EQ(manager->Entries()[0]->hitCount, 3);

    const SnmpInterferer gone = Gone(oven);
    manager->OnInterferer(&gone);
    auto clear = station.Next();
    ASSERT_TRUE(clear);
    EXPECT_EQ(TrapOid(*clear), E + ".1.1.0.2");
    ASSERT_EQ(clear->GetVarBindCount(), 6);
    // This is the init time the fake gives its analysis source, not the console clock, which
    // stands 100 s later. The value 1 after it equals the low half of the oven's id.
    EXPECT_EQ(clear->GetVarBind(4).GetInteger(), 1700000000);
    EXPECT_EQ(clear->GetVarBind(5).GetInteger(), 1);
    EXPECT_TRUE(manager->Entries().empty());
}

TEST_F(ManagerFixture, NeverActiveMakesNoEntry)
{
    MakeManager();
    const SnmpInterferer gone = Gone(oven);
    manager->OnInterferer(&gone);
    manager->OnInterferer(nullptr);
    EXPECT_TRUE(manager->Entries().empty());
    EXPECT_FALSE(station.Next(200));
}

TEST_F(ManagerFixture, AnAlarmWithoutAnAddressStillMarksTheEntryAndIsNotLookedUpAgain)
{
    for (const std::string target : {"", "no-such-host.invalid"}) {
        SCOPED_TRACE(target);
        const std::string failure = "SNMP Alarm trap IP Address failure for: " + target + ".\n";
        const int before = console.TraceCount(failure);
        settings.SetTrapTarget(std::wstring(target.begin(), target.end()));
        MakeManager();
        manager->OnInterferer(&oven);
        manager->OnInterferer(&oven);
        manager->OnInterferer(&oven);
        ASSERT_EQ(manager->Entries().size(), 1u);
        EXPECT_TRUE(manager->Entries()[0]->alarmed);
        EXPECT_EQ(console.TraceCount(failure), before + 1);
        EXPECT_FALSE(station.Next(200));

        // A new target clears (nowhere) and alarms there.
        settings.SetTrapTarget(L"127.0.0.1");
        manager->OnSettingsChanged();
        auto alarm = station.Next();
        ASSERT_TRUE(alarm);
        EXPECT_EQ(TrapOid(*alarm), E + ".1.1.0.1");
        EXPECT_TRUE(manager->Entries()[0]->alarmed);
        // Releasing the manager sends a clear for the entry still alarmed. It is read here, or the
        // silence check of the next round would receive it.
        manager.reset();
        ASSERT_TRUE(station.Next()); // the clear at release
    }
}

TEST_F(ManagerFixture, NoTrapGoesOutWithoutACommunity)
{
    settings.SetCommunity("");
    MakeManager();
    manager->OnInterferer(&oven);
    EXPECT_FALSE(station.Next(300));
    EXPECT_TRUE(console.Traced("SNMP trap not sent: no community is set.\n"));
    const SnmpInterferer gone = Gone(oven);
    manager->OnInterferer(&gone);
    EXPECT_FALSE(station.Next(300));
    // The clear fails for the same reason and writes its own line, so one alarm and one clear make
    // two.
    EXPECT_EQ(console.TraceCount("SNMP trap not sent: no community is set.\n"), 2);
}

TEST_F(ManagerFixture, TrapsOffTracksWithoutSendingAndSwitchingOnAlarmsForANewTarget)
{
    settings.SetSendTraps(false);
    MakeManager();
    EXPECT_FALSE(manager->IsTrapGateOpen());
    manager->OnInterferer(&oven);
    EXPECT_EQ(manager->Entries().size(), 1u);
    EXPECT_FALSE(station.Next(200));
    settings.SetSendTraps(true);
    manager->OnSettingsChanged(); // the target differs from the empty one acted on so far
    ASSERT_TRUE(station.Next());
    EXPECT_TRUE(manager->Entries()[0]->alarmed);

    // Off and on again with the same target: nothing until the next notice, which finds it alarmed.
    settings.SetSendTraps(false);
    manager->OnSettingsChanged();
    auto clear = station.Next();
    ASSERT_TRUE(clear);
    EXPECT_EQ(TrapOid(*clear), E + ".1.1.0.2");
    settings.SetSendTraps(true);
    manager->OnSettingsChanged();
    EXPECT_FALSE(station.Next(200));
    // The clear at switch-off ended the earlier alarm, so this notice raises a new one instead of
    // being passed over as a repeat.
    manager->OnInterferer(&oven);
    ASSERT_TRUE(station.Next());
}

TEST_F(ManagerFixture, ATargetChangeClearsAtTheOldAndAlarmsAtTheNew)
{
    MakeManager();
    manager->OnInterferer(&oven);
    ASSERT_TRUE(station.Next());
    // A second station on another loopback address, same port.
    TrapReceiver other(htonl(0x7F000002), station.port);
    ASSERT_EQ(other.port, station.port);
    settings.SetTrapTarget(L"127.0.0.2");
    manager->OnSettingsChanged();
    auto clear = station.Next();
    ASSERT_TRUE(clear);
    EXPECT_EQ(TrapOid(*clear), E + ".1.1.0.2");
    auto alarm = other.Next();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(TrapOid(*alarm), E + ".1.1.0.1");
    EXPECT_EQ(manager->GetTrapTarget(), L"127.0.0.2");
    EXPECT_TRUE(manager->Entries()[0]->alarmed);

    // A host name is looked up for every trap.
    settings.SetTrapTarget(L"localhost");
    manager->OnSettingsChanged();
    EXPECT_TRUE(other.Next());  // the clear
    EXPECT_TRUE(station.Next()); // localhost is 127.0.0.1
    settings.SetTrapTarget(L"no-such-host.invalid");
    manager->OnSettingsChanged();
    EXPECT_TRUE(station.Next()); // the clear still reaches localhost
    EXPECT_TRUE(console.Traced("SNMP Alarm trap IP Address failure for: no-such-host.invalid.\n"));
    EXPECT_TRUE(manager->Entries()[0]->alarmed); // marked all the same
}

TEST_F(ManagerFixture, StoppingTheStreamClearsAndForgets)
{
    MakeManager();
    manager->OnInterferer(&oven);
    ASSERT_TRUE(station.Next());
    // The clear goes out although this call also closes the gate, and no entry survives it, so
    // after a restart tracking begins empty.
    manager->OnRunningChanged(false);
    auto clear = station.Next();
    ASSERT_TRUE(clear);
    EXPECT_EQ(TrapOid(*clear), E + ".1.1.0.2");
    EXPECT_TRUE(manager->Entries().empty());
    EXPECT_FALSE(manager->IsTrapGateOpen());
    manager->OnRunningChanged(true);
    EXPECT_TRUE(manager->IsTrapGateOpen());
}

TEST_F(ManagerFixture, PlaybackFollowsTheRegistryValue)
{
    console.state = SnmpConsole::Playback;
    MakeManager();
    // The registry value is absent at this point, and in playback an absent value keeps the gate
    // shut.
    EXPECT_FALSE(manager->IsTrapGateOpen());
    manager->OnInterferer(&oven);
    EXPECT_FALSE(station.Next(200));
    console.trapsDuringPlayback = 1;
    manager->OnRunningChanged(true);
    EXPECT_TRUE(manager->IsTrapGateOpen());
    console.trapsDuringPlayback = 0;
    manager->OnRunningChanged(true);
    EXPECT_FALSE(manager->IsTrapGateOpen());
    console.state = SnmpConsole::Disconnected;
    console.trapsDuringPlayback = 1;
    manager->OnRunningChanged(true);
    // A value of 1 does not open the gate by itself: a disconnected session keeps it shut.
    EXPECT_FALSE(manager->IsTrapGateOpen());
}

TEST_F(ManagerFixture, TheSourcePortIsTheFirstFreeOneFromItsBase)
{
    // Three busy ports from the base: the trap leaves from the fourth.
    std::vector<int> held;
    uint16_t base = 0;
    // Looks for four neighbouring ports that can all be bound. With base 50000 the sockets on
    // 50000 to 50002 stay open and 50003 is only probed, so the trap must leave from 50003. A base
    // still 0 after 20 tries fails the test below.
    for (int attempt = 0; attempt < 20 && base == 0; ++attempt) {
        for (int fd : held)
            close(fd);
        held.clear();
        const uint16_t candidate = static_cast<uint16_t>(snmptest::FreeUdpPort(4));
        if (candidate > 65000)
            continue;
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            // The address stays zero, which is INADDR_ANY, so a held port is busy on every local
            // address.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(candidate + k));
            ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (k < 3 && ok)
                held.push_back(fd);
            else
                close(fd);
        }
        if (ok)
            base = candidate;
    }
    ASSERT_NE(base, 0);
    BSNMPTrapGenerator generator(console, settings, base);
    InterfererAlarmEntry entry;
    entry.uniqueId = oven.uniqueId;
    EXPECT_TRUE(generator.SendAlarmTrap(L"127.0.0.1", entry, oven));
    ASSERT_TRUE(station.Next());
    EXPECT_EQ(station.lastSourcePort, base + 3);
    for (int fd : held)
        close(fd);
}

TEST_F(ManagerFixture, AlarmBindingsInTheirOrder)
{
    SnmpInterferer i = oven;
    i.uniqueId = 0x1234500000007ull;
    // Several inputs end in .5 to pin the rounding: -62.5 must give -63 and the -40.5 below -41,
    // where rounding halves to even would give -62 and -40.
    i.avgPower = -62.5f;
    i.networkText = L"00:11:22";
    i.modulation = 1;
    i.pulsesPerSecond = 120;
    i.periodUs = 8333;
    i.bandwidthKhz = 2000;
    i.centerFrequencyKhz = 2450000;
    i.dutyCycle = 49.5f;
    i.symbolRate = 1000000;
    i.guard = 3;
    i.pllError = 0.0012345f;
    i.freqDeviation = 250;
    i.bitsPerSymbol = 2;
    i.phaseUs = -17;
    i.pulseDurationUs = 400;
    i.papr = 3.5f;
    InterfererAlarmEntry entry;
    entry.apChannelChecked = true;
    entry.filterChannel = 6;
    entry.dutyCycleChecked = true;
    entry.channelDutyCycle = 49;
    entry.powerChecked = true;
    entry.channelPower = -60;
    // The two records differ in level and last byte, so a swap would show: -40.5 gives -41 in
    // binding 6 and -41.5 gives -42 in binding 8.
    for (int k = 0; k < 2; ++k)
        entry.topAps.push_back({-40.5f - k, {1, 2, 3, 4, 5, static_cast<uint8_t>(k)}, 0});
    BSNMPTrapGenerator generator(console, settings);
    const auto b = generator.AlarmBindings(entry, i, {192, 0, 2, 1});
    std::vector<std::string> order;
    // Reduces an OID under E to its last part: E.size() + 7 also skips the seven characters of
    // ".1.1.1.", so E.1.1.1.15 becomes "15". Other OIDs are compared whole.
    for (const SnmpVarBind& bind : b)
        order.push_back(bind.GetOid().rfind(E, 0) == 0 ? bind.GetOid().substr(E.size() + 7) : bind.GetOid());
    EXPECT_EQ(order, (std::vector<std::string>{"1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0", "1", "2", "3", "4", "15",
                                               "21", "24", "27", "25", "34", "20", "19", "23", "22", "30", "32", "16",
                                               "17", "18", "28", "29", "31", "35", "26", "33", "5", "6", "7", "8"}));
    // sysUpTime counts hundredths of a second, so 1700000100 - 1700000000 = 100 s is 10000.
    EXPECT_EQ(b[0].GetUnsigned(), 10000u);                     // 100 s since the init time
    EXPECT_EQ(b[3].GetOctets(), (std::vector<uint8_t>{192, 0, 2, 1}));
    EXPECT_EQ(b[5].GetInteger(), 7);                           // low 32 bits of the id
    EXPECT_EQ(b[6].GetText(), "Microwave Ovens");
    EXPECT_EQ(b[7].GetInteger(), -63);                         // halves away from zero
    EXPECT_EQ(b[9].GetText(), "FSK");
    EXPECT_EQ(b[14].GetText(), "6");
    EXPECT_EQ(b[15].GetInteger(), 50);
    EXPECT_EQ(b[21].GetInteger(), 1234);                       // period-lock error x 1e6, truncated
    EXPECT_EQ(b[24].GetInteger(), -17);
    EXPECT_EQ(b[26].GetInteger(), 4);
    EXPECT_EQ(b[27].GetOctets(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(b[28].GetInteger(), -41);
    EXPECT_EQ(b[30].GetInteger(), -42);

    // With the filter's default switches only the duty-cycle and power bindings of the entry go.
    InterfererAlarmEntry defaults;
    defaults.dutyCycleChecked = defaults.powerChecked = true;
    const auto d = generator.AlarmBindings(defaults, oven, {192, 0, 2, 1});
    int has16 = 0, has17 = 0, has18 = 0;
    for (const SnmpVarBind& bind : d) {
        has16 += bind.GetOid() == E + ".1.1.1.16";
        has17 += bind.GetOid() == E + ".1.1.1.17";
        has18 += bind.GetOid() == E + ".1.1.1.18";
    }
    EXPECT_EQ(has16, 0);
    EXPECT_EQ(has17, 1);
    EXPECT_EQ(has18, 1);
}

TEST_F(ManagerFixture, TextsAndChannelLists)
{
    console.AddChannel(1, L"1");
    console.AddChannel(2, L"2", 1);
    console.AddChannel(3, L"3", 2);
    // A run goes by these links and not by the numbers: 11 follows 3, so {3, 11, 6} reads 3-11, 6,
    // while the fixture's 6 follows nothing and starts a new part.
    console.AddChannel(11, L"11", 3);
    BSNMPTrapGenerator generator(console, settings);
    const struct {
        std::vector<int> channels;
        const wchar_t* text;
    } cases[] = {
        {{}, L"None"},
        {{6}, L"6"},
        {{1, 2, 3}, L"1-3"},
        {{1, 2, 3, 6}, L"1-3, 6"},
        {{1, 3}, L"1, 3"},
        {{99, 1, 2}, L"1-2"},   // an unknown first channel leaves no separator in front
        {{1, 99, 2}, L"1, 2"},  // an unknown channel ends a run
        {{3, 11, 6}, L"3-11, 6"},
    };
    for (const auto& c : cases) {
        SnmpInterferer i = MakeInterferer(1, c.channels);
        EXPECT_EQ(generator.ChannelListText(i), c.text);
    }
    // Texts longer than the text buffer are cut at a character boundary.
    SnmpInterferer longText = oven;
    longText.deviceTypeText = std::wstring(150, L'\u00e9'); // two bytes each
    longText.modulation = 42;
    const auto b = generator.AlarmBindings({}, longText, {127, 0, 0, 1});
    // 150 characters make 300 bytes in UTF-8. The 198 left are 99 whole characters, so the cut
    // does not split the last one.
    EXPECT_EQ(b[6].GetOctets().size(), 198u);
    EXPECT_EQ(b[8].GetText(), "Unknown");
}
