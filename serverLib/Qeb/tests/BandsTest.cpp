/*
 * Drives radio bands, monitored bands, antennas and channel maps through a session that talks to a
 * ScriptedSensor. A test opens the session with openMaster, or with start and openLocal, acts on a
 * band or a map, then checks the returned values and the raw bytes of the commands the sensor
 * received. Scripts replace the sensor's answer to one command code, which is how refusals, odd
 * answers and silence are produced. With masterFlags at 0 the session becomes a slave, whose bands
 * come from the records in afterMasterId.
 */
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/commands/Prt1OpenCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"
#include "serverLib/Qeb/tests/SessionFixture.h"
#include "serverLib/Qeb/InterfererRequest.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebStream.h"

#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace qeb;
using Bytes = ScriptedSensor::Bytes;

namespace {

// Builds the record that tells a slave which templates are loaded: length at byte 0, record type
// at 2, offset of the list at 4, count at 8, then 32-bit ids from byte 12. Two ids make 12 + 4 * 2
// = 20 bytes. The count is a single byte, so a list must stay below 256 ids.
Bytes templateList(const std::vector<uint32_t>& ids)
{
    Bytes r(12 + 4 * ids.size(), 0);
    ScriptedSensor::putU16(r, 0, static_cast<uint16_t>(r.size()));
    ScriptedSensor::putU16(r, 2, 0x2224);
    ScriptedSensor::putU16(r, 4, 12);
    r[8] = static_cast<uint8_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        ScriptedSensor::putU32(r, 12 + 4 * i, ids[i]);
    return r;
}

class BandsTest : public SessionFixture {
protected:
    // Reads element 0 without a size check: a session with no bands gives a null pointer there,
    // which DegenerateMasterBandListsAreRefused relies on. Passing true selects the bands cloned
    // from the master.
    RadioBand* firstBand(bool masterBands = false) { return session->getRadioBands(masterBands)[0]; }
    void openMaster(ScriptedSensor::Setup setup = {})
    {
        // The setup is consumed by start. A failed ASSERT below leaves only this helper, not the
        // test that called it.
        start(std::move(setup));
        ASSERT_EQ(openLocal(), OPEN_OK);
    }
    // Takes pairs of centre and half width in kHz, so {2412000, 10000} spans 2402000 to 2422000.
    // Ids count up from 1 in the order given, before the session sorts or trims the map.
    ChannelMap mapOf(std::vector<std::pair<uint32_t, uint32_t>> channels)
    {
        ChannelMap m;
        uint32_t id = 1;
        for (auto [c, h] : channels)
            m.entries.push_back({id++, c, h});
        return m;
    }
};

TEST_F(BandsTest, StartingPointsAndResolution)
{
    start();
    struct Case {
        uint32_t left, right, points, resBW;
    };
    // The point counts agree with the standard resolutions, rounded to the nearest whole: 83500
    // kHz / 156.25 kHz = 534.4 gives 534, and 26000 / 46.875 = 554.7 gives 555. The sensor band
    // then reports width over points, 83500000 / 534 = 156367 Hz.
    for (const Case c : {Case{2400000, 2483500, 534, 156367}, Case{902000, 928000, 555, 46847}}) {
        SensorRadioBand radio(session, c.left, c.right, 312, 0, 0, 0, 0, 0, 0, 0, 0, 0, -100, -10, 1, 0, 0, nullptr);
        TestMonBandRequest request;
        auto band = std::make_unique<SensorMonitoredBand>(*session, radio, &request, c.left, c.right, 1000, 35, 0);
        EXPECT_EQ(band->getNumPoints(), c.points) << c.left;
        EXPECT_EQ(band->getResBWHz(), c.resBW) << c.left;
    }
    // The base class derives points from the standard resolution when given none.
    struct Plain : MonitoredBand {
        using MonitoredBand::MonitoredBand;
        QebStream* createStream(QebStreamRequest*) override { return nullptr; }
        bool stopMonitoring() override { return true; }
        bool setAntenna(AntennaSelect) override { return false; }
        int getAntenna() override { return 0; }
    };
    // Unlike the sensor band above, the base class keeps the standard resolution itself: 46875 Hz
    // here, not the 46847 Hz that 26 MHz over 555 points would give.
    Plain sub2(902000, 928000, 0, 0, 0, 0, 0, 0, false, nullptr);
    EXPECT_EQ(sub2.getResBWHz(), 46875u);
    EXPECT_EQ(sub2.getNumPoints(), 555u);
    Plain wide(2400000, 2483500, 0, 0, 0, 0, 0, 0, false, nullptr);
    EXPECT_EQ(wide.getResBWHz(), 156250u);
}

TEST_F(BandsTest, ZeroRequestMonitorsTheWholeBandWithDefaults)
{
    openMaster();
    TestMonBandRequest request;
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->getLeftBandEdgeKHz(), 2400000u);
    EXPECT_EQ(band->getRightBandEdgeKHz(), 2483500u);
    EXPECT_EQ(band->getNumPoints(), 534u);
    EXPECT_EQ(band->getRadioUsage(), 40u);
    EXPECT_EQ(request.grantedPoints, 534u);
    EXPECT_EQ(request.bandTiming, 1000u);
    EXPECT_EQ(request.msecsDwell, 25u); // RadioInfo lowers the default dwell
    const auto cmds = sensor->commandsOf(0x2011);
    ASSERT_EQ(cmds.size(), 1u);
    // Times in the request are milliseconds while these fields carry microseconds: the dwell of 25
    // becomes 25000 and the band timing of 1000 becomes 1000000.
    EXPECT_EQ(NsiBytes::getU32(cmds[0].data() + 28), 25000u);
    EXPECT_EQ(NsiBytes::getU32(cmds[0].data() + 36), 1000000u); // NSI 1.2 repeats the update
    EXPECT_EQ(NsiBytes::getU32(cmds[0].data() + 20), 1000u);
    EXPECT_TRUE(band->stopMonitoring());
    EXPECT_EQ(sensor->commandsOf(0x2012).size(), 1u);
}

