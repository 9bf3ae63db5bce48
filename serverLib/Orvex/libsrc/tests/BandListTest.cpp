/*
 * Runs a band list against a fake sensor and checks which bands it asks the sensor for, with what
 * timing, and how it answers questions afterwards. Each test first opens the sensor with some
 * radio bands in kHz, then hands over ranges in Hz, then compares the fake's recorded requests
 * with the list's own answers. A range's position in the request decides its band id: the first
 * gets 0, the next -1, then -2. Channels, band names, event forwarding and Wi-Fi capability are
 * checked on the same setup.
 */
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/fake/FakeMonitoredBand.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"
#include "serverLib/Qeb/QebEvent.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Ranges and channel edges are given in Hz, radio bands and sensor requests in kHz, so 2400 * MHz
// shows up at the sensor as 2400000.
constexpr int64_t MHz = 1000000;

// An open fake sensor with the given radio bands (kHz) and a band list over it.
class BandListTest : public ::testing::Test {
protected:
    // Radio bands and version are set before the sensor opens, and the list is built last. A
    // failed ASSERT here leaves only this helper, so bands stays null and the calling test still
    // goes on.
    void open(std::initializer_list<std::pair<uint32_t, uint32_t>> radioBands, uint32_t nsiVersion = 0x01020001)
    {
        for (auto [left, right] : radioBands)
            radios.push_back(sensor->addRadioBand(left, right, 1, -90, -20));
        sensor->setNsiVersion(nsiVersion);
        bool master = true;
        ASSERT_EQ(sensor->openSensor(&master, nullptr, nullptr, 0, nullptr, false), qeb::OPEN_OK);
        bands = std::make_unique<BandList>(sensor.get(), nullptr, &channels);
    }

    // Returns how many ranges really became bands, which can be fewer than were passed in.
    int monitor(std::vector<orvex::RfRange> ranges, bool allRadioBands = false)
    {
        return bands->monitor(ranges.data(), static_cast<int>(ranges.size()), 0, allRadioBands);
    }

    void TearDown() override
    {
        // bands is null when the sensor did not open or when a test has already reset the list.
        if (bands)
            bands->stopAll();
    }

    // Declared before channels and bands, so it is destroyed after them; the list is built from
    // raw pointers to both.
    std::unique_ptr<FakeQeb> sensor = std::make_unique<FakeQeb>(nullptr); // the sensor
    std::vector<FakeRadioBand*> radios;                                    // its radio bands
    ChannelDefinitionList channels;                                        // the instance's channels
    std::unique_ptr<BandList> bands;                                       // under test
};

orvex::RfRange range(int64_t low, int64_t high)
{
    return orvex::RfRange(low, high, L"r");
}

TEST_F(BandListTest, ExampleRangesGetIdsByPositionAndTimingsByCentre)
{
    // One version on each side of 0x01020000, the limit at which the 2.4 GHz dwell time changes
    // from 35 to 25 ms.
    for (uint32_t version : {0x01020001u, 0x01010000u}) {
        SCOPED_TRACE(version);
        // A fresh fake starts each pass with no recorded requests, so the count of three below
        // belongs to this pass alone.
        sensor = std::make_unique<FakeQeb>(nullptr);
        open({{2400000, 2500000}, {4900000, 5900000}, {902000, 928000}}, version);
        ASSERT_EQ(monitor({range(2400 * MHz, 2480 * MHz), range(5470 * MHz, 5530 * MHz), range(902 * MHz, 928 * MHz)}),
                  3);
        const auto calls = sensor->monitorRequests();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].updateMs, 1000u);
        EXPECT_EQ(calls[0].dwellMs, version >= 0x01020000 ? 25u : 35u);
        EXPECT_EQ(calls[1].updateMs, 2000u);
        EXPECT_EQ(calls[1].dwellMs, 21u);
        EXPECT_EQ(calls[2].updateMs, 1000u); // 26 MHz / 90,000 = 288, raised to 1,000
        EXPECT_EQ(calls[2].dwellMs, 35u);
        EXPECT_EQ(calls[0].leftKHz, 2400000u);
        EXPECT_EQ(calls[0].rightKHz, 2480000u);

        orvex::MonitoredBand out[4];
        // Bands come back in ascending id order, the reverse of the request: -2 is the 902 MHz
        // range that was passed third.
        ASSERT_EQ(bands->getMonitoredBands(out, 4), 3);
        EXPECT_EQ(out[0].getId(), -2);
        EXPECT_EQ(out[1].getId(), -1);
        EXPECT_EQ(out[2].getId(), 0);
        EXPECT_EQ(out[0].low, 902 * MHz);
        EXPECT_EQ(out[2].high, 2480 * MHz);
        EXPECT_EQ(out[2].minRefAmplitude, -90);
        EXPECT_EQ(out[2].maxRefAmplitude, -20);
        EXPECT_EQ(out[1].updateMs, 2000u);
        EXPECT_GT(out[2].numPoints, 0u);
        EXPECT_GT(out[2].resBWHz, 0);
        // A smaller array limits the result to its size, filled from the lowest id.
        EXPECT_EQ(bands->getMonitoredBands(out, 1), 1);
        EXPECT_EQ(out[0].getId(), -2);
        // The list must go while its sensor still exists, because the next pass replaces the
        // sensor it was built on.
        bands->stopAll();
        bands.reset();
    }
}

