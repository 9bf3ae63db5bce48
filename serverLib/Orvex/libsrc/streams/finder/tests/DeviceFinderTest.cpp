/*
 * Drives the device finder through an instance connected to a scripted sensor. The fixture starts
 * the sensor and sets a band, deliver() pushes a made-up batch down the geiger stream, and
 * request() reaches the object on the sensor's side of the stream, so a test can check both what
 * was asked and what the console hears. The tests cover batch limits, addressing, stream ends,
 * restart and the order in which buffer, sensor and instance go away.
 */
#include "serverLib/Orvex/libsrc/DeviceFinderBuffer.h"
#include "serverLib/Orvex/libsrc/DeviceFinderCallback.h"
#include "serverLib/Orvex/libsrc/DeviceTxValue.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include <atomic>
#include <vector>

namespace {

// Counts what the finder tells the console and copies status and message at notify time, so a test
// sees the values as they stood during the call.
class FinderCallback : public DeviceFinderCallback {
public:
    void notify() override
    {
        ++batches;
        lastStatus = status;
        lastMsg = msg;
    }
    void notifyStopped() override { ++stops; }

    std::atomic<int> batches{0}; // notify calls
    std::atomic<int> stops{0};   // notifyStopped calls
    int lastStatus = 0;          // status at the last notify
    std::wstring lastMsg;        // message at the last notify
};

class DeviceFinderTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        impl = std::make_unique<OrvexImpl>(std::make_shared<RecordingNotification>(), nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
        ASSERT_TRUE(impl->monitorBands(&band, 1));
    }
    void TearDown() override
    {
        // impl is already null when a test has torn the instance down itself.
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    void deliver(uint32_t count, uint32_t time = 1234)
    {
        auto record = std::make_shared<GeigerEventData>();
        record->timeStamp = static_cast<int32_t>(time);
        record->count = count;
        // One element is allocated even for a count of 0, so an empty batch is recognised by its
        // count and not by a missing array.
        record->samples = std::shared_ptr<GeigerEventData::Sample[]>(new GeigerEventData::Sample[count ? count : 1]);
        // Indexes run 0, 1, 2, 3, 0 and so on, to include values that are no kind; levels fall by
        // 1 from -50, so sample 9 has -59.
        for (uint32_t i = 0; i < count; ++i)
            record->samples[i] = {i % 4, -50.0f - static_cast<float>(i), 2.5f};
        link->current()->deliver(qeb::REQ_GEIGER, record);
    }
    // Null when no geiger stream is open; with several it takes the first, so tests keep to one at
    // a time.
    GeigerRequest* request()
    {
        auto streams = link->current()->openStreams(qeb::REQ_GEIGER);
        return streams.empty() ? nullptr : dynamic_cast<GeigerRequest*>(streams[0]->streamRequest());
    }

    FinderCallback callback;
    std::unique_ptr<OrvexImpl> impl;
};

TEST(DeviceTxValueTest, DefaultIsNoLevel)
{
    const DeviceTxValue value;
    EXPECT_EQ(value.kind, 0);
    EXPECT_FLOAT_EQ(value.level, -120.0f);
    EXPECT_FLOAT_EQ(value.deviation, 0.0f);
    EXPECT_EQ(value.time, 0u);
}

TEST_F(DeviceFinderTest, BatchesKeepAtMostTenSamples)
{
    DeviceFinderBuffer* buffer = impl->createDeviceFinderBuffer(&callback, 1, 0x1234);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(callback.msg, std::wstring(L"Message available"));
    EXPECT_EQ(buffer->getCapacity(), 10);
    EXPECT_EQ(buffer->getStatus(), 0);
    EXPECT_EQ(buffer->getDeviceId(), 0x1234u);
    ASSERT_NE(request(), nullptr);
    // An interferer keeps its id in targetId, and byMac stays 0.
    EXPECT_EQ(request()->targetId, 0x1234u);
    EXPECT_EQ(request()->byMac, 0);

    deliver(12);
    EXPECT_EQ(callback.batches, 1);
    EXPECT_EQ(callback.lastStatus, 3);
    EXPECT_EQ(buffer->getSampleCount(), 10);
    EXPECT_EQ(buffer->getStatus(), 2);
    DeviceTxValue samples[12];
    EXPECT_EQ(buffer->getSamples(samples, 12), 10);
    EXPECT_EQ(samples[1].kind, 1);
    EXPECT_EQ(samples[2].kind, 2);
    EXPECT_EQ(samples[3].kind, 0) << "an index of 3 is no kind";
    EXPECT_EQ(samples[0].kind, 0);
    EXPECT_FLOAT_EQ(samples[9].level, -59.0f);
    EXPECT_FLOAT_EQ(samples[9].deviation, 2.5f);
    EXPECT_EQ(samples[9].time, 1234u);
    EXPECT_FLOAT_EQ(samples[10].level, -120.0f) << "beyond the batch untouched";
    // A smaller array limits the copy, not the stored batch.
    EXPECT_EQ(buffer->getSamples(samples, 4), 4);

    deliver(0);
    EXPECT_EQ(callback.batches, 2) << "an empty batch is still told";
    EXPECT_EQ(buffer->getStatus(), 0);
    EXPECT_EQ(buffer->getSampleCount(), 0);
    buffer->close();
}

TEST_F(DeviceFinderTest, NetworkDevicesAreFollowedByAddress)
{
    DeviceFinderBuffer* buffer = impl->createDeviceFinderBuffer(&callback, 0, 0x0985'0011'2233'4455ull);
    ASSERT_NE(buffer, nullptr);
    GeigerRequest* r = request();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->byMac, 1);
    EXPECT_EQ(r->targetId, 0u);
    EXPECT_EQ(r->targetIdHigh, 0x0985);
    const uint8_t mac[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r->targetMac[i], mac[i]) << i;
    buffer->close();
}

TEST_F(DeviceFinderTest, StreamEndStopsTheFinderAndRestartReopens)
{
    DeviceFinderBuffer* buffer = impl->createDeviceFinderBuffer(&callback, 1, 7);
    ASSERT_NE(buffer, nullptr);
    QebEvent closed(qeb::QEB_WARNING, 0x20000000u);
    // The request still has its callback, so this end is reported as a stop and the buffer keeps
    // the request.
    request()->notify(&closed);
    EXPECT_EQ(callback.stops, 1);
    EXPECT_EQ(buffer->getStatus(), 1);

    EXPECT_TRUE(buffer->restart());
    EXPECT_EQ(buffer->getStatus(), 0);
    EXPECT_EQ(link->current()->openStreams(qeb::REQ_GEIGER).size(), 1u);

    // From here on the fake opens no new geiger stream; restart() has closed the old one by the
    // time it asks, so none is left.
    link->current()->refuseStreams(qeb::REQ_GEIGER);
    EXPECT_FALSE(buffer->restart()) << "the sensor refuses the new stream";
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_TRUE(link->current()->openStreams(qeb::REQ_GEIGER).empty()) << "the old stream was closed";
    buffer->close();
    EXPECT_EQ(impl->createDeviceFinderBuffer(&callback, 1, 7), nullptr) << "refused: no buffer";
}

TEST_F(DeviceFinderTest, ClosedRequestWaitsForItsStreamEndBeforeItIsFreed)
{
    DeviceFinderBuffer* buffer = impl->createDeviceFinderBuffer(&callback, 1, 7);
    ASSERT_NE(buffer, nullptr);
    GeigerRequest* r = request();
    ASSERT_NE(r, nullptr);
    // Other tests may have left requests parked, so later sizes are compared with this one.
    const size_t parked = ClosedRequests::library().size();
    buffer->close();
    ASSERT_EQ(ClosedRequests::library().size(), parked + 1);
    QebEvent stopped(qeb::QEB_WARNING, 0xE0000000u);
    // r is freed by this call and must not be used afterwards.
    r->notify(&stopped);
    EXPECT_EQ(ClosedRequests::library().size(), parked);
    EXPECT_EQ(callback.stops, 0) << "a closed finder tells the console nothing";
}

TEST_F(DeviceFinderTest, StoppingTheSensorDetachesTheFinder)
{
    DeviceFinderBuffer* buffer = impl->createDeviceFinderBuffer(&callback, 1, 7);
    ASSERT_NE(buffer, nullptr);
    // Detaching leaves the buffer alive without a sensor, so it reports closed and cannot restart.
    impl->stopSensor();
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_FALSE(buffer->restart());
    impl->detachSink();
    impl.reset();
    // Works after the instance is gone, because detach() cleared the buffer's pointer to it.
    buffer->close();
}

} // namespace
