/*
 * Follows wireless networks from delivered events to the lists a client buffer copies out. Events
 * of kind 1 (up), 2 (down), 3 (station) and 5 (detected only) go through the fixture, and the
 * tests check the channels derived from a level, the category given to each network, lookup by
 * identity, ageing and restoring. A network that goes down and returns has two records, which
 * share the id built from address and frequency. The last test drives the request classes directly
 * with a fake sensor that delivers a record while the stream is still being opened.
 */
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/NetworkCategory.h"
#include "serverLib/Orvex/libsrc/streams/devices/BssTable.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

class WifiStreamTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        startMonitoring();
        buffer = impl->createBssBuffer(seen);
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override
    {
        if (buffer != nullptr) buffer->close();
        DeviceFixture::TearDown();
    }
    std::vector<Bss> networks()
    {
        std::vector<Bss> out(static_cast<size_t>(buffer->getNetworkCount()) + 2);
        out.resize(static_cast<size_t>(buffer->copyNetworks(out.data(), static_cast<int>(out.size()))));
        return out;
    }
    static std::vector<int> channelsOf(const Bss& b) { return {b.channels, b.channels + b.channelCount}; }

    std::shared_ptr<RecordingNotification> seen = std::make_shared<RecordingNotification>();
    BssBuffer* buffer = nullptr;
};

TEST_F(WifiStreamTest, ANetworkIsHeardOnTheChannelsItsLevelReaches)
{
    deliver(network(1, 0x01, 6, 2437, -60.0f, 1000));
    deliver(network(1, 0x02, 6, 2437, -90.0f, 1001));
    deliver(network(1, 0x03, 1, 2412, -40.0f, 1002)); // no channel below 1
    // The list is newest first, so index 0 is the network delivered last.
    const auto nets = networks();
    ASSERT_EQ(nets.size(), 3u);
    // At -60 the network reaches three channels to each side, 6 - 3 to 6 + 3. At -90 it reaches
    // one. The one on channel 1 would start at -2 and is cut to begin at 1.
    EXPECT_EQ(channelsOf(nets[2]), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(channelsOf(nets[1]), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(channelsOf(nets[0]), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(nets[2].getCategoryId(), -6) << "the default for networks the console did not list";
    ASSERT_EQ(seen->count(), 3u);
    const auto first = seen->seen()[0];
    ASSERT_NE(first.payload, nullptr);
    // The payload has no type of its own here, so the cast relies on this stream announcing
    // nothing but its own event records.
    EXPECT_EQ(static_cast<Wifi802EventData*>(first.payload.get())->networkCategory, -6)
        << "the announced record carries the category";
}

TEST_F(WifiStreamTest, DownStationAndDetectedOnlyRecords)
{
    deliver(network(1, 0x01, 6, 2437, -60.0f, 1000));
    deliver(network(3, 0x01, 6, 2437, -55.0f, 1005)); // a station refreshes the level
    auto nets = networks();
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_FLOAT_EQ(nets[0].rssi, -55.0f);
    EXPECT_EQ(nets[0].statusTime, 1005);
    // Kept from before the network goes down. The identity depends on the first-seen time, so the
    // record made at 1020 gets another one.
    const uint64_t downId = nets[0].uniqueId();

    deliver(network(2, 0x01, 6, 2437, -60.0f, 1010));
    deliver(network(1, 0x01, 6, 2437, -58.0f, 1020)); // back: a second, active record
    nets = networks();
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].status, 1);
    EXPECT_EQ(nets[1].status, 0);
    Bss found;
    ASSERT_TRUE(impl->findBss(&found, downId));
    EXPECT_EQ(found.status, 1) << "the down identity finds the active record on the same frequency";
    // Both records share this id, as it comes from address and frequency alone. The first-seen
    // time of 1020 proves that the active one was returned.
    ASSERT_TRUE(impl->findBss(&found, nets[0].geigerId()));
    EXPECT_EQ(found.firstSeen, 1020);
    uint64_t ids[4] = {};
    EXPECT_EQ(impl->deviceStreams().networks()->copyBssIds(ids, 4), 1) << "one id per BSSID and frequency";

    const size_t before = seen->count();
    deliver(network(2, 0x77, 6, 2437, -60.0f, 1030)); // unknown network: announced with none
    // Held in a variable because the stream changes the delivered record itself: its kind goes
    // from 5 to 1, checked below.
    auto detected = network(5, 0x78, 6, 2437, -60.0f, 1031);
    deliver(detected);
    ASSERT_EQ(seen->count(), before + 2);
    EXPECT_EQ(seen->seen()[before].data, nullptr);
    EXPECT_EQ(detected->kind, 1u) << "detected-only kinds lose 4";
    // Neither the unknown down event nor the detected-only record entered the table, although both
    // were announced.
    EXPECT_EQ(networks().size(), 2u);
}

TEST_F(WifiStreamTest, ConsoleCategoriesAndAdHocNetworks)
{
    auto adhoc = network(1, 0x05, 6, 2437, -60.0f, 1000);
    adhoc->capFlag1 = 1;
    deliver(adhoc);
    deliver(network(1, 0x06, 6, 2437, -60.0f, 1001));
    const size_t before = seen->count();
    Bss probe;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x06};
    std::copy(mac, mac + 6, probe.mac);
    // The category is tied to the address alone, so a probe with nothing but its address filled in
    // gives the right id.
    NetworkCategory known(probe.networkCategoryId(), -7);
    impl->addNetworkCategories(&known, 1);
    ASSERT_EQ(seen->count(), before + 1) << "only the network whose category changed is announced";
    const auto nets = networks();
    EXPECT_EQ(nets[0].getCategoryId(), -7);
    // The ad-hoc network was not in the list and keeps its own category.
    EXPECT_EQ(nets[1].getCategoryId(), -2);
}

