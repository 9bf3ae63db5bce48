// The library's whole live-spectrum path against the scripted sensor: initOrvex, start, monitor
// 2.4 GHz and 5 GHz, and read the hardware FFT records back through real-time FFT buffers.

#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebStreamRequest.h"

#include <vector>

namespace {

class LiveSpectrumFakeTest : public FakeSensorFixture {
protected:
    // Buffers are closed while their instance still exists, and the wait lets requested shutdowns
    // finish before the base fixture takes the fake sensor down. The instance is null if a test
    // failed before creating it.
    void TearDown() override
    {
        for (RtFftPlotBuffer* b : buffers)
            b->close();
        if (orvex)
            shutdownOrvex(orvex);
        EXPECT_TRUE(waitForRequestedShutdowns(10000));
        FakeSensorFixture::TearDown();
    }

    // Started and monitoring 2.4 GHz (band 0) and 5 GHz (band -1).
    void startMonitoring()
    {
        orvex = initOrvex(console, nullptr);
        ASSERT_NE(orvex, nullptr);
        bool master = false;
        ASSERT_EQ(orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4"}, {5150000000LL, 5850000000LL, L"5"}};
        ASSERT_TRUE(orvex->monitorBands(ranges, 2));
    }

    // Makes a buffer over the whole monitored band. It gives null when the band is not monitored
    // or has no request of that type; other buffers are remembered, so TearDown closes them and
    // tests need not.
    RtFftPlotBuffer* makeBuffer(int bandId, int fftType, std::shared_ptr<NotificationCallback> cb)
    {
        const orvex::MonitoredBand* band = orvex->getMonitoredBand(bandId);
        if (!band)
            return nullptr;
        RtFftPlotBuffer* b = orvex->createRtFftPlotBuffer(bandId, band->low, band->high, fftType, std::move(cb));
        if (b)
            buffers.push_back(b);
        return b;
    }

    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>(); // the console's callback
    Orvex* orvex = nullptr;                                                             // the primary instance
    std::vector<RtFftPlotBuffer*> buffers;                                              // closed at the end
};

TEST_F(LiveSpectrumFakeTest, MonitoredBandsFeedTheirRealTimeFftBuffers)
{
    startMonitoring();
    EXPECT_EQ(orvex->getLibStatus(), 5);
    const auto calls = link->current()->monitorRequests();
    ASSERT_EQ(calls.size(), 2u);
    // Calls come in the order of the ranges: 2.4 GHz first, then 5 GHz with a slower update and a
    // shorter dwell.
    EXPECT_EQ(calls[0].updateMs, 1000u);
    EXPECT_EQ(calls[0].dwellMs, 25u);
    EXPECT_EQ(calls[1].updateMs, 2000u);
    EXPECT_EQ(calls[1].dwellMs, 21u);
    EXPECT_EQ(link->current()->openStreams(qeb::REQ_HW_FFT).size(), 6u);

    auto plot = std::make_shared<RecordingNotification>();
    RtFftPlotBuffer* average = makeBuffer(0, 0, plot);
    ASSERT_NE(average, nullptr);
    // Before the first sweep the status is 0 and the point count unknown; the status turns to 2
    // once data has arrived.
    EXPECT_EQ(average->getStatus(), 0);
    EXPECT_EQ(average->getPointCount(), 0);

    // One sweep of 100 points with a peak at point 40, as the sensor would send it.
    std::vector<uint8_t> bytes(100, static_cast<uint8_t>(-90));
    // Each byte is a signed level: -45 is stored as 211 and must read back as -45.0.
    bytes[40] = static_cast<uint8_t>(-45);
    // Subtype 2 feeds buffers of library type 0, so the numbers of record and buffer differ on
    // purpose.
    link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1700000000, bytes, qeb::HWFFT_SUBTYPE_2));
    ASSERT_EQ(plot->count(), 1u);
    EXPECT_EQ(plot->seen()[0].msg, L"data available");
    EXPECT_EQ(average->getStatus(), 2);
    ASSERT_EQ(average->getPointCount(), 100);
    SoftSweep latest(100);
    ASSERT_EQ(average->getLatestSweep(latest), 100);
    EXPECT_FLOAT_EQ(latest.valueAt(40), -45.0f);
    EXPECT_FLOAT_EQ(latest.valueAt(39), -90.0f);
    EXPECT_EQ(latest.getTime(), 1700000000u);
}

