// The fast signal-level stream over the scripted sensor: every sample reaches the callback on its
// own, ends close it, and the instance connects it (or the interferer stream's fast updates on an
// older sensor) for the location readings.

#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssRequestImpl.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/TxData.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include <utility>
#include <vector>

namespace {

// Keeps each sample as the callback saw it during its notify.
class SampleLog : public NotificationCallback {
public:
    // Copies the values out at once, because data points to a sample that is gone after the call,
    // and checks for null so a bare notify logs 0 and 0.0.
    void notify() override
    {
        const auto* s = static_cast<const FastRssRequestImpl::Sample*>(data);
        samples.emplace_back(s ? s->deviceId : 0, s ? s->level : 0.0f);
        withRecord += payload != nullptr;
        lastStatus = status;
        lastMsg = msg;
    }
    std::vector<std::pair<uint32_t, float>> samples; // in order
    int withRecord = 0;                              // notifies that carried the record
    int lastStatus = 0;
    std::wstring lastMsg;
};

// Starts an instance on the scripted sensor with one band monitored; console records what the
// instance reports, the stream events among it.
class FastRssTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        impl = std::make_unique<OrvexImpl>(console, nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
        ASSERT_TRUE(impl->monitorBands(&band, 1));
    }
    void TearDown() override
    {
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    // Builds a record from id and level pairs, kept in the order given, with count matching the
    // array as the request's loop relies on.
    static std::shared_ptr<FastRssEventData> record(std::initializer_list<std::pair<uint32_t, float>> samples)
    {
        auto r = std::make_shared<FastRssEventData>();
        r->count = static_cast<uint32_t>(samples.size());
        r->samples = std::shared_ptr<FastRssEventData::Sample[]>(new FastRssEventData::Sample[samples.size()]);
        size_t i = 0;
        for (const auto& [id, level] : samples) r->samples[i++] = {id, level};
        return r;
    }
    // Asked anew on every call, so a test sees the streams open at that moment.
    std::vector<FakeQebStream*> rssStreams() { return link->current()->openStreams(qeb::REQ_FAST_RSS); }

    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
    std::unique_ptr<OrvexImpl> impl;
};

TEST_F(FastRssTest, EverySampleReachesTheCallbackInRecordOrder)
{
    auto log = std::make_shared<SampleLog>();
    // Made straight from the buffer store, without connecting through the instance, so the test
    // covers just the buffer and its request.
    auto* buffer = OpenBuffers::library().make<FastRssBufferImpl>(link->current(), &impl->relay(), log);
    EXPECT_EQ(log->msg, std::wstring(L"Message available"));
    EXPECT_EQ(buffer->getStatus(), 0);
    ASSERT_EQ(rssStreams().size(), 1u);
    link->current()->deliver(qeb::REQ_FAST_RSS, record({{0x11, -40.5f}, {0x22, -71.0f}, {0x33, -90.0f}}));
    // These levels are exact in binary floating point, so they can be compared with ==.
    EXPECT_EQ(log->samples, (std::vector<std::pair<uint32_t, float>>{{0x11, -40.5f}, {0x22, -71.0f}, {0x33, -90.0f}}));
    EXPECT_EQ(log->withRecord, 3);
    EXPECT_EQ(log->lastStatus, 3);
    EXPECT_EQ(buffer->getCount(), 0);

    // Closed, the stream goes and nothing more reaches the callback.
    const size_t parked = ClosedRequests::library().size();
    buffer->close();
    EXPECT_TRUE(rssStreams().empty());
    // No end is sent in this test, so the request is still parked here; the size is compared with
    // an earlier one because the store is shared.
    EXPECT_EQ(ClosedRequests::library().size(), parked + 1) << "waits for its stream's end";
}

TEST_F(FastRssTest, EndsCloseTheStreamAndARefusedOneStaysClosed)
{
    // One code for each kind of end. The second has a low bit set to show that just the top four
    // bits count.
    for (uint32_t code : {0x20000000u, 0xE0000001u}) {
        auto log = std::make_shared<SampleLog>();
        auto* buffer = OpenBuffers::library().make<FastRssBufferImpl>(link->current(), &impl->relay(), log);
        ASSERT_FALSE(rssStreams().empty());
        const size_t told = console->count();
        QebEvent end(qeb::QEB_WARNING, code);
        // The end is fed to the request by hand. Its callback is still set, so the event is passed
        // to the relay and the request stays with the buffer.
        rssStreams().back()->streamRequest()->notify(&end);
        EXPECT_EQ(buffer->getStatus(), 1) << std::hex << code;
        EXPECT_GT(console->count(), told) << "reported as a Qeb event";
        // The request has no stream any more, so even a record that reached it would be dropped
        // before the callback.
        link->current()->deliver(qeb::REQ_FAST_RSS, record({{1, -50.0f}}));
        EXPECT_TRUE(log->samples.empty()) << "an ended stream tells nothing";
        // No stream is open now, so the request is freed at once and not parked.
        buffer->close();
    }
    // A refused stream still gives a buffer here, but one that is closed from the start; close()
    // has to work on it all the same.
    link->current()->refuseStreams(qeb::REQ_FAST_RSS);
    auto* refused = OpenBuffers::library().make<FastRssBufferImpl>(link->current(), &impl->relay(), std::make_shared<SampleLog>());
    EXPECT_EQ(refused->getStatus(), 1);
    refused->close();
}

TEST_F(FastRssTest, ConnectingPicksTheStreamByTheSensorsVersion)
{
    auto rss = std::make_shared<SampleLog>();
    auto interferers = std::make_shared<RecordingNotification>(), networks = std::make_shared<RecordingNotification>();
    ASSERT_TRUE(impl->connectIntfWifiFastUpdates(rss, interferers, networks));
    ASSERT_EQ(rssStreams().size(), 1u) << "a sensor of NSI 1.2 or later has the fast RSS stream";
    link->current()->deliver(qeb::REQ_FAST_RSS, record({{5, -60.0f}}));
    EXPECT_EQ(rss->samples.size(), 1u);
    EXPECT_TRUE(impl->disconnectIntfWifiFastUpdates(rss, interferers, networks));
    EXPECT_TRUE(rssStreams().empty());
    // A second disconnect finds nothing to undo and says so with false.
    EXPECT_FALSE(impl->disconnectIntfWifiFastUpdates(rss, interferers, networks)) << "nothing connected";

    // An older sensor: the interferer stream's fast updates, told to the second callback.
    link->current()->setNsiVersion(0x01010000);
    // Held by reference, so the later checks read the instance's own request as connecting and
    // disconnecting change it.
    const auto& request = impl->deviceStreams().interferers();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(impl->connectIntfWifiFastUpdates(rss, interferers, networks));
    EXPECT_TRUE(rssStreams().empty());
    // templateSecs is 6 while connected and 20 again after disconnecting.
    EXPECT_EQ(request->templateSecs, 6u) << "fast updates";
    auto up = std::make_shared<InterfererEventData>(1000);
    up->eventType = 1;
    up->instanceId = 0x42;
    up->hasTemplateId = 1;
    up->templateId = 4;
    up->hasTxPower = 1;
    up->txPower = -50.0f;
    qeb::TxData tx;
    tx.hasPower = 1;
    tx.power = -50.0f;
    up->txList.push_back(tx); // the older sensor's record carries its transmitters
    link->current()->deliver(qeb::REQ_INTERFERER, up);
    // At least one, because the test does not fix how many notifies a record causes.
    EXPECT_GE(interferers->count(), 1u);
    EXPECT_EQ(networks->count(), 0u) << "the network callback is not attached";
    EXPECT_TRUE(impl->disconnectIntfWifiFastUpdates(rss, interferers, networks));
    EXPECT_EQ(request->templateSecs, 20u);
    // Taken after disconnecting, so a notify caused by the record sent below would show.
    const size_t heard = interferers->count();
    up->eventType = 2;
    link->current()->deliver(qeb::REQ_INTERFERER, up);
    EXPECT_EQ(interferers->count(), heard) << "deregistered";
}

TEST_F(FastRssTest, WithoutASensorNothingConnects)
{
    // SetUp has started a sensor, so it has to be stopped first.
    impl->stopSensor();
    auto cb = std::make_shared<SampleLog>();
    // One callback serves for all three, since none of them should be connected.
    EXPECT_FALSE(impl->connectIntfWifiFastUpdates(cb, cb, cb));
    EXPECT_FALSE(impl->disconnectIntfWifiFastUpdates(cb, cb, cb));
}

} // namespace
