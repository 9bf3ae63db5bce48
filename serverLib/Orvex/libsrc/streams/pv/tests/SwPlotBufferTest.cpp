/*
 * Exercises the power-versus-frequency and power-versus-time buffers through OrvexImpl on a fake
 * sensor link. Tests create buffers as the console would, then push records and events in from the
 * link's side and check parameters, sweeps, callbacks and open streams. Several compare the size
 * of the OpenBuffers library before and after to show whether buffers were freed. The fixture
 * starts the sensor and monitors one band first, as streams are opened on a monitored band.
 */
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/records/PvfData.h"
#include "serverLib/Qeb/records/PvtData.h"
#include "serverLib/testsupport/LogCapture.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include <memory>
#include <vector>

namespace {

// Owns a started instance with one monitored band, and offers request parameters and record
// delivery to the tests.
class SwPlotBufferTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        console = std::make_shared<RecordingNotification>();
        impl = std::make_unique<OrvexImpl>(console, nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        // 2400 to 2483.5 MHz, given in Hz, while the stream parameters use kHz; the centre of
        // 2'437'000 kHz lies inside it.
        orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
        ASSERT_TRUE(impl->monitorBands(&band, 1));
        // Taken after the band is monitored, so whatever the setup itself left in the library is
        // not mistaken for a leak.
        openAtStart = OpenBuffers::library().size();
    }
    void TearDown() override
    {
        // A test may already have reset impl, hence the check. The instance goes before the base
        // fixture tears down the fake sensor it uses.
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }

    // Two calls that differ only in points describe the same stream. The option flag is set here
    // so that a test can see it missing from the running parameters.
    static SwPvfStreamParams pvf(uint32_t points = 256)
    {
        SwPvfStreamParams p;
        p.bandId = 0;
        p.centreKHz = 2'437'000;
        p.spanKHz = 20'000;
        p.points = points;
        p.referenceAmplitude = -20;
        p.optionFlag = true;
        return p;
    }
    static SwPvtStreamParams pvt()
    {
        SwPvtStreamParams p;
        p.bandId = 0;
        p.centreKHz = 2'437'000;
        p.sweepUsecs = 1'000;
        p.points = 100;
        return p;
    }
    std::vector<FakeQebStream*> streams(qeb::RequestType type) { return link->current()->openStreams(type); }
    // Sends one record to the open power-versus-frequency streams, with as many points as values.
    // The levels have fractions and triggered has a bit above the low byte, so the conversions on
    // the first record show in the result.
    void deliverPvf(std::vector<float> values, uint32_t centre = 2'437'000)
    {
        auto record = std::make_shared<PvfData>();
        record->centerFreqKHz = centre;
        record->spanKHz = 20'000;
        record->count = static_cast<uint32_t>(values.size());
        record->sensorLevel = -7.9f;
        record->recordLevel = -3.2f;
        record->triggered = 0x101;
        record->data = std::shared_ptr<float[]>(new float[values.size()]);
        for (size_t i = 0; i < values.size(); ++i) record->data[i] = values[i];
        link->current()->deliver(qeb::REQ_PVF, record);
    }

    std::shared_ptr<RecordingNotification> console;
    std::unique_ptr<OrvexImpl> impl;
    size_t openAtStart = 0;
};