TEST_F(BandListTest, CentresOnTheLimitsGetTheTwoPointFourGigahertzTiming)
{
    open({{1900000, 5000000}});
    // The centres are 2000, 4900 and 1985 MHz. The first two lie exactly on the limits and count
    // as inside; the third gets the 35 ms dwell of the low bands.
    ASSERT_EQ(monitor({range(1990 * MHz, 2010 * MHz), range(4890 * MHz, 4910 * MHz), range(1980 * MHz, 1990 * MHz)}),
              3);
    const auto calls = sensor->monitorRequests();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].updateMs, 1000u);
    EXPECT_EQ(calls[0].dwellMs, 25u);
    EXPECT_EQ(calls[1].updateMs, 1000u);
    EXPECT_EQ(calls[1].dwellMs, 25u);
    EXPECT_EQ(calls[2].dwellMs, 35u); // just below 2 GHz
}

TEST_F(BandListTest, LowBandUpdateIntervalFollowsTheirTotalSpan)
{
    open({{700000, 1000000}, {2400000, 2500000}});
    // The two low ranges span 90 MHz each and share one interval: 180 MHz / 90,000 = 2000 ms.
    // Counting the 80 MHz of the 2.4 GHz range as well would give 2888.
    ASSERT_EQ(monitor({range(800 * MHz, 890 * MHz), range(2400 * MHz, 2480 * MHz), range(902 * MHz, 992 * MHz)}), 3);
    const auto calls = sensor->monitorRequests();
    EXPECT_EQ(calls[0].updateMs, 2000u); // 180 MHz / 90,000
    EXPECT_EQ(calls[1].updateMs, 1000u);
    EXPECT_EQ(calls[2].updateMs, 2000u);
}

TEST_F(BandListTest, SkippedRangesLeaveTheirIdUnused)
{
    open({{2400000, 2500000}, {4900000, 5900000}});
    radios[1]->refuse = true;
    // The first range has no radio band and the third is refused by its radio band, so ids 0 and
    // -2 stay free. The middle range keeps -1, the id of its position, and is not moved up to 0.
    ASSERT_EQ(monitor({range(3000 * MHz, 3100 * MHz), range(2400 * MHz, 2480 * MHz), range(5470 * MHz, 5530 * MHz)}),
              1);
    EXPECT_EQ(bands->bandCount(), 1);
    EXPECT_NE(bands->getMonitoredBand(-1), nullptr);
    EXPECT_EQ(bands->getMonitoredBand(0), nullptr);
    EXPECT_EQ(bands->getMonitoredBand(-2), nullptr);
    EXPECT_EQ(sensor->monitorRequests().size(), 1u);
}

TEST_F(BandListTest, AClientThatIsNotMasterMonitorsEveryRadioBand)
{
    open({{2400000, 2500000}, {5150000, 5850000}});
    // With the flag set the passed range is ignored: 902 MHz has no radio band here, yet two bands
    // start. Their ids follow the order of the radio bands, and each takes that band's full width.
    ASSERT_EQ(monitor({range(902 * MHz, 928 * MHz)}, true), 2);
    const auto calls = sensor->monitorRequests();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].leftKHz, 2400000u);
    EXPECT_EQ(calls[0].rightKHz, 2500000u);
    EXPECT_EQ(calls[1].leftKHz, 5150000u);
    EXPECT_EQ(calls[1].updateMs, 2000u);
    EXPECT_NE(bands->getMonitoredBand(-1), nullptr);
}