TEST_F(LiveSpectrumFakeTest, TheThousandAndFirstSweepEvictsTheOldest)
{
    startMonitoring();
    // Type 2 reads the records of subtype 1 sent below.
    RtFftPlotBuffer* buffer = makeBuffer(-1, 2, std::make_shared<RecordingNotification>());
    ASSERT_NE(buffer, nullptr);
    for (int t = 1; t <= 1001; ++t)
        link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(t, {1, 2, 3, 4}, qeb::HWFFT_SUBTYPE_1));
    EXPECT_EQ(buffer->getSweepCount(), 1000);
    // Points sit in the upper 16 bits and sweeps in the lower: 4 points and 1000 sweeps give
    // 263144.
    EXPECT_EQ(buffer->getDimensions(), (4u << 16) | 1000u);
    FftSweepCache cache(1000, 4);
    ASSERT_EQ(buffer->getRecentSweeps(cache), 1000);
    // Sweeps come out oldest first. Times 1 to 1001 were sent and 1000 are kept, so time 1 is gone
    // and the cache runs from 2 to 1001.
    EXPECT_EQ(cache.front()->getTime(), 2u);
    EXPECT_EQ(cache.back()->getTime(), 1001u);
}

TEST_F(LiveSpectrumFakeTest, CeasingABandOrStoppingTheSensorLeavesBuffersClosedButSafe)
{
    startMonitoring();
    RtFftPlotBuffer* buffer = makeBuffer(0, 1, std::make_shared<RecordingNotification>());
    ASSERT_NE(buffer, nullptr);
    link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1, {10, 20}));
    EXPECT_EQ(buffer->getSweepCount(), 1);

    // Ceasing the band closes its requests under a buffer that is still held: the buffer must
    // report status 1 and read as empty, although it had one sweep.
    orvex->ceaseMonitoring(0);
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_EQ(buffer->getSweepCount(), 0);
    SoftSweep out(2);
    EXPECT_EQ(buffer->getLatestSweep(out), 0);
    EXPECT_EQ(makeBuffer(0, 1, console), nullptr) << "no request is left for the band";
    EXPECT_NE(makeBuffer(-1, 1, console), nullptr);

    // A stream closed by the sensor shows through the buffers and the instance's callback.
    RtFftPlotBuffer* other = buffers.back();
    // Band 0 has ceased, so the streams still open belong to band -1, whose buffer was the last
    // one remembered; the null result for band 0 was not stored.
    for (FakeQebStream* stream : link->current()->openStreams(qeb::REQ_HW_FFT)) {
        QebEvent closed(qeb::QEB_WARNING, 0x20000000);
        stream->streamRequest()->notify(&closed);
    }
    EXPECT_EQ(other->getStatus(), 1);
    // The console's callback may have recorded other messages too, so the event is searched for by
    // text and code rather than expected at a fixed place.
    bool told = false;
    for (const auto& seen : console->seen())
        told = told || (seen.msg == L"Qeb event" && seen.code == 0x20000000);
    EXPECT_TRUE(told);
    orvex->stopSensor();
    // Stopping brings the status from 5 back to 2, the value of a fresh status.
    EXPECT_EQ(orvex->getLibStatus(), 2);
    // The console closes its buffers after the sensor stopped (TearDown); until then they read nothing.
    for (RtFftPlotBuffer* b : buffers) {
        // Covers both the buffer whose band ceased and the one whose streams reported the event;
        // their pointers stay valid until close.
        EXPECT_EQ(b->getStatus(), 1);
        EXPECT_EQ(b->getSweepCount(), 0);
        EXPECT_EQ(b->getLatestSweep(out), 0);
    }
}

} // namespace
