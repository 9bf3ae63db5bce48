/*
 * Runs a real OrvexImpl on the fake sensor and hands tests the raw cache and the aggregate cache
 * of its single band. Records enter through the link's current sensor, so they take the stream
 * path rather than being put into a cache directly. Delivering a record does not move the clock,
 * so tests set the time first and then deliver.
 */
#pragma once

#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/aq/AqStreamTable.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqAggregates.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/records/SmcAqData.h"

#include <initializer_list>
#include <memory>
#include <utility>

// An instance monitoring the 2.4 GHz band with three channels (ids 1 to 3) on the scripted
// sensor, and helpers to push air-quality records into it.
class AqFixture : public FakeSensorFixture {
protected:
    struct Point {
        int channelId;         // channel of the entry
        float value0;          // measurement slot 0
        float dutyCycle;       // measurement slot 2
        uint32_t flagged = 50; // flagged value
    };

    // The ids 1 to 3 follow the order of the addChannel calls; 1, 6 and 11 are channel numbers. A
    // failed ASSERT returns from here at once, leaving the later members null.
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        callback = std::make_shared<RecordingNotification>();
        impl = std::make_unique<OrvexImpl>(callback, nullptr, false);
        impl->addChannel(1, 2'401'000'000LL, 2'423'000'000LL, L"1");
        impl->addChannel(6, 2'426'000'000LL, 2'448'000'000LL, L"6");
        impl->addChannel(11, 2'451'000'000LL, 2'473'000'000LL, L"11");
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
        ASSERT_TRUE(impl->monitorBands(&band, 1));
        ASSERT_NE(impl->aqStreams(), nullptr);
        // The first range asked for gets band id 0, which is the key for both streams.
        request = impl->aqStreams()->request(0);
        aggregates = impl->aqStreams()->aggregates(0);
        ASSERT_TRUE(request && aggregates);
    }
    // Runs even after a SetUp that failed half way, hence the check on impl. The fixture's
    // references go first, and impl goes before the base tears down the sensor.
    void TearDown() override
    {
        request.reset();
        aggregates.reset();
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }

    // One record at time t with the given entries, to every open air-quality stream.
    void deliver(uint32_t t, std::initializer_list<Point> points)
    {
        auto record = std::make_shared<SmcAqData>(static_cast<long>(t));
        record->count = static_cast<uint32_t>(points.size());
        record->entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[points.size()]);
        size_t i = 0;
        for (const Point& p : points) {
            SmcAqDataEntry& e = record->entries[i++];
            e.channel.channelId = static_cast<uint32_t>(p.channelId);
            e.values[0].asFloat = p.value0;
            e.values[2].asFloat = p.dutyCycle;
            e.flaggedValue = p.flagged;
            e.flaggedState = 1;
        }
        link->current()->deliver(qeb::REQ_AQ, record);
    }
    // The clock takes a relative step, so the target time is turned into a difference from now.
    void setNow(time_t t) { clock->advance(std::chrono::seconds(t - clock->now())); }

    std::shared_ptr<RecordingNotification> callback;
    std::unique_ptr<OrvexImpl> impl;
    std::shared_ptr<SmcAqRequestImpl> request;
    std::shared_ptr<SmcAqAggregates> aggregates;
};