TEST_F(BandListTest, ChannelsReachTheSensorAndTheBandsThatHoldThem)
{
    channels.add(1, 2401 * MHz, 2423 * MHz, L"1");      // centre 2412 MHz
    channels.add(99, 2395 * MHz, 2405 * MHz, L"edge");  // centre on the band's left edge
    channels.add(36, 5170 * MHz, 5190 * MHz, L"36");    // in no band
    channels.add(3, 2380 * MHz, 2400 * MHz, L"out");    // beyond the 10 % margin
    open({{2400000, 2500000}});
    // A tenth of the 80 MHz span gives a margin of 8 MHz, so the list reaches down to 2392 MHz.
    // Channel 99 with its centre at 2400 is within it, channel 3 with its centre at 2390 is not.
    ASSERT_EQ(monitor({range(2400 * MHz, 2480 * MHz)}), 1);

    const auto maps = sensor->channelMaps();
    ASSERT_EQ(maps.size(), 1u);
    // The sensor gets all four channels, even those that no band holds. The id sent is the place
    // in the definition list counted from 1, not the channel number: entry 2 is channel 36 with id
    // 3.
    ASSERT_EQ(maps[0].entries.size(), 4u);
    EXPECT_EQ(maps[0].entries[0].channelId, 1u);
    EXPECT_EQ(maps[0].entries[0].centerKHz, 2412000u);
    EXPECT_EQ(maps[0].entries[0].halfWidthKHz, 11000u);
    EXPECT_EQ(maps[0].entries[2].channelId, 3u);

    const MonitoredBandEntry* entry = bands->find(0);
    ASSERT_NE(entry, nullptr);
    // The band itself takes a channel only if its centre is strictly inside, so the one centred on
    // the left edge is missing here although getChannels reports it.
    ASSERT_EQ(entry->channels->size(), 1u);
    EXPECT_EQ(entry->channels->at(0).getChannelNumber(), 1);

    EXPECT_EQ(bands->getChannelCount(), 2);
    Channel out[4];
    ASSERT_EQ(bands->getChannels(out, 4), 2);
    EXPECT_EQ(out[0].getId(), 1);
    EXPECT_EQ(out[1].getId(), 2);
    EXPECT_EQ(out[1].getChannelNumber(), 99);
    EXPECT_EQ(bands->getChannels(out, 1), 1);

    EXPECT_EQ(bands->bandIdOf(1), 0);
    EXPECT_EQ(bands->bandIdOf(2), BandList::kNoBand); // centre not strictly inside
    EXPECT_EQ(bands->bandIdOf(3), BandList::kNoBand);
    EXPECT_EQ(bands->bandIdOf(42), BandList::kNoBand);
    // Zero and negative arguments are band ids, not channel ids: 0 is monitored and comes back as
    // itself, -1 is not.
    EXPECT_EQ(bands->bandIdOf(0), 0);
    EXPECT_EQ(bands->bandIdOf(-1), BandList::kNoBand);
    EXPECT_EQ(bands->bandOfFrequency(range(2440 * MHz, 2440 * MHz)), 0);
    // The right edge does not belong to the band.
    EXPECT_EQ(bands->bandOfFrequency(range(2480 * MHz, 2480 * MHz)), BandList::kNoBand);
}

TEST_F(BandListTest, CeaseMonitoringStopsOneBandAndIgnoresUnknownIds)
{
    open({{2400000, 2500000}, {4900000, 5900000}});
    ASSERT_EQ(monitor({range(2400 * MHz, 2480 * MHz), range(5470 * MHz, 5530 * MHz)}), 2);
    // An unknown id must not reach the sensor or disturb the running bands.
    EXPECT_FALSE(bands->ceaseMonitoring(-7));
    EXPECT_EQ(sensor->stoppedBands(), 0);
    EXPECT_EQ(bands->bandCount(), 2);
    EXPECT_TRUE(bands->ceaseMonitoring(0));
    EXPECT_EQ(sensor->stoppedBands(), 1);
    EXPECT_EQ(bands->getMonitoredBand(0), nullptr);
    EXPECT_EQ(sensor->liveBands().size(), 1u);
    bands->stopAll();
    EXPECT_EQ(bands->bandCount(), 0);
    EXPECT_TRUE(sensor->liveBands().empty());
}