TEST_F(BandsTest, MonitorBandFailuresGiveNoBand)
{
    openMaster();
    TestMonBandRequest request(ANTENNA_DEFAULT, 2410000, 2450000);
    // Refused: the request still holds the starting values.
    sensor->script(0x2011, [](const Bytes&) { return std::vector<Bytes>{ScriptedSensor::answer(0x2011, 0x2F01)}; });
    EXPECT_EQ(firstBand()->beginMonitoring(&request), nullptr);
    // 256 is the value the request starts with; a grant would have overwritten it, as the 534 in
    // the test before shows.
    EXPECT_EQ(request.grantedPoints, 256u);
    // An answer with no points would divide by zero.
    sensor->script(0x2011, [](const Bytes& c) {
        // The body starts at byte 6 of the answer. The band id is copied from the command, and
        // centre 2430000 with width 40000 matches the requested 2410000 to 2450000, so the point
        // count left at 0 is what is wrong with this answer.
        Bytes body(22, 0);
        std::memcpy(body.data() + 2, c.data() + 4, 4);
        ScriptedSensor::putU32(body, 6, 2430000);
        ScriptedSensor::putU32(body, 10, 40000);
        return std::vector<Bytes>{ScriptedSensor::answer(0x2011, 0, body)};
    });
    EXPECT_EQ(firstBand()->beginMonitoring(&request), nullptr);
    // An answer for another band leaves this one unopened.
    sensor->script(0x2011, [](const Bytes&) {
        Bytes body(22, 0);
        // 999 is not the id the command carried. The answer names 100 points so that the zero
        // count of the case above cannot be the reason for the refusal.
        ScriptedSensor::putU32(body, 2, 999);
        ScriptedSensor::putU16(body, 18, 100);
        return std::vector<Bytes>{ScriptedSensor::answer(0x2011, 0, body)};
    });
    EXPECT_EQ(firstBand()->beginMonitoring(&request), nullptr);
    // Wrong kinds and null requests.
    EXPECT_EQ(firstBand()->beginMonitoring(nullptr), nullptr);
}

TEST_F(BandsTest, StopReportsAFailedClose)
{
    openMaster();
    TestMonBandRequest request;
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    // A non-zero status in the answer to the close command is what makes stopMonitoring return
    // false.
    sensor->script(0x2012, [](const Bytes&) { return std::vector<Bytes>{ScriptedSensor::answer(0x2012, 0x2F01)}; });
    EXPECT_FALSE(band->stopMonitoring());
}

