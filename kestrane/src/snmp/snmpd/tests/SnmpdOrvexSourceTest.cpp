/*
 * Checks the library source and the console over a sensor link whose records the tests deliver
 * themselves. The first test reads the delivered devices back through the agent's table buffers
 * and through the source's own views. The second follows an interferer from the source's update
 * queue into the trap manager and receives the resulting traps on a local UDP session. Nothing
 * carries updates from the source to the manager by itself: the test takes them and hands them
 * over, as the program's own thread would.
 */
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpChannelBuffer.h"
#include "kestrane/src/snmp/BSnmpInterfererBuffer.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"
#include "kestrane/src/snmp/snmpd/SnmpdConsole.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace {

const std::string kEnterprise = "1.3.6.1.4.1.32473";

// The library over the scripted sensor link, seen through kestrane-snmpd's source and console.
class SnmpdOrvexSourceTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because it provides impl, the library instance the source
        // is built on.
        DeviceFixture::SetUp();
        startMonitoring();
        source = std::make_shared<SnmpdOrvexSource>(impl.get());
        console = std::make_unique<SnmpdConsole>(source);
        // Just these two channels are made known to the console, which is what the channel table
        // check below relies on.
        for (int n : {1, 6}) {
            SnmpChannel channel;
            channel.id = L"ch" + std::to_wstring(n);
            channel.leastName = std::to_wstring(n);
            console->AddChannel(n, channel, true);
        }
    }
    void TearDown() override
    {
        // The reverse of SetUp: the watch has to end while the library instance still exists, so
        // the base fixture is torn down last.
        console.reset();
        if (source)
            source->Unwatch();
        source.reset();
        DeviceFixture::TearDown();
    }
    // Waits (bounded) until the source's updates hold an interferer of the given status.
    std::vector<SnmpInterferer> UpdatesUntil(int status)
    {
        // Each TakeUpdates empties the source's queue, so the updates are gathered here over all
        // polls. After ten seconds the list is returned as it stands, which may be without the
        // wanted status.
        std::vector<SnmpInterferer> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (SnmpInterferer& u : source->TakeUpdates())
                all.push_back(std::move(u));
            // Searched only after the whole batch has been moved over, so updates that came along
            // with the match are returned too.
            for (const SnmpInterferer& u : all)
                if (u.status == status)
                    return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }

    // The value a table buffer gives for column index c of a row, typed as the agent types it.
    static SnmpVarBind Value(const BSnmpBuffer& buffer, std::size_t c, int row)
    {
        SnmpVarBind bind;
        bind.SetType(buffer.GetColumns()[c].type);
        buffer.GetValue(buffer.GetColumns()[c], row, bind);
        return bind;
    }

    std::shared_ptr<SnmpdOrvexSource> source;
    std::unique_ptr<SnmpdConsole> console;
};