TEST_F(BandListTest, BandNamesPickTheirFormatByTheRightEdge)
{
    ASSERT_TRUE(loadOrvexResourceLibrary());
    open({{0, 3000000}});
    // A right edge below 1 MHz gives kHz, below 1 GHz gives MHz, and from 1 GHz on gives GHz.
    // Whole units are cut, not rounded: 100000 Hz becomes 0 MHz and 999999000 Hz becomes 999 MHz.
    const std::pair<orvex::RfRange, std::wstring> cases[] = {
        {range(100000, 999000), L"100 - 999 kHz"},
        {range(100000, 1000000), L"0 - 1 MHz"},
        {range(500 * MHz, 999999000), L"500 - 999 MHz"},
        {range(900 * MHz, 1000 * MHz), L"0.900 - 1.000 GHz"},
        {range(2400 * MHz, 2480 * MHz), L"2.400 - 2.480 GHz"}};
    std::vector<orvex::RfRange> ranges;
    for (const auto& c : cases)
        ranges.push_back(c.first);
    ASSERT_EQ(monitor(ranges), 5);
    // Range i got id -i, so the negated index finds its band.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::wstring(bands->getMonitoredBand(-i)->name), cases[i].second) << i;
    unloadOrvexResourceLibrary();

    // Without the module the names stay empty.
    bands->stopAll();
    ASSERT_EQ(monitor({range(2400 * MHz, 2480 * MHz)}), 1);
    EXPECT_EQ(std::wstring(bands->getMonitoredBand(0)->name), L"");
}

TEST_F(BandListTest, EventsGoToTheInstancesSink)
{
    struct Sink : QebCallback {
        void notify(QebEvent* e) override { codes.push_back(e->code); }
        std::vector<uint32_t> codes;
    } sink;
    open({{2400000, 2500000}});
    // The fixture's own list has no sink, so this test builds a second one. It is declared after
    // the sink and therefore destroyed before it.
    BandList list(sensor.get(), &sink, &channels);
    QebEvent event(qeb::QEB_WARNING, 0x70040000);
    list.notify(&event);
    EXPECT_EQ(sink.codes, std::vector<uint32_t>{0x70040000});
}

TEST(BandListWifiTest, WifiRangesIncludeTheirEnds)
{
    struct Case {
        uint32_t low, high;
        bool wifi;
    };
    // Touching a Wi-Fi range in a single kHz is enough: 2500000 and 2400000 count as inside, and
    // so does 5850000, while 5850001 is already outside.
    for (const Case& c : {Case{2500000, 2600000, true}, Case{2300000, 2400000, true}, Case{2500001, 4939999, false},
                          Case{4991000, 5149000, true}, Case{5850001, 6000000, false}, Case{902000, 928000, false},
                          Case{5850000, 5850000, true}})
        EXPECT_EQ(BandList::isWifiRange(c.low, c.high), c.wifi) << c.low << "-" << c.high;
}

TEST_F(BandListTest, WifiCapabilityFromTheMonitoredOrTheRadioBands)
{
    open({{902000, 928000}, {2400000, 2500000}});
    EXPECT_TRUE(BandList::radioBandsWifiCapable(sensor.get()));
    EXPECT_FALSE(BandList::radioBandsWifiCapable(nullptr));
    ASSERT_EQ(monitor({range(902 * MHz, 928 * MHz)}), 1);
    // Only monitored bands count here, so the answer is false although the sensor has a 2.4 GHz
    // radio band. The static check above looks at the radio bands instead.
    EXPECT_FALSE(bands->isWifiCapable());
    bands->stopAll();
    ASSERT_EQ(monitor({range(2400 * MHz, 2480 * MHz)}), 1);
    EXPECT_TRUE(bands->isWifiCapable());
}

} // namespace