TEST_F(WifiStreamTest, AgeingDropsOldDownNetworksOnlyOnceTheTableIsFull)
{
    const int n = static_cast<int>(BssTable::kAgeingSize);
    for (int i = 0; i < n; ++i) {
        auto e = network(1, 0, 6, 2437, -60.0f, 1000);
        // The counter is spread over two address bytes, giving up to 65,536 different addresses.
        // Without this every event would refresh the same network.
        e->mac[3] = static_cast<uint8_t>(i >> 8);
        e->mac[4] = static_cast<uint8_t>(i);
        deliver(e);
    }
    // At this time the other networks were last seen more than two days ago, and all of them stay
    // because they are still up.
    deliver(network(1, 0xEE, 6, 2437, -60.0f, 200'000));
    EXPECT_EQ(buffer->getNetworkCount(), n + 1) << "active networks are never aged";
    for (int i = 0; i < 3; ++i) {
        auto e = network(2, 0, 6, 2437, -60.0f, 1000 + i);
        // The third byte is left at 0, which matches the first three networks of the loop above,
        // so these events end existing networks.
        e->mac[4] = static_cast<uint8_t>(i);
        deliver(e);
    }
    // The down networks are then 86,402, 86,401 and 86,400 seconds old. The last is exactly a day
    // old and stays, so two are dropped while this network and the one before it were added.
    deliver(network(1, 0xEF, 6, 2437, -60.0f, 1000 + 86'402)); // two of the three are older than a day
    EXPECT_EQ(buffer->getNetworkCount(), n + 2 - 2);
}

TEST_F(WifiStreamTest, CaptureBlockRestoresTheTable)
{
    deliver(network(1, 0x01, 6, 2437, -60.0f, 1000));
    deliver(network(1, 0x02, 6, 2437, -60.0f, 1001));
    deliver(network(2, 0x02, 6, 2437, -60.0f, 1002));
    auto request = impl->deviceStreams().networks();
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    request->serialize(file);
    // Arrives after the block was written and must disappear when the block is read back.
    deliver(network(1, 0x03, 6, 2437, -60.0f, 1003));
    std::rewind(file);
    request->deserialize(file, 1, 22);
    std::fclose(file);
    const auto nets = networks();
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].status, 0) << "the down network, seen last";
    EXPECT_EQ(nets[1].status, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nets[1].ssid)), "net");
}

// A sensor that hands a stream its first record before the stream's open returns, as the real one
// does when its scanner reports the networks it knows the moment monitoring is set.
class OpeningFake : public FakeQeb {
public:
    OpeningFake() : FakeQeb(nullptr)
    {
        bool master = false;
        // The fake sensor has to be open before a request asks it for a stream, and the requests
        // below do that in their constructors.
        openSensor(&master, nullptr, nullptr, 0, nullptr, false);
    }
    QebStream* createEventStream(QebStreamRequest* request) override
    {
        QebStream* stream = FakeQeb::createEventStream(request);
        // Runs inside the request's own call, before the request has received the stream pointer.
        // A request must therefore be ready to take records before it asks for the stream.
        if (stream != nullptr && first) request->writeStreamMsg(first);
        return stream;
    }
    std::shared_ptr<StreamMsg> first; // delivered during the open
};

class StreamOpeningTest : public DeviceFixture {};

TEST_F(StreamOpeningTest, RecordsDeliveredWhileTheStreamOpensAreKept)
{
    // Declared before the two requests that keep a pointer to it, so it is destroyed after them.
    OpeningFake fake;
    // Must be set before the request is constructed, since the record is delivered during
    // construction.
    fake.first = network(1, 7, 6, 2437, -50.0f, 1000, "early");
    Wifi802RequestImpl networks({[](uint64_t) { return -6; }, [] { return time_t{1000}; }, {}}, &fake, nullptr);
    EXPECT_EQ(networks.closed(), 0);
    EXPECT_EQ(networks.getBssCount(), 1) << "the network reported during the open";

    LibStatus status;
    status.set(LibStatus::SensorStarted);
    auto up = interferer(1, 0x51, 4, 1000, {6});
    // Exchanged only after the network stream is open, so each request gets a record of its own
    // kind.
    fake.first = up;
    InterfererRequestImpl interferers({[] { return 0x01020001u; }, nullptr}, {}, status, &fake, nullptr);
    EXPECT_EQ(interferers.getActiveCount(), 1) << "the interferer reported during the open";
    networks.closeStream();
    interferers.closeStream();
}

} // namespace