TEST_F(BandsTest, AnswerAfterTheWaiterGaveUpFinishesTheCommandAndTouchesNoBand)
{
    commandTimeout = 300ms; // the one command waited for here goes unanswered on purpose
    openMaster();
    // The sensor's script and the test body both use held, so each access takes this lock.
    std::mutex heldMutex;
    std::vector<Bytes> held;
    sensor->script(0x2011, [&](const Bytes& command) {
        std::lock_guard lock(heldMutex);
        held.push_back(command);
        // An empty list of answers means silence: the command is recorded but the waiter gets
        // nothing until its timeout.
        return std::vector<Bytes>{};
    });
    TestMonBandRequest request;
    // The wait ends unanswered: the band is refused and destroyed, its command stays pending.
    EXPECT_EQ(firstBand()->beginMonitoring(&request), nullptr);
    Bytes late;
    {
        std::lock_guard lock(heldMutex);
        ASSERT_EQ(held.size(), 1u);
        // The usual answer is built from the stored command, so it still matches that pending
        // command when sent late.
        late = sensor->defaultAnswer(held[0])[0];
    }
    // Its answer now finishes the pending command: it writes into the answer it shares with a
    // waiter that has gone, never into the destroyed band (AddressSanitizer watches).
    const uint64_t framed = session->recordsFramed();
    sensor->peer().send({late}, true);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (session->recordsFramed() == framed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(session->recordsFramed(), framed);
    EXPECT_TRUE(session->isOpen());
    // A second band's answer is matched to the second command, not taken by the finished first.
    sensor->script(0x2011, {});
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(sensor->commandsOf(0x2011).size(), 2u);
    EXPECT_TRUE(band->stopMonitoring());
}

TEST_F(BandsTest, AntennaSelection)
{
    openMaster();
    // The mask has a bit for each antenna number: 0x0F covers 0 to 3, so 5 is refused here and 4
    // is refused for the band further down. The refused call also sends no 0x201A, since the count
    // below comes from the two good calls alone.
    EXPECT_FALSE(session->setAntenna(static_cast<AntennaSelect>(5))); // not in the mask 0x0F
    EXPECT_TRUE(session->setAntenna(ANTENNA_EXTERNAL));
    EXPECT_TRUE(session->setAntenna(ANTENNA_EXTERNAL));
    // Each call has sent whatever it sends before it returned; the sensor has read all of it.
    ASSERT_TRUE(sensor->peer().sync(patience));
    EXPECT_EQ(sensor->commandsOf(0x201D).size(), 1u); // one test within 5 s
    EXPECT_EQ(sensor->commandsOf(0x201A).size(), 2u);

    // An unsupported antenna in a request falls back to the default.
    TestMonBandRequest request(static_cast<AntennaSelect>(6));
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    // The default is 3 in this session, and it must show in two places: in the band and in byte 34
    // of the command that opened it.
    EXPECT_EQ(band->getAntenna(), 3);
    EXPECT_EQ(sensor->commandsOf(0x2011).back()[34], 3);
    EXPECT_TRUE(band->setAntenna(static_cast<AntennaSelect>(2)));
    EXPECT_EQ(band->getAntenna(), 2);
    const auto set = sensor->commandsOf(0x201A).back();
    EXPECT_EQ(NsiBytes::getU32(set.data() + 4), 1u); // the band's stream id
    EXPECT_EQ(set[8], 2);
    EXPECT_FALSE(band->setAntenna(static_cast<AntennaSelect>(4)));
    EXPECT_TRUE(band->stopMonitoring());
}

// A slave takes its bands from the master's list and sends neither the open nor the close command.
// The list entry holds id, centre, width and update time in microseconds, followed by points and
// antenna for the list. Centre 2437000 with width 80000 gives edges 2397000 and 2477000; 80 MHz
// over 128 points gives 625000 Hz; 500000 microseconds become a timing of 500.
TEST_F(BandsTest, SlaveClonesTheMastersBands)
{
    ScriptedSensor::Setup setup;
    setup.masterFlags = 0;
    setup.afterMasterId = {ScriptedSensor::bandList({{7, 2437000, 80000, 500000}}, 128, 1), templateList({77})};
    start(setup);
    bool master = true;
    ASSERT_EQ(openLocal(&master), OPEN_OK);
    EXPECT_FALSE(master);
    // The counter follows the master's band id 7.
    EXPECT_EQ(session->streamIdCounter(), 7u);
    EXPECT_EQ(session->getLoadedTemplateIds(), std::vector<uint32_t>{77});
    RadioBand* clone = firstBand(true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->leftKHz, 2397000u);
    EXPECT_EQ(clone->rightKHz, 2477000u);
    EXPECT_EQ(firstBand(false)->leftKHz, 2400000u);

    TestMonBandRequest request;
    EXPECT_EQ(firstBand(false)->beginMonitoring(&request), nullptr); // a slave uses the master's bands
    MonitoredBand* band = clone->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->getNumPoints(), 128u);
    EXPECT_EQ(band->getResBWHz(), 625000u);
    EXPECT_EQ(request.bandTiming, 500u);
    EXPECT_EQ(band->getAntenna(), 1);
    EXPECT_TRUE(sensor->commandsOf(0x2011).empty());
    EXPECT_TRUE(band->stopMonitoring());
    EXPECT_TRUE(sensor->commandsOf(0x2012).empty());
}

