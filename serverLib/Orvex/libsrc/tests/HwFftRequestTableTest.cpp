/*
 * Checks how the table opens one hardware FFT request per band and type, finds them by key, closes
 * them, and makes plot buffers on top of them. The fixture monitors two bands on a fake sensor, so
 * tests can count the streams the sensor sees open or closed and push records straight into a
 * request. Closing and freeing are separate steps: a closed request stays callable until the table
 * releases it.
 */
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HwFftRequestTable.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/RtFftPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Ranges for the library are in Hz and need 64 bits (2400 MHz is 2,400,000,000), while the fake
// radio bands below are given in kHz.
constexpr int64_t MHz = 1000000;

// Two monitored bands (ids 0 and -1) on an open fake sensor.
class HwFftRequestTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 80 points over the monitored 2400-2480 MHz make each point 1 MHz wide, so a point's
        // index is its offset from 2400 in MHz. The window checks below rely on this.
        sensor->addRadioBand(2400000, 2500000)->points = 80;
        sensor->addRadioBand(4900000, 5900000)->points = 200;
        bool master = true;
        ASSERT_EQ(sensor->openSensor(&master, nullptr, nullptr, 0, nullptr, false), qeb::OPEN_OK);
        orvex::RfRange ranges[2] = {{2400 * MHz, 2480 * MHz, L"a"}, {5470 * MHz, 5530 * MHz, L"b"}};
        ASSERT_EQ(bands.monitor(ranges, 2, 0, false), 2);
    }
    void TearDown() override
    {
        // The table goes first because its requests were opened on the monitored bands that
        // stopAll then ends.
        table.reset();
        bands.stopAll();
    }

    // Declared first so that it is destroyed last: the band list below keeps working with a raw
    // pointer to it.
    std::unique_ptr<FakeQeb> sensor = std::make_unique<FakeQeb>(nullptr);             // the sensor
    ChannelDefinitionList channels;                                                    // none
    BandList bands{sensor.get(), nullptr, &channels};                                  // ids 0 and -1
    NotificationRelay relay{nullptr};                                                  // no console
    OpenBuffers buffers;                                                               // the buffers made
    std::unique_ptr<HwFftRequestTable> table = std::make_unique<HwFftRequestTable>(buffers); // under test
};

TEST(HwFftKeyTest, KeysCarryTheBandIdInTheUpperHalf)
{
    EXPECT_EQ(HwFftRequestTable::keyOf(0, 1), 1);
    // The low half holds the type and the upper half the band id cut to 16 bits: -1 becomes
    // 0xFFFF, giving 0xFFFF0002 for type 2.
    EXPECT_EQ(static_cast<uint32_t>(HwFftRequestTable::keyOf(-1, 2)), 0xFFFF0002u);
    EXPECT_EQ(static_cast<uint32_t>(HwFftRequestTable::keyOf(-2, 4)), 0xFFFE0004u);
    EXPECT_EQ(HwFftRequestTable::fftTypes(false), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(HwFftRequestTable::fftTypes(true), (std::vector<int>{1, 3, 4}));
}

TEST_F(HwFftRequestTableTest, OneRequestPerBandAndType)
{
    for (bool hd : {false, true}) {
        SCOPED_TRACE(hd);
        // Two bands times three types give six requests. The second pass reopens the same table
        // after closeAll, so closing must leave it usable.
        ASSERT_TRUE(table->open(bands, &relay, hd));
        EXPECT_EQ(table->size(), 6u);
        EXPECT_EQ(sensor->openStreams(qeb::REQ_HW_FFT).size(), 6u);
        std::set<int> subTypes;
        for (FakeQebStream* s : sensor->openStreams(qeb::REQ_HW_FFT))
            subTypes.insert(static_cast<HardwareFftRequest*>(s->streamRequest())->subType);
        // Library types and sensor subtypes are numbered differently: types 1, 3, 4 ask for
        // subtypes 0, 3, 4. Both bands ask for the same three, so six streams leave three values
        // in the set.
        EXPECT_EQ(subTypes, hd ? (std::set<int>{0, 3, 4}) : (std::set<int>{0, 1, 2}));
        for (int band : {0, -1})
            for (int type : HwFftRequestTable::fftTypes(hd)) {
                HardwareFftRequestImpl* r = table->find(band, type);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->getBandId(), band);
                EXPECT_EQ(r->getFftType(), type);
            }
        // No band has id -2, so the lookup gives null instead of adding an entry; the size is
        // still six afterwards.
        EXPECT_EQ(table->find(-2, 1), nullptr);
        EXPECT_EQ(table->streams().size(), 6u);
        table->closeAll();
        EXPECT_TRUE(table->empty());
        EXPECT_TRUE(sensor->openStreams(qeb::REQ_HW_FFT).empty());
    }
}

