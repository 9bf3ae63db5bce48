/*
 * Checks how interferers, Wi-Fi networks and air-quality records combine into one summary per
 * channel and into duty-cycle shares per device category. Events enter through the fixture's
 * scripted sensor, while some tests put air quality straight into the cache to pick exact totals.
 * Results are read back through the console-facing buffer. The buffer and the cache pointer both
 * come from the instance that the fixture starts, so monitoring has to be running before either is
 * fetched. Later tests cover the capture block, the order of announcements, monitoring again and
 * teardown.
 */
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryFeeds.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"
#include "serverLib/Qeb/records/SmcAqData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

class ChannelSummaryTest : public DeviceFixture {
protected:
    // The order matters: the base class makes the console callback, startMonitoring builds the
    // instance with it, and only then are there streams to take a buffer and a cache from. The
    // cache is a borrowed pointer into the instance's current streams, so tests that replace or
    // close those streams read through the buffer instead.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        startMonitoring();
        buffer = impl->createChannelSummaryBuffer(seen);
        ASSERT_NE(buffer, nullptr);
        cache = impl->deviceStreams().summaries().get();
    }
    // The buffer is closed while the instance that made it still exists, because the base class
    // destroys that instance. The pointer is null when a test has already closed its buffer or
    // creation failed.
    void TearDown() override
    {
        if (buffer != nullptr) buffer->close();
        DeviceFixture::TearDown();
    }
    // Asks for the count, copies that many, then shrinks to the number really copied. Keyed by
    // channel id, so indexing a channel without a summary yields a default one; tests that care
    // check count() first.
    std::map<int, ChannelSummary> summaries()
    {
        std::vector<ChannelSummary> out(static_cast<size_t>(buffer->getSummaryCount()));
        out.resize(static_cast<size_t>(buffer->copySummaries(out.data(), static_cast<int>(out.size()))));
        std::map<int, ChannelSummary> byId;
        for (const auto& s : out) byId[s.channelId] = s;
        return byId;
    }
    // Keeps the buffer's own order, unlike summaries(), because one test checks the positions of
    // the entries.
    std::vector<ChannelCatagorySummary> categories()
    {
        std::vector<ChannelCatagorySummary> out(static_cast<size_t>(buffer->getCategorySummaryCount()));
        out.resize(static_cast<size_t>(buffer->copyCategorySummaries(out.data(), static_cast<int>(out.size()))));
        return out;
    }
    // Delivers an event of type 1 with a measured duty cycle. The instance number has to differ
    // between calls for the interferers to count separately, as the three on channel 9 do.
    void dutyInterferer(uint32_t instance, int templateId, float duty, std::initializer_list<uint32_t> channels,
                        int32_t modulation = -1, float power = -50.0f)
    {
        auto e = interferer(1, instance, templateId, 1000, channels);
        e->hasAttr5 = 1;
        e->attr5 = duty;
        e->kindCode = modulation;
        e->txPower = power;
        deliver(e);
    }

    // One air-quality record at time t: (channel id, slot 0, duty cycle, flagged value) per entry.
    int deliverAq(uint32_t t, std::initializer_list<std::tuple<uint32_t, float, float, uint32_t>> entries)
    {
        auto record = std::make_shared<SmcAqData>(static_cast<long>(t));
        record->count = static_cast<uint32_t>(entries.size());
        // The array form of shared_ptr releases with delete[], which matches the new[] here.
        record->entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[entries.size()]);
        size_t i = 0;
        for (const auto& [channel, value0, duty, flagged] : entries) {
            SmcAqDataEntry& e = record->entries[i++];
            e.channel.channelId = channel;
            e.values[0].asFloat = value0;
            e.values[2].asFloat = duty;
            e.flaggedValue = flagged;
            // The state is the same for each entry, so a test can expect 2 in the summary whatever
            // the flagged value is.
            e.flaggedState = 2;
        }
        return fake().deliver(qeb::REQ_AQ, record);
    }

    std::shared_ptr<RecordingNotification> seen = std::make_shared<RecordingNotification>();
    ChannelSummaryBuffer* buffer = nullptr;
    ChannelSummaryCache* cache = nullptr;
};