TEST_F(BandsTest, DegenerateMasterBandListsAreRefused)
{
    ScriptedSensor::Setup setup;
    setup.masterFlags = 0;
    // With a point count of 0 the clone itself exists, but monitoring it is refused, since the
    // resolution is a division by the points.
    setup.afterMasterId = {ScriptedSensor::bandList({{7, 2437000, 80000, 500000}}, 0, 1), templateList({})};
    start(setup);
    ASSERT_EQ(openLocal(), OPEN_OK);
    TestMonBandRequest request;
    EXPECT_EQ(firstBand(true)->beginMonitoring(&request), nullptr); // no points

    ScriptedSensor::Setup strideZero;
    strideZero.masterFlags = 0;
    // The last argument sets the entry stride to 0. Such a list cannot be walked, so no band is
    // cloned at all.
    strideZero.afterMasterId = {ScriptedSensor::bandList({{7, 2437000, 80000, 500000}}, 128, 1, 0), templateList({})};
    // The first session has to end before start can run again with another setup. The framework
    // calls TearDown once more after the test, so the fixture's TearDown must stand being run
    // twice.
    TearDown();
    session = nullptr;
    start(strideZero);
    ASSERT_EQ(openLocal(), OPEN_OK);
    EXPECT_EQ(firstBand(true), nullptr);
}

TEST_F(BandsTest, ChannelMapKeepsChannelsInsideMonitoredBands)
{
    openMaster();
    TestMonBandRequest request(ANTENNA_DEFAULT, 2400000, 2450000);
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    // The monitored range is 2400000 to 2450000. The channel at 2462000 begins at 2452000 and
    // 5180000 lies far outside, so both go; 2437000 ends at 2447000 and stays. The caller's own
    // map is trimmed and sorted by centre in place.
    ChannelMap map = mapOf({{2462000, 10000}, {2437000, 10000}, {2412000, 10000}, {5180000, 10000}});
    session->setChannelMap(&map);
    ASSERT_EQ(map.entries.size(), 2u);
    EXPECT_EQ(map.entries[0].centerKHz, 2412000u);
    EXPECT_EQ(map.entries[1].centerKHz, 2437000u);
    const auto sets = sensor->commandsOf(0x2025);
    ASSERT_EQ(sets.size(), 1u);
    // Bytes 4 and 5 are the size of a group header and the number of groups; the first group
    // starts at byte 8 with its channel count.
    EXPECT_EQ(sets[0][4], 10);
    EXPECT_EQ(sets[0][5], 1);
    EXPECT_EQ(sets[0][8], 2); // both channels in one group

    ChannelMap outside = mapOf({{5180000, 10000}});
    session->setChannelMap(&outside);
    EXPECT_TRUE(outside.entries.empty());
    // The count is still 1: a map left empty by the trimming sends no command.
    EXPECT_EQ(sensor->commandsOf(0x2025).size(), 1u);
    EXPECT_TRUE(band->stopMonitoring());
}