// Covers sharing from the first request to the last close: one sensor stream, one sweep for both
// readers, and a separate stream once a compared parameter differs.
TEST_F(SwPlotBufferTest, MatchingConsumersShareOneStreamAndReadTheSameSweep)
{
    auto first = std::make_shared<RecordingNotification>();
    auto second = std::make_shared<RecordingNotification>();
    SwPvfStreamParams a = pvf(256);
    // Differs from a in points and trigger only, the parameters that matching ignores.
    SwPvfStreamParams b = pvf(512);
    b.trigger.triggerEnabled = true;
    SwPlotBuffer* one = impl->createPvfPlotBuffer(&a, first);
    SwPlotBuffer* two = impl->createPvfPlotBuffer(&b, second);
    ASSERT_TRUE(one && two);
    // Each consumer gets an object of its own, although one sensor stream serves both.
    EXPECT_NE(one, two);
    EXPECT_EQ(streams(qeb::REQ_PVF).size(), 1u) << "points and trigger are not compared";

    // Starts with 7 points so that the drop to 0 shows the target being emptied.
    SoftSweep sweep(7);
    EXPECT_EQ(two->getSweep(sweep), 0) << "no sweep before the first record";
    EXPECT_EQ(sweep.getCount(), 0u);
    // The second consumer asked for 512, but the stream was opened with the first request's 256.
    EXPECT_EQ(two->getParams()->points, 256u) << "the stream's requested parameters";
    EXPECT_EQ(two->getStatus(), 0);

    deliverPvf({-90, -80, -70});
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 1u);
    EXPECT_EQ(two->getSweep(sweep), 3);
    EXPECT_FLOAT_EQ(sweep.valueAt(2), -70.0f);
    EXPECT_EQ(two->getStatus(), 2);
    const SwPvfStreamParams* running = one->getParams();
    EXPECT_EQ(running->centreKHz, 2'437'000u);
    // Now the record's count, no longer the requested 256, since the first record created the
    // running parameters.
    EXPECT_EQ(running->points, 3u);
    EXPECT_EQ(running->triggered, 1) << "low byte";
    EXPECT_EQ(running->sensorLevel, -7) << "truncated";
    EXPECT_EQ(running->recordLevel, -3);
    EXPECT_EQ(running->bandId, 0);
    // Requested as true; the record does not supply it, so the running set has the default.
    EXPECT_FALSE(running->optionFlag);

    deliverPvf({-1, -2, -3, -4, -5});
    EXPECT_EQ(one->getSweep(sweep), 5) << "a new point count replaces the sweep and resizes the target";

    SwPvfStreamParams other = pvf();
    // Span is compared, so neither the requested nor the running 20'000 matches.
    other.spanKHz = 40'000;
    SwPlotBuffer* three = impl->createPvfPlotBuffer(&other, std::make_shared<RecordingNotification>());
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(streams(qeb::REQ_PVF).size(), 2u) << "another span is another stream";
    three->close();
    // The shared stream has to stay open for the second consumer, which leaves one stream after
    // this and the previous close.
    one->close();
    EXPECT_EQ(streams(qeb::REQ_PVF).size(), 1u);
    two->close();
    EXPECT_TRUE(streams(qeb::REQ_PVF).empty()) << "the last consumer closes the stream";
}

// All four requests match, so the limit of 3 is reached by consumers of a single stream, not by
// separate streams.
TEST_F(SwPlotBufferTest, FourthConsumerIsToldTheLimitAndHearsNothingMore)
{
    std::vector<std::shared_ptr<RecordingNotification>> callbacks;
    std::vector<SwPlotBuffer*> buffers;
    SwPvfStreamParams p = pvf();
    for (int i = 0; i < 4; ++i) {
        callbacks.push_back(std::make_shared<RecordingNotification>());
        buffers.push_back(impl->createPvfPlotBuffer(&p, callbacks.back()));
        ASSERT_NE(buffers.back(), nullptr) << i;
    }
    // The accepted consumers have heard nothing yet, as no record was delivered; the fourth has
    // one message, the refusal.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(callbacks[i]->count(), 0u) << i;
    ASSERT_EQ(callbacks[3]->count(), 1u);
    EXPECT_EQ(callbacks[3]->seen()[0].status, 1);
    EXPECT_EQ(callbacks[3]->seen()[0].code, 0);
    EXPECT_EQ(callbacks[3]->seen()[0].msg, L"Max Stream Limit Reached of 3 PvF streams and 1 PvT stream");
    // The refused consumer is not counted, and no power-versus-time stream is open to add to the
    // 3.
    EXPECT_EQ(impl->countSoftwareStreams(), 3);

    deliverPvf({-50});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(callbacks[i]->count(), 1u) << i;
    EXPECT_EQ(callbacks[3]->count(), 1u) << "no data available for the refused consumer";
    // The refused consumer was given a buffer too, so all four have to be closed before the
    // library returns to its starting size.
    for (SwPlotBuffer* buffer : buffers) buffer->close();
    EXPECT_EQ(OpenBuffers::library().size(), openAtStart);
}