TEST_F(HwFftRequestTableTest, CloseBandClosesOnlyThatBandsRequests)
{
    ASSERT_TRUE(table->open(bands, &relay, false));
    table->closeBand(0);
    EXPECT_EQ(table->size(), 3u);
    EXPECT_EQ(table->find(0, 1), nullptr);
    EXPECT_NE(table->find(-1, 1), nullptr);
    EXPECT_EQ(sensor->closedStreams(), 3);
}

TEST_F(HwFftRequestTableTest, AClosedRequestStaysSafeToCallUntilReleased)
{
    ASSERT_TRUE(table->open(bands, &relay, false));
    // Taken before the close, because find no longer returns the request afterwards. The pointer
    // may be used up to releaseRetired and not beyond it.
    HardwareFftRequestImpl* late = table->find(0, 1);
    table->closeAll();
    // What a link thread still holding the request may do after the close.
    late->writeStreamMsg(hwFftRecord(1, {1}));
    EXPECT_EQ(late->getStatus(), 1);
    EXPECT_EQ(late->getMonitoredBand(), nullptr);
    table->releaseRetired();
}

TEST_F(HwFftRequestTableTest, PlotBuffersFindTheirRequestAndRoundToKilohertz)
{
    ASSERT_TRUE(table->open(bands, &relay, false));
    auto cb = std::make_shared<RecordingNotification>();
    // Band -3 is not monitored, and type 3 belongs to the HD set while the table was opened
    // without HD; either miss gives null.
    EXPECT_EQ(table->createPlotBuffer(-3, 2400 * MHz, 2480 * MHz, 1, cb), nullptr);
    EXPECT_EQ(table->createPlotBuffer(0, 2400 * MHz, 2480 * MHz, 3, cb), nullptr);

    HardwareFftRequestImpl* request = table->find(0, 1);
    // This sweep sets the point count at 80 before the windows are worked out. No buffer exists
    // yet, so the callback does not count it.
    request->writeStreamMsg(hwFftRecord(1, std::vector<uint8_t>(80, 0)));
    // Equal start and stop: the window runs to the band's right edge.
    auto* whole = static_cast<RtFftPlotBufferImpl*>(table->createPlotBuffer(0, 2440 * MHz, 2440 * MHz, 1, cb));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->first(), 40);
    EXPECT_EQ(whole->last(), 79);
    // 2,419,999,500 Hz rounds up to 2,420,000 kHz; 2,460,000,499 Hz down to 2,460,000 kHz.
    auto* part = static_cast<RtFftPlotBufferImpl*>(table->createPlotBuffer(0, 2419999500, 2460000499, 1, cb));
    ASSERT_NE(part, nullptr);
    // The stop is exclusive: 2420 - 2400 gives first point 20, and 2460 - 2400 = 60 gives last
    // point 59.
    EXPECT_EQ(part->first(), 20);
    EXPECT_EQ(part->last(), 59);

    request->writeStreamMsg(hwFftRecord(2, std::vector<uint8_t>(80, 0)));
    EXPECT_EQ(cb->count(), 2u); // registered once per buffer: both hear the sweep
    whole->close();
    part->close();
    // The request is still open and takes the sweep, but with both buffers closed the callback
    // count must stay at 2.
    request->writeStreamMsg(hwFftRecord(3, std::vector<uint8_t>(80, 0)));
    EXPECT_EQ(cb->count(), 2u);
}

} // namespace