TEST_F(ChannelSummaryTest, InterferersShareTheirDutyOverTheirSpanAndSaturateChannels)
{
    dutyInterferer(0x11, 1, 40.0f, {1, 5}); // 1 and 5 span 2402-2442 MHz: half on each
    dutyInterferer(0x12, 8, 5.0f, {9});      // fixed 43 wherever it is
    dutyInterferer(0x13, 4, 30.0f, {9}, 3, -40.0f); // modulation 3: 100, saturates
    dutyInterferer(0x14, 4, 30.0f, {9}, -1, -20.0f); // counted and heard, adds no duty
    auto s = summaries();
    ASSERT_EQ(s.count(1), 1u);
    EXPECT_EQ(s[1].interfererCount, 1);
    EXPECT_FLOAT_EQ(s[1].interfererMaxPower, -50.0f);
    EXPECT_EQ(s[9].interfererCount, 3);
    EXPECT_FLOAT_EQ(s[9].interfererMaxPower, -20.0f);
    EXPECT_EQ(s[1].centerFrequency, 2'412'000'000);

    // Both channels get a measured total of 100, which leaves room to see how much the interferers
    // explain. The quality of 150 on channel 1 is out of range on purpose.
    cache->updateAirQuality(1, 2'412'000'000, 7, 100.0f, 150, 2);
    cache->updateAirQuality(9, 2'452'000'000, 7, 100.0f, 80, 1);
    s = summaries();
    EXPECT_EQ(s[1].airQuality, 0) << "values above 100 become 0";
    EXPECT_EQ(s[9].airQuality, 80);
    // The 40 percent interferer covers 40 MHz and this channel is 20 MHz wide, so it adds 40 * 20
    // / 40 = 20.
    EXPECT_EQ(s[1].interfererDutyCycle, 20);

    std::map<std::pair<int, int>, ChannelCatagorySummary> byKey;
    for (const auto& c : categories()) byKey[{c.channelId, c.categoryId}] = c;
    // The category id of the interferer on channel 1 is looked up instead of being fixed here: it
    // is the id on that channel other than -3, the entry for the unexplained remainder.
    int cat1 = -3;
    for (const auto& [key, c] : byKey)
        if (key.first == 1 && key.second != -3) cat1 = key.second;
    ASSERT_EQ(byKey.count(std::make_pair(1, cat1)), 1u);
    EXPECT_FLOAT_EQ(byKey[std::make_pair(1, cat1)].dutyCycle, 20.0f);
    // The total of 100 less the 20 that the interferer explains.
    EXPECT_FLOAT_EQ(byKey[std::make_pair(1, -3)].dutyCycle, 80.0f) << "what the interferers do not explain";
    EXPECT_FLOAT_EQ(byKey[std::make_pair(9, -5)].dutyCycle, 100.0f) << "the saturating interferer's category alone";
    // Three interferers are heard on channel 9, yet the category counts only the saturating one.
    // Its 100 uses up the whole total, so no remainder entry follows.
    EXPECT_EQ(byKey[std::make_pair(9, -5)].count, 1);
    EXPECT_EQ(byKey.count(std::make_pair(9, -3)), 0u);
}

TEST_F(ChannelSummaryTest, CategoryScalingAndTheRemainder)
{
    // Channel 2 has more interferer duty than was measured, so its share is scaled by 30 / 60 and
    // becomes 30. Channel 3 has less, so its share of 10 stays as it is.
    dutyInterferer(0x21, 4, 60.0f, {2}); // sum 60 against a total of 30: halved
    dutyInterferer(0x22, 4, 10.0f, {3}); // sum 10 against 30: kept, 20 left to -3
    cache->updateAirQuality(2, 2'417'000'000, 0, 30.0f, 50, 1);
    // The fraction is there to show that the total is cut to a whole number first: the remainder
    // is 30 - 10 = 20, not 20.9.
    cache->updateAirQuality(3, 2'422'000'000, 0, 30.9f, 50, 1);
    const auto list = categories();
    // One entry for channel 2, whose scaled share leaves no remainder, and two for channel 3.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].channelId, 2);
    EXPECT_FLOAT_EQ(list[0].dutyCycle, 30.0f);
    EXPECT_EQ(list[1].channelId, 3);
    EXPECT_FLOAT_EQ(list[1].dutyCycle, 10.0f);
    EXPECT_EQ(list[2].categoryId, -3);
    EXPECT_FLOAT_EQ(list[2].dutyCycle, 20.0f);
    EXPECT_EQ(buffer->getCategorySummaryCount(), 3);
}

TEST_F(ChannelSummaryTest, SpanFactorNeverDividesByZero)
{
    Interferer nowhere;
    nowhere.classifierId = 1;
    nowhere.hasDutyCycle = true;
    nowhere.dutyCycle = 50.0f;
    // Both ids are unknown to the instance, so there is no span to divide by and the contribution
    // has to come out as 0. An empty channel list, tried next, has to do the same.
    nowhere.channelCount = 2;
    nowhere.channels[0] = 400; // not a channel of the instance
    nowhere.channels[1] = 401;
    EXPECT_FLOAT_EQ(cache->dutyContribution(nowhere), 0.0f);
    nowhere.channelCount = 0;
    EXPECT_FLOAT_EQ(cache->dutyContribution(nowhere), 0.0f);
    // For this classifier the result is 100 although the measured duty cycle is still 50: the
    // classifier decides, not the measurement.
    nowhere.classifierId = 19;
    nowhere.channelCount = 1;
    nowhere.channels[0] = 6;
    EXPECT_FLOAT_EQ(cache->dutyContribution(nowhere), 100.0f);
}

TEST_F(ChannelSummaryTest, TrustedNetworksAndCoChannelInterference)
{
    for (bool countCci : {false, true}) {
        for (bool strongFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "CountWifiCCI " << countCci << ", strong first " << strongFirst);
            impl->setCountWifiCCI(countCci);
            // Address 1 is delivered first and address 2 second in both orders; what changes is
            // which of them carries -50 and which -70. The results must not depend on that order.
            const uint8_t strong = strongFirst ? 1 : 2, weak = strongFirst ? 2 : 1;
            deliver(network(2, 1, 6, 2437, -50.0f, 900)); // clear any earlier pass
            deliver(network(2, 2, 6, 2437, -50.0f, 900));
            deliver(network(1, strongFirst ? strong : weak, 6, 2437, strongFirst ? -50.0f : -70.0f, 1000));
            deliver(network(1, strongFirst ? weak : strong, 6, 2437, strongFirst ? -70.0f : -50.0f, 1001));
            auto s = summaries();
            EXPECT_EQ(s[6].trustedApCount, 2);
            EXPECT_FLOAT_EQ(s[6].trustedApMaxPower, -50.0f);
            // The strongest trusted network, at -50, is not held against its own channel. The
            // second one, at -70, counts as interference only with the setting on; otherwise the
            // value stays at -93.
            EXPECT_FLOAT_EQ(s[6].interfererMaxPower, countCci ? -70.0f : -93.0f);
            EXPECT_TRUE(s[6].networksPresent && s[6].wifiPresent);
            // Channel 5 covers 2422-2442 MHz and channel 6 covers 2427-2447 MHz, so both networks
            // overlap it.
            EXPECT_EQ(s[5].adjacentNetworkCount, 2) << "heard on channel 5";
            EXPECT_FLOAT_EQ(s[5].snr, -1000.0f) << "no trusted network of its own";
            EXPECT_FLOAT_EQ(s[3].interfererMaxPower, -60.0f) << "adjacent networks count whatever the setting";
        }
    }
    auto detected = network(6, 0x40, 11, 2462, -60.0f, 2000); // detected only, kind 2 after the cut
    deliver(detected);
    // An event of kind 6 alone does not mark activity on the channel; the same address with kind
    // 5, one time unit later, does.
    EXPECT_FALSE(summaries()[11].activityDetected);
    deliver(network(5, 0x40, 11, 2462, -60.0f, 2001));
    EXPECT_TRUE(summaries()[11].activityDetected);
    EXPECT_TRUE(summaries()[11].wifiPresent);
}

TEST_F(ChannelSummaryTest, CaptureBlockRestoresSummariesAndShares)
{
    dutyInterferer(0x21, 4, 60.0f, {2});
    cache->updateAirQuality(2, 2'417'000'000, 0, 30.0f, 50, 1);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    cache->serialize(file);
    // Writing left the position at the end, and the standard library also requires repositioning
    // before a stream switches from writing to reading.
    std::rewind(file);
    cache->deserialize(file, 1, 22);
    std::fclose(file);
    const auto list = categories();
    ASSERT_EQ(list.size(), 1u);
    // The interferer's 60 was cut to the measured total of 30, and that scaled share is what comes
    // back from the block.
    EXPECT_FLOAT_EQ(list[0].dutyCycle, 30.0f);
    EXPECT_EQ(summaries()[2].airQuality, 50);
}

// Band monitoring feeds every channel's air quality into its summary; the console hears of a
// record once, after all its channels were taken in.
TEST_F(ChannelSummaryTest, AirQualityRecordsReachTheirChannelsBeforeTheSummariesAnnounce)
{
    ASSERT_NE(impl->channelSummaryFeeds(), nullptr);
    EXPECT_EQ(impl->channelSummaryFeeds()->buffers().size(), 13u) << "one buffer per channel of the band";
    // Delivered before the callback is set, so the notifications it causes do not end up in the
    // snapshots counted below.
    dutyInterferer(0x31, 4, 30.0f, {6});
    std::mutex mutex;
    std::vector<std::map<int, ChannelSummary>> atAnnouncement;
    // Copies the summaries inside the notification, which shows what a console would read at that
    // moment. Reading them after deliverAq returns could not tell an announcement made too early
    // from one made in time.
    seen->onNotify = [&] {
        auto now = summaries();
        std::lock_guard<std::mutex> guard(mutex);
        atAnnouncement.push_back(std::move(now));
    };

    ASSERT_EQ(deliverAq(1'700'000'010, {{6, -70.6f, 45.5f, 88}, {1, -90.0f, 2.0f, 150}}), 1);
    std::map<int, ChannelSummary> s;
    {
        std::lock_guard<std::mutex> guard(mutex);
        ASSERT_EQ(atAnnouncement.size(), 1u) << "one announcement per record";
        s = atAnnouncement[0];
    }
    EXPECT_EQ(seen->seen().back().msg, L"data available");
    ASSERT_EQ(s.count(6), 1u);
    // Fractions are cut toward zero: 45.5 becomes 45 and -70.6 becomes -70.
    EXPECT_EQ(s[6].totalDutyCycle, 45);
    EXPECT_EQ(s[6].aqValue0, -70);
    EXPECT_EQ(s[6].airQuality, 88);
    EXPECT_EQ(s[6].airQualityState, 2);
    EXPECT_EQ(s[6].interfererDutyCycle, 30) << "the interferers' share, below the measured total";
    EXPECT_EQ(s[6].centerFrequency, 2'437'000'000);
    ASSERT_EQ(s.count(1), 1u);
    EXPECT_EQ(s[1].airQuality, 0) << "a flagged value above 100";
    EXPECT_EQ(s[1].totalDutyCycle, 2);
    EXPECT_EQ(s[1].interfererDutyCycle, 0);
    EXPECT_EQ(s.count(11), 0u) << "a channel without air quality or devices has no summary yet";

    // A record without channel 6 leaves its values as they were.
    ASSERT_EQ(deliverAq(1'700'000'030, {{1, -80.0f, 20.0f, 60}}), 1);
    s = summaries();
    EXPECT_EQ(s[1].airQuality, 60);
    EXPECT_EQ(s[1].totalDutyCycle, 20);
    EXPECT_EQ(s[6].airQuality, 88);
    EXPECT_EQ(s[6].totalDutyCycle, 45);
    // The callback refers to locals of this test, so it is unhooked before they go out of scope;
    // TearDown still closes the buffer after that.
    seen->onNotify = nullptr;
}

// Monitoring again rebuilds the feeds over the new streams; the old buffers are closed with
// their streams.
TEST_F(ChannelSummaryTest, MonitoringAgainFeedsTheNewSummaries)
{
    // The old buffer belongs to the streams about to be replaced. Clearing the pointer keeps
    // TearDown from closing it again if a later step fails before the new buffer exists.
    buffer->close();
    buffer = nullptr;
    orvex::RfRange band{2'400'000'000LL, 2'483'500'000LL, L"2.4"};
    ASSERT_TRUE(impl->monitorBands(&band, 1));
    buffer = impl->createChannelSummaryBuffer(seen);
    ASSERT_NE(buffer, nullptr);
    // Still 13 and not 26, so the earlier feeds were replaced and not added to.
    EXPECT_EQ(impl->channelSummaryFeeds()->buffers().size(), 13u);
    ASSERT_EQ(deliverAq(1'700'000'040, {{3, -60.0f, 12.0f, 77}}), 1);
    EXPECT_EQ(summaries()[3].airQuality, 77);
    // Stopping empties the feeds, but the feeds object itself stays and can still be asked for its
    // buffers.
    impl->stopSensor();
    EXPECT_TRUE(impl->channelSummaryFeeds()->buffers().empty());
}

TEST_F(ChannelSummaryTest, TeardownLeavesBuffersAnsweringNothing)
{
    dutyInterferer(0x21, 4, 60.0f, {2});
    // Notifications so far show that the buffer's streams were live, so the zero counts below come
    // from the closing and not from a lack of data.
    const size_t before = seen->count();
    EXPECT_GT(before, 0u);
    impl->closeBackgroundStreams();
    EXPECT_EQ(buffer->getSummaryCount(), 0);
    EXPECT_EQ(buffer->getCategorySummaryCount(), 0);
}

} // namespace