TEST_F(BandsTest, WifiCommandsCarryOnlyWifiChannels)
{
    openMaster();
    ChannelMap map = mapOf({{2412000, 10000}, {2450000, 10000}, {2437000, 10000}});
    session->setChannelMap(&map);
    // With no band monitored nothing is trimmed, so 2450000, which is no Wi-Fi channel centre,
    // stays in the map and has to be left out by the commands themselves.
    ASSERT_EQ(map.entries.size(), 3u);

    // Both commands read the session's channel map while being built, so they are constructed
    // under the session lock, which is released before the checks.
    auto busy = session->busy();
    Prt1OpenCmd detect(*session, nullptr, true);
    TestWifiRequest wifi;
    PrtMntrCmd monitor(*session, &wifi, &wifi, nullptr);
    busy.unlock();
    // Fewer channels than the map: the detection record shrinks, the monitor record does not.
    ASSERT_EQ(detect.length, 8 + 4 * 2);
    EXPECT_EQ(NsiBytes::getU16(detect.bytes() + 4), 8);
    EXPECT_EQ(detect.bytes()[6], 2);
    EXPECT_EQ(NsiBytes::getU32(detect.bytes() + 8), 2412000u);
    EXPECT_EQ(NsiBytes::getU32(detect.bytes() + 12), 2437000u);
    // Sized for the three channels of the map, 18 + 2 * 3 = 24 bytes, while the count in byte 15
    // says that two are used. Centres here are 16-bit MHz, where the detection record has 32-bit
    // kHz.
    EXPECT_EQ(monitor.length, 18 + 2 * 3);
    EXPECT_EQ(monitor.bytes()[15], 2);
    EXPECT_EQ(NsiBytes::getU16(monitor.bytes() + 18), 2412);
    EXPECT_EQ(NsiBytes::getU16(monitor.bytes() + 20), 2437);
}

TEST_F(BandsTest, StopAfterTheSessionClosedReportsFailure)
{
    openMaster();
    TestMonBandRequest request;
    MonitoredBand* band = firstBand()->beginMonitoring(&request);
    ASSERT_NE(band, nullptr);
    sensor->peer().dropLink();
    // The session notices the lost link in its own time; stopping before the fatal event could
    // still find it open.
    ASSERT_TRUE(events.waitForCode(EventCode::fatal, patience));
    EXPECT_FALSE(band->stopMonitoring());
}

TEST_F(BandsTest, NinthChannelGroupIsDropped)
{
    openMaster();
    std::vector<std::pair<uint32_t, uint32_t>> channels;
    // Neighbouring channels alternate between two widths, so each starts a group of its own:
    // twelve groups, of which eight are sent. A group is a 10-byte header and one 4-byte centre,
    // 14 bytes, so the eighth centre lies at 8 + 7 * 14 + 10 = 116 and must be 2445000.
    for (uint32_t i = 0; i < 12; ++i)
        channels.push_back({2410000 + 5000 * i, i % 2 ? 5000u : 10000u});
    ChannelMap map = mapOf(channels);
    session->setChannelMap(&map);
    const auto sets = sensor->commandsOf(0x2025);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0][5], 8);
    EXPECT_EQ(sets[0].size(), 8u + 8 * (10 + 4));
    EXPECT_EQ(NsiBytes::getU32(sets[0].data() + 8 + 7 * 14 + 10), 2410000u + 5000 * 7);
}

TEST_F(BandsTest, GroupHeaderIsShortAtExactlyOnePointTwo)
{
    ScriptedSensor::Setup setup;
    setup.peer.version = 0x01020000;
    openMaster(setup);
    ChannelMap map = mapOf({{2412000, 10000}, {2437000, 10000}});
    session->setChannelMap(&map);
    const auto sets = sensor->commandsOf(0x2025);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0][4], 6);
    // 8 bytes of record header, a 6-byte group header and two 4-byte centres: 22 bytes. Sessions
    // opened with the default version get 10-byte group headers instead.
    EXPECT_EQ(sets[0].size(), 8u + 6 + 8);
}

