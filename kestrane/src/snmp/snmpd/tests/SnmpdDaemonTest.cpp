// kestrane-snmpd's library source against the real sensor link and the local daemon on its
// simulated card and default scene: the agent's tables list the scene's interferers and its
// channels' networks, and the source hands out the scene's access points.

#include "kestrane/src/snmp/BSnmpChannelBuffer.h"
#include "kestrane/src/snmp/BSnmpInterfererBuffer.h"
#include "kestrane/src/snmp/SnmpVarBind.h"
#include "kestrane/src/snmp/snmpd/SnmpdConsole.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Holds the live library, the source over it and the console over the source; the test body fills
// in the last two once the library is open.
class SnmpdDaemonTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which therefore has to cope
    // with a source that was never made.
    void SetUp() override { ASSERT_TRUE(live.ready()); }
    void TearDown() override
    {
        // Taken down from the top: the console goes before the source it was given, and the source
        // stops its watch before the library closes under it.
        console.reset();
        if (source)
            source->Unwatch();
        source.reset();
        live.close();
    }

    LiveOrvex live{"snmpd_daemon"}; // the library's folders and the daemon's ports while the test runs
    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>();
    std::shared_ptr<SnmpdOrvexSource> source;
    std::unique_ptr<SnmpdConsole> console;
};

TEST_F(SnmpdDaemonTest, TheAgentsTablesListTheDefaultScenesInterferersAndNetworks)
{
    Orvex* orvex = live.open(callback);
    ASSERT_NE(orvex, nullptr);
    ASSERT_EQ(live.start(), 0);
    source = std::make_shared<SnmpdOrvexSource>(orvex);
    console = std::make_unique<SnmpdConsole>(source);
    // kestrane-snmpd's channels: 2.4 GHz 1-13, runtime id = channel number.
    for (int n = 1; n <= 13; ++n) {
        // Channel 6 lies at 2407 + 30 = 2437 MHz; the limits are 10 MHz to each side, all in Hz.
        const int64_t centre = (2407LL + 5 * n) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
        SnmpChannel channel;
        channel.id = L"ch" + std::to_wstring(n);
        channel.leastName = std::to_wstring(n);
        // The console gets the same number as the library, since the runtime id is what links its
        // channel to the library's summaries.
        console->AddChannel(n, channel, true);
    }
    ASSERT_TRUE(live.monitor(LiveOrvex::wifiBands()));
    ASSERT_TRUE(source->Watch());

    BSnmpInterfererBuffer interferers(*console, "1.3.6.1.4.1.32473");
    BSnmpChannelBuffer channels(*console, "1.3.6.1.4.1.32473");
    // Opened once and read again by Copy on each pass, while the two table buffers are refreshed.
    auto networks = source->OpenBssList();
    ASSERT_NE(networks, nullptr);
    int interfererRows = 0;
    bool networkCounted = false, networkListed = false, heard = false;
    // The four results turn up at different times, so the loop polls until all are there or the
    // time is over. The three flags stay set once seen; the row count is that of the latest pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!(interfererRows > 0 && networkCounted && networkListed && heard) &&
           std::chrono::steady_clock::now() < deadline) {
        interferers.Refresh();
        interfererRows = interferers.GetRowCount();
        channels.Refresh();
        for (int row = 0; row < channels.GetRowCount(); ++row)
            for (std::size_t c : {7u, 8u, 9u}) { // in-, out-of- and other-network counts
                SnmpVarBind bind;
                // The bind gets the column's type first, and its type is checked again after
                // GetValue before the integer is read.
                bind.SetType(channels.GetColumns()[c].type);
                channels.GetValue(channels.GetColumns()[c], row, bind);
                if (bind.GetType() == SnmpVarBind::kInteger && bind.GetInteger() > 0)
                    networkCounted = true;
            }
        // An address of all zeros does not count as a network handed out.
        for (const SnmpBss& b : networks->Copy(64))
            networkListed = networkListed || (b.status == 1 && b.bssid != std::array<uint8_t, 6>{});
        // TakeUpdates empties the queue, so an update seen in this pass has to be remembered in
        // heard.
        for (const SnmpInterferer& u : source->TakeUpdates())
            heard = heard || u.status != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(interfererRows, 0) << "an interferer of the scene in the interferer table within 150 s";
    EXPECT_TRUE(heard) << "its update reached the trap path";
    EXPECT_TRUE(networkCounted) << "a network counted in the channel table";
    EXPECT_TRUE(networkListed) << "a network handed out to the filter and the LOCP link";
}

} // namespace