// Also checks that the trigger reaches the request and that the first record updates the
// parameters in place.
TEST_F(SwPlotBufferTest, OnePvtStreamAtATime)
{
    auto first = std::make_shared<RecordingNotification>();
    auto second = std::make_shared<RecordingNotification>();
    SwPvtStreamParams p = pvt();
    // Trigger on with a delay of 250; both values are checked in the request that the link
    // received.
    p.trigger = {true, -40.0f, 250, false};
    SwPvtPlotBuffer* buffer = impl->createPvtPlotBuffer(&p, first);
    ASSERT_NE(buffer, nullptr);
    auto* request = dynamic_cast<PvtRequest*>(streams(qeb::REQ_PVT).at(0)->streamRequest());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->triggerMode, 1u);
    EXPECT_EQ(request->triggerDelay, 250u);
    EXPECT_EQ(request->sweepUsecs, 1'000u);

    // The second request gets no buffer at all, unlike the fourth power-versus-frequency consumer,
    // and only its callback learns why.
    EXPECT_EQ(impl->createPvtPlotBuffer(&p, second), nullptr);
    ASSERT_EQ(second->count(), 1u);
    EXPECT_EQ(second->seen()[0].status, 1);
    EXPECT_EQ(second->seen()[0].msg, L"Max Stream Limit Reached of 1 PvT stream");

    auto record = std::make_shared<PvtData>();
    // One kHz off the requested centre, so the check below can tell the sensor's value from the
    // requested one.
    record->centerFreqKHz = 2'437'001;
    record->resolutionHz = 30'000;
    // Cut toward zero to -12; rounding down would give -13.
    record->sensorLevel = -12.7f;
    record->count = 2;
    record->data = std::shared_ptr<float[]>(new float[2]{-60.0f, -61.0f});
    link->current()->deliver(qeb::REQ_PVT, record);
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(buffer->getParams()->centreKHz, 2'437'001u);
    EXPECT_EQ(buffer->getParams()->resolutionHz, 30'000u);
    EXPECT_EQ(buffer->getParams()->sensorLevel, -12);
    EXPECT_EQ(buffer->getParams()->sweepUsecs, 1'000u) << "what the record does not carry stays";

    buffer->close();
    EXPECT_NE(impl->createPvtPlotBuffer(&p, second), nullptr) << "closing clears the flag";
}

// Runs both orders and checks after each step whether the library still holds the buffer.
TEST_F(SwPlotBufferTest, BufferIsFreedByWhicheverOfCloseAndStreamEndComesSecond)
{
    for (const bool endFirst : {true, false}) {
        SwPvtStreamParams p = pvt();
        SwPvtPlotBuffer* buffer = impl->createPvtPlotBuffer(&p, std::make_shared<RecordingNotification>());
        ASSERT_NE(buffer, nullptr);
        QebStreamRequest* request = streams(qeb::REQ_PVT).at(0)->streamRequest();
        // Taken with the buffer already open, so freeing it shows as open - 1.
        const size_t open = OpenBuffers::library().size();
        // Each order uses a different code, which covers both values that end a stream. The
        // warning level keeps the fatal-error message out of it.
        QebEvent ended(qeb::QEB_WARNING, endFirst ? 0x20000000u : 0xE0000000u);
        if (endFirst) {
            request->notify(&ended);
            EXPECT_EQ(OpenBuffers::library().size(), open) << "still held by the console";
            // The end event only raises closeCount_; the core remains, so the state is still 0.
            EXPECT_EQ(buffer->getStatus(), 2 - 2) << "open, no data";
            buffer->close();
        } else {
            buffer->close();
            EXPECT_EQ(OpenBuffers::library().size(), open) << "the sensor link may still deliver";
            // The request is the buffer itself and still exists here, because close alone brought
            // the count only to 1.
            request->notify(&ended);
        }
        EXPECT_EQ(OpenBuffers::library().size(), open - 1) << endFirst;
    }
}

// Events are passed in as the link would do it, through the request's notify.
TEST_F(SwPlotBufferTest, OutOfResourcesAndFatalEventsReachTheConsumers)
{
    auto pvfCallback = std::make_shared<RecordingNotification>();
    SwPvfStreamParams p = pvf();
    SwPlotBuffer* buffer = impl->createPvfPlotBuffer(&p, pvfCallback);
    ASSERT_NE(buffer, nullptr);
    QebStreamRequest* request = streams(qeb::REQ_PVF).at(0)->streamRequest();

    // Only a warning, so it reaches the consumer because of its code and not its level.
    QebEvent out(qeb::QEB_WARNING, 0x40000000u);
    request->notify(&out);
    ASSERT_EQ(pvfCallback->count(), 1u);
    EXPECT_EQ(pvfCallback->seen()[0].status, 1);
    // The event's own code, because one consumer is open; with a count of 0 the callback would get
    // 1.
    EXPECT_EQ(pvfCallback->seen()[0].code, 0x40000000);
    EXPECT_EQ(pvfCallback->seen()[0].msg, L"Out of resources");
    EXPECT_EQ(buffer->getStatus(), 3);
    deliverPvf({-10});
    EXPECT_EQ(buffer->getStatus(), 2) << "later records set it back";

    // The top four bits are 1, so this error does not end the stream, and the buffer still needs
    // its close.
    QebEvent fatal(qeb::QEB_ERROR, 0x10010000u);
    request->notify(&fatal);
    EXPECT_EQ(pvfCallback->seen().back().msg, L"Qeb Fatal Error");
    EXPECT_EQ(pvfCallback->seen().back().code, 0x10010000);
    EXPECT_EQ(console->seen().back().msg, L"Qeb event") << "every event also reaches the console";
    buffer->close();
}

TEST_F(SwPlotBufferTest, RefusedStreamsGiveNoBufferAndLeaveNothingBehind)
{
    // Makes the link turn down both kinds of stream, so the constructors take their failure path.
    link->current()->refuseStreams(qeb::REQ_PVF);
    link->current()->refuseStreams(qeb::REQ_PVT);
    LogCapture log("bv.orvex");
    SwPvfStreamParams f = pvf();
    SwPvtStreamParams t = pvt();
    EXPECT_EQ(impl->createPvfPlotBuffer(&f, std::make_shared<RecordingNotification>()), nullptr);
    EXPECT_EQ(impl->createPvtPlotBuffer(&t, std::make_shared<RecordingNotification>()), nullptr);
    EXPECT_TRUE(log.contains("Unable to Open PvF Stream."));
    EXPECT_TRUE(log.contains("Failure opening PVF stream."));
    EXPECT_TRUE(log.contains("Unable to Open PvT Stream."));
    EXPECT_TRUE(log.contains("Failure creating PVT plot"));
    // A buffer whose stream never opened starts at closeCount_ 1, so a single close is enough to
    // remove it.
    EXPECT_EQ(OpenBuffers::library().size(), openAtStart);
    f.bandId = -5;
    EXPECT_EQ(impl->createPvfPlotBuffer(&f, nullptr), nullptr) << "a band that is not monitored";
}

// The console may hold buffers longer than the instance lives; closing them late must not reach
// back into it.
TEST_F(SwPlotBufferTest, StoppingTheSensorDetachesBuffersTheConsoleClosesLater)
{
    SwPvfStreamParams f = pvf();
    SwPvtStreamParams t = pvt();
    SwPlotBuffer* pvfBuffer = impl->createPvfPlotBuffer(&f, std::make_shared<RecordingNotification>());
    SwPvtPlotBuffer* pvtBuffer = impl->createPvtPlotBuffer(&t, std::make_shared<RecordingNotification>());
    ASSERT_TRUE(pvfBuffer && pvtBuffer);
    impl->stopSensor();
    // Detaching dropped the core, and without one the status is 1.
    EXPECT_EQ(pvfBuffer->getStatus(), 1);
    EXPECT_EQ(pvtBuffer->getStatus(), 1);
    impl->detachSink();
    impl.reset();
    // The instance is gone; closing touches only the buffers themselves.
    pvfBuffer->close();
    // Detaching already cleared this buffer's host pointer, so close skips removeOpenStream and
    // setPvtOpen, which would otherwise run on a destroyed instance.
    pvtBuffer->close();
}

} // namespace