TEST_F(BandsTest, SlaveOnOnePointOneKeepsTheSensorsChannels)
{
    ScriptedSensor::Setup setup;
    setup.peer.version = 0x01010000;
    setup.masterFlags = 0;
    setup.afterMasterId = {ScriptedSensor::bandList({{3, 2437000, 80000, 1000000}}, 512, 0), templateList({77})};
    start(setup);
    ASSERT_EQ(openLocal(), OPEN_OK);
    sensor->script(0x2024, [](const Bytes&) {
        // The pair holds the lower and upper edge of a channel. Its middle, (2427500 + 2446500) /
        // 2, is 2437000, so that map entry stays, although its own edges lie 500 kHz further out
        // on both sides.
        Bytes body(18, 0); // from +6: list offset 16 at +12, count at +14, one pair at +16
        ScriptedSensor::putU16(body, 6, 16);
        body[8] = 1;
        ScriptedSensor::putU32(body, 10, 2427500);
        ScriptedSensor::putU32(body, 14, 2446500);
        return std::vector<Bytes>{ScriptedSensor::answer(0x2024, 0, body)};
    });
    ChannelMap map = mapOf({{2412000, 10000}, {2437000, 10000}});
    session->setChannelMap(&map);
    const auto lists = sensor->commandsOf(0x2024);
    ASSERT_EQ(lists.size(), 1u);
    // The slave asks for the channels of a loaded template, here 77, the id from the master's
    // list.
    EXPECT_EQ(NsiBytes::getU32(lists[0].data() + 4), 77u);
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries[0].centerKHz, 2437000u);
    EXPECT_TRUE(sensor->commandsOf(0x2025).empty()); // a slave sends no channels
}

TEST_F(BandsTest, SlaveRecordsNameChannelsOfTheSensorsOwnList)
{
    // The sensor works on channels 1, 6 and 11 (the master's channel map record); this console
    // asks for 6 alone. Channel sets count the sensor's channels.
    Bytes channels(26, 0);
    ScriptedSensor::putU16(channels, 0, 26);
    ScriptedSensor::putU16(channels, 2, 0x2225);
    channels[4] = 6; // group header size
    channels[5] = 1; // one group
    channels[6] = 8; // at byte 8
    channels[8] = 3; // of three channels
    ScriptedSensor::putU32(channels, 10, 20000); // 20 MHz wide
    const uint32_t centres[] = {2412000, 2437000, 2462000};
    for (int i = 0; i < 3; ++i)
        ScriptedSensor::putU32(channels, 14 + 4 * i, centres[i]);
    ScriptedSensor::Setup setup;
    setup.masterFlags = 0;
    setup.afterMasterId = {ScriptedSensor::bandList({{3, 2437000, 80000, 1000000}}, 512, 0), channels};
    start(setup);
    ASSERT_EQ(openLocal(), OPEN_OK);
    ChannelMap map = mapOf({{2437000, 10000}});
    session->setChannelMap(&map);
    ASSERT_EQ(map.entries.size(), 1u);
    ASSERT_NE(session->sensorChannelList(), nullptr);
    ASSERT_EQ(session->sensorChannelList()->entries.size(), 3u);

    // Records arrive on another thread than the test's, hence the mutex. A message of another kind
    // is stored as a null pointer, which the check after the loop reports.
    struct Interferers : InterfererRequest {
        void notify(QebEvent*) override {}
        void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override
        {
            std::lock_guard lock(mutex);
            records.push_back(std::dynamic_pointer_cast<InterfererEventData>(msg));
        }
        std::mutex mutex;
        std::vector<std::shared_ptr<InterfererEventData>> records;
    } interferers;
    QebStream* stream = session->createEventStream(&interferers);
    ASSERT_NE(stream, nullptr);
    // A transmitter on the sensor's second channel (6): bit 1 of its channel set.
    Bytes up(28, 0);
    ScriptedSensor::putU16(up, 0, 28);
    ScriptedSensor::putU16(up, 2, 0x2219);
    ScriptedSensor::putU32(up, 4, 0x1234);
    ScriptedSensor::putU32(up, 16, 1u << 9);
    up[21] = 24;
    // Value 2 sets bit 1, the second channel of the sensor's list, 2437000. Counted against the
    // console's one-channel map the same bit would name nothing.
    ScriptedSensor::putU32(up, 24, 2);
    sensor->peer().send({up}, true);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            // The lock ends with this inner block, so the delivering thread can store its record
            // while the test sleeps.
            std::lock_guard lock(interferers.mutex);
            if (!interferers.records.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no interferer record delivered";
        std::this_thread::sleep_for(5ms);
    }
    const auto& record = interferers.records[0];
    ASSERT_TRUE(record);
    EXPECT_EQ(record->hasChannelMap, 1);
    ASSERT_TRUE(record->channelMap);
    ASSERT_EQ(record->channelMap->entries.size(), 1u);
    EXPECT_EQ(record->channelMap->entries[0].centerKHz, 2437000u);
    // The request is a local object the stream points to, so the stream is closed while the
    // request still exists.
    EXPECT_TRUE(stream->closeStream());
}

} // namespace