TEST_F(SnmpdOrvexSourceTest, TablesShowTheLibrarysDevicesNetworksAndChannels)
{
    // The two interferers differ in instance, classifier and channel: their type texts can then be
    // told apart, and channels 6 and 1 end up with one interferer each.
    ASSERT_EQ(deliver(interferer(1, 0x21, 1, 1000, {6})), 1);
    ASSERT_EQ(deliver(interferer(1, 0x22, 3, 1001, {1})), 1);
    deliver(network(1, 0x07, 6, 2437, -45.0f, 1002));

    // Interferer table: one row per active interferer, column 1 its instance id.
    BSnmpInterfererBuffer interferers(*console, kEnterprise);
    interferers.Refresh();
    ASSERT_EQ(interferers.GetRowCount(), 2);
    // A set, so that the check does not depend on the order of the rows.
    std::set<uint32_t> ids;
    for (int row = 0; row < 2; ++row) {
        ids.insert(Value(interferers, 0, row).GetUnsigned());
    }
    EXPECT_EQ(ids, (std::set<uint32_t>{0x21, 0x22}));

    // The records handed out carry what the traps and the LOCP link read.
    auto view = source->OpenInterferers();
    ASSERT_NE(view, nullptr);
    const auto list = view->Copy(10);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].instanceId, 0x21u);
    EXPECT_EQ(list[0].channels, std::vector<int>{6});
    EXPECT_EQ(list[0].status, 1);
    EXPECT_FLOAT_EQ(list[0].avgPower, -50.0f);
    EXPECT_FALSE(list[0].deviceTypeText.empty()) << "the classifier's name";
    EXPECT_NE(list[0].deviceTypeText, list[1].deviceTypeText);
    // The argument of Copy is an upper limit: 1 cuts the two records to one, and a negative limit
    // gives an empty list.
    EXPECT_EQ(view->Copy(1).size(), 1u);
    EXPECT_TRUE(view->Copy(-3).empty());

    // Networks.
    auto networks = source->OpenBssList();
    ASSERT_NE(networks, nullptr);
    const auto bss = networks->Copy(10);
    ASSERT_EQ(bss.size(), 1u);
    // The 0x07 given to network comes back as the last byte of the address.
    EXPECT_EQ(bss[0].bssid, (std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 0x07}));
    EXPECT_FLOAT_EQ(bss[0].avgPower, -45.0f);
    EXPECT_EQ(bss[0].status, 1);
    EXPECT_NE(bss[0].uniqueId, 0u);

    // Channel table: the monitored channels' summaries with the library's counts.
    BSnmpChannelBuffer channels(*console, kEnterprise);
    // The summaries may lag behind the delivered records, so the table is refreshed until both
    // counts are there or ten seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::map<uint32_t, int> interferersOn; // runtime id -> column 11
    while (std::chrono::steady_clock::now() < deadline) {
        channels.Refresh();
        // Cleared on each pass so that the map shows the latest refresh alone.
        interferersOn.clear();
        for (int row = 0; row < channels.GetRowCount(); ++row) {
            interferersOn[Value(channels, 0, row).GetUnsigned()] = Value(channels, 10, row).GetInteger();
        }
        if (interferersOn[1] == 1 && interferersOn[6] == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The lookups in the loop have already added keys 1 and 6, so a size of 2 rules out a third
    // channel; the counts of 1 below show that both rows were really there.
    EXPECT_EQ(interferersOn.size(), 2u) << "only the monitored channels 1 and 6";
    EXPECT_EQ(interferersOn[1], 1);
    EXPECT_EQ(interferersOn[6], 1);
}

TEST_F(SnmpdOrvexSourceTest, AnInterfererUpRaisesTheTrapAndItsEndClearsIt)
{
    // Plays the trap receiver on the loopback address. It is started before the manager exists, so
    // that no trap is sent to a closed port.
    SnmpUdpSession station(htonl(INADDR_LOOPBACK));
    const uint16_t port = station.OpenPort(static_cast<uint16_t>(snmptest::FreeUdpPort()), true);
    station.Start();
    BSettingsContainerSNMP settings;
    settings.SetSendTraps(true);
    settings.SetTrapTarget(L"127.0.0.1");
    // The port is the one OpenPort returned, which ties the trap target to this session.
    settings.SetTrapPort(port);
    BSnmpManager manager(*console, settings, static_cast<uint16_t>(snmptest::FreeUdpPort()));
    ASSERT_TRUE(source->Watch());
    EXPECT_TRUE(source->Watch()) << "a second watch keeps the first";

    // A busy emitter: the default utilisation filter passes only a channel above its threshold.
    auto busy = interferer(1, 0x31, 1, 2000, {6});
    // The flag goes with the value: attr5 is an optional attribute of the record.
    busy->hasAttr5 = 1;
    busy->attr5 = 60.0f;
    ASSERT_EQ(deliver(busy), 1);
    const auto up = UpdatesUntil(1);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.back().instanceId, 0x31u);
    // The traps come from these calls, made on the test's own thread.
    for (const SnmpInterferer& u : up)
        manager.OnInterferer(&u);
    SnmpPdu pdu;
    uint16_t local = 0, sourcePort = 0;
    uint32_t from = 0;
    ASSERT_TRUE(station.ReceivePdu(pdu, local, from, sourcePort, 5000)) << "the alarm trap";
    EXPECT_EQ(pdu.GetPduType(), SnmpPdu::kTrapV2);
    // In an SNMPv2 trap the first variable is the uptime and the second, index 1, the trap's own
    // OID. It is kept to compare with the clear trap's.
    const std::string alarmOid = pdu.GetVarBindCount() > 1 ? pdu.GetVarBind(1).GetText() : "";

    // The same 0x31 without channels and with false as last argument ends the interferer; the
    // source reports it with status 0.
    deliver(interferer(2, 0x31, -1, 2010, {}, false));
    const auto down = UpdatesUntil(0);
    ASSERT_FALSE(down.empty());
    for (const SnmpInterferer& u : down)
        manager.OnInterferer(&u);
    ASSERT_TRUE(station.ReceivePdu(pdu, local, from, sourcePort, 5000)) << "the clear trap";
    ASSERT_GT(pdu.GetVarBindCount(), 1);
    // Alarm and clear are told apart by their trap OIDs, so the second must differ from the first.
    EXPECT_NE(pdu.GetVarBind(1).GetText(), alarmOid);

    // After Unwatch nothing more is heard.
    source->Unwatch();
    // A new instance, 0x32, would be queued if the watch were still on.
    deliver(interferer(1, 0x32, 1, 2020, {6}));
    EXPECT_TRUE(source->TakeUpdates().empty());
}

} // namespace
