/*
 * Drives the raw and aggregate caches through the fixture with chosen times and checks what comes
 * back by channel, by time range and from file blocks. The raw cache is filled by delivered
 * records, while the aggregate cache gains points when a test calls appendAggregates, which
 * condenses the raw points since the previous call. Plot buffers are tested as readers placed over
 * one cache or the other.
 */
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/streams/aq/tests/AqFixture.h"
#include "serverLib/testsupport/LogCapture.h"
#include "serverLib/Qeb/QebEvent.h"

#include <cstdio>
#include <vector>

namespace {

// unique_ptr skips its deleter for null, so a failed tmpfile does not reach fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

class SmcAqCacheTest : public AqFixture {};

// Matches a part of a line, so a test can leave out the times that end some messages.
bool mentions(const LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.messages())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Two of the four entries name channels outside the band, 0 and 99; they are dropped one by one
// while the rest of the same record is kept.
TEST_F(SmcAqCacheTest, RecordsFillTheChannelsOfTheBandAndDropOthers)
{
    setNow(1'700'000'100);
    LogCapture log("bv.orvex");
    auto listener = std::make_shared<RecordingNotification>();
    request->registerCallback(listener);
    deliver(1'700'000'100, {{1, -70.6f, 12.5f, 101}, {0, -50, 1}, {2, -60, 30}, {99, -40, 2}});

    EXPECT_EQ(request->getChannelCount(1), 1);
    EXPECT_EQ(request->getChannelCount(2), 1);
    EXPECT_EQ(request->getChannelCount(3), 0);
    EXPECT_EQ(request->getChannelStatus(1), 2);
    EXPECT_EQ(request->getChannelStatus(3), 0);
    EXPECT_EQ(request->getChannelStatus(0), 0);
    EXPECT_TRUE(mentions(log, "channel 0  not found in band; SMC AQ data dropped"));
    EXPECT_TRUE(mentions(log, "channel 99  not found in band; SMC AQ data dropped"));

    SmcAqStats last;
    ASSERT_TRUE(request->cpyLast(&last, 1, 0));
    EXPECT_EQ(last.value0, -70) << "truncated toward zero";
    EXPECT_FLOAT_EQ(last.dutyCycle, 12.5f);
    EXPECT_EQ(last.flaggedValue, 0) << "above 100 is stored as 0";
    EXPECT_EQ(last.flaggedState, 1);
    EXPECT_EQ(last.time, 1'700'000'100u);
    ASSERT_EQ(listener->count(), 1u);
    EXPECT_EQ(listener->seen()[0].status, 3);
    EXPECT_EQ(listener->seen()[0].msg, L"data available");
    EXPECT_NE(listener->seen()[0].payload, nullptr);
}

// Pruning compares age with the 14,400 s window when a point is added. At the third delivery the
// first point is 14,401 s old and goes as the new one arrives, so the count stays at 2.
TEST_F(SmcAqCacheTest, RawPointsOlderThanFourHoursArePrunedAtTheNextAddition)
{
    setNow(1'700'000'000);
    deliver(1'700'000'000, {{1, -70, 10}});
    setNow(1'700'014'400);
    deliver(1'700'014'400, {{1, -71, 10}});
    EXPECT_EQ(request->getChannelCount(1), 2) << "exactly 14,400 s old stays";
    setNow(1'700'014'401);
    deliver(1'700'014'401, {{1, -72, 10}});
    EXPECT_EQ(request->getChannelCount(1), 2);

    SmcAqStats range[4];
    // The point at 1,700,014,400 sits on the excluded start, which leaves just the -72 point.
    EXPECT_EQ(request->cpyRange(range, 1, 0, 1'700'014'400, 1'700'014'401, 4), 1) << "start excluded, end included";
    EXPECT_EQ(range[0].value0, -72);
    EXPECT_EQ(request->cpyRange(range, 1, 0, 0, 1'800'000'000, 1), 1) << "capacity keeps the oldest";
    EXPECT_EQ(range[0].value0, -71);
}

// The second bucket holds the points at 200 and 300: (-3 + -4) / 2 gives -3 and (10 + 21) / 2
// gives 15.5. The point at 100 closed the first bucket and is not counted again, since a bucket
// excludes its start. Each aggregate carries the time of its bucket's end.
TEST_F(SmcAqCacheTest, AggregateTakesTheBucketAndAveragesTowardZero)
{
    setNow(100);
    deliver(100, {{1, -10, 5}});
    aggregates->appendAggregates(); // bucket (0, 100]
    EXPECT_EQ(aggregates->lastAggregation(), 100u);
    setNow(200);
    deliver(200, {{1, -3, 10}});
    setNow(300);
    deliver(300, {{1, -4, 21}});
    aggregates->appendAggregates(); // bucket (100, 300]

    ASSERT_EQ(aggregates->getChannelCount(1), 2);
    // The last argument of cpyLast picks the kind: 0 average, 1 maximum, 2 minimum. Extremes are
    // taken per field, so the maximum pairs value0 of one record with the duty cycle of another.
    SmcAqStats average, maximum, minimum;
    ASSERT_TRUE(aggregates->cpyLast(&average, 1, 0));
    ASSERT_TRUE(aggregates->cpyLast(&maximum, 1, 1));
    ASSERT_TRUE(aggregates->cpyLast(&minimum, 1, 2));
    EXPECT_EQ(average.value0, -3) << "-7 / 2 rounds toward zero";
    EXPECT_FLOAT_EQ(average.dutyCycle, 15.5f);
    EXPECT_EQ(minimum.value0, -4);
    EXPECT_FLOAT_EQ(minimum.dutyCycle, 10.0f);
    EXPECT_EQ(maximum.value0, -3);
    EXPECT_FLOAT_EQ(maximum.dutyCycle, 21.0f);
    EXPECT_EQ(average.time, 300u);
    EXPECT_EQ(minimum.time, 300u);
    // A kind outside 0 to 2 reads the average.
    SmcAqStats kind3;
    ASSERT_TRUE(aggregates->cpyLast(&kind3, 1, 3));
    EXPECT_EQ(kind3.value0, average.value0);
}

// Only channel 2 has a raw point, so channels 1 and 3 are logged and get no aggregate. The
// aggregation time still moves on to 1,000, so the next bucket starts there for all three
// channels.
TEST_F(SmcAqCacheTest, EmptyBucketIsReportedAndLeavesNoAggregate)
{
    setNow(1'000);
    deliver(1'000, {{2, -50, 1}});
    LogCapture log("bv.orvex");
    aggregates->appendAggregates();
    EXPECT_EQ(aggregates->getChannelCount(1), 0);
    EXPECT_EQ(aggregates->getChannelCount(2), 1);
    EXPECT_TRUE(mentions(log, "No data available for aggregation, channel 1, from "));
    EXPECT_TRUE(mentions(log, "No data available for aggregation, channel 3, from "));
    EXPECT_EQ(aggregates->lastAggregation(), 1'000u);
}

TEST_F(SmcAqCacheTest, SpanUpTo14400ReadsRawPointsLongerSpansTheAggregates)
{
    setNow(1'700'000'000);
    deliver(1'700'000'000, {{1, -70, 10}});
    struct Case {
        int64_t span;     // asked-for span
        int interval;     // the source's interval tells which cache it is
    };
    // Both sides of the 14,400 s limit are covered; zero and negative spans also go to the raw
    // points.
    const Case cases[] = {{14'400, 20}, {-1, 20}, {0, 20}, {14'401, 898}, {86'400, 898}};
    for (const Case& c : cases) {
        SmcPlotBuffer* buffer = impl->createSmcPlotBuffer(1, c.span, 0, std::make_shared<RecordingNotification>());
        ASSERT_NE(buffer, nullptr) << c.span;
        EXPECT_EQ(buffer->getInterval(), c.interval) << c.span;
        EXPECT_EQ(buffer->getSpan(), c.span);
        EXPECT_EQ(buffer->getId(), 1);
        buffer->close();
    }
}

// The last point is at +80 s, so a span of 60 s covers (+20, +80]. The point at +20 falls on the
// excluded start, leaving +40, +60 and +80 with the values -62, -63 and -64.
TEST_F(SmcAqCacheTest, BufferReadsItsSpanAndGoesQuietWhenTheStreamsAreTornDown)
{
    auto listener = std::make_shared<RecordingNotification>();
    SmcPlotBuffer* buffer = impl->createSmcPlotBuffer(2, 60, 0, listener);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getStatus(), 0);
    for (int t = 0; t < 5; ++t) {
        setNow(1'700'000'000 + t * 20);
        deliver(static_cast<uint32_t>(1'700'000'000 + t * 20), {{2, static_cast<float>(-60 - t), 10}});
    }
    EXPECT_EQ(listener->count(), 5u);
    EXPECT_EQ(buffer->getStatus(), 2);
    EXPECT_EQ(buffer->getCount(), 5);
    SmcAqStats out[8];
    ASSERT_EQ(buffer->getRange(out, 8), 3) << "points at now - 40, - 20 and now";
    EXPECT_EQ(out[0].value0, -62);
    EXPECT_EQ(out[2].value0, -64);
    EXPECT_EQ(buffer->getRange(out, 2), 2);
    EXPECT_EQ(out[0].value0, -62) << "capacity keeps the oldest of the span";

    // Torn down with the band set: the buffer reads nothing from then on.
    request.reset();
    // The test's own shared references must go before stopSensor, or they would keep the caches
    // alive after the teardown.
    aggregates.reset();
    impl->stopSensor();
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_EQ(buffer->getRange(out, 8), 0);
    buffer->close();
}

// The listener is registered after the first delivery, so its count of 0 covers both the event and
// the late record. The event goes to the instance's callback instead.
TEST_F(SmcAqCacheTest, StreamEndEventsCloseTheRequestButKeepItsHistory)
{
    setNow(500);
    deliver(500, {{1, -70, 10}});
    auto listener = std::make_shared<RecordingNotification>();
    request->registerCallback(listener);
    // This event is what moves the request to status 1; the point stored before it stays readable.
    QebEvent stopped(qeb::QEB_WARNING, 0xE0000001u);
    request->notify(&stopped);
    EXPECT_EQ(request->status(), 1);
    EXPECT_EQ(request->getChannelStatus(1), 1);
    deliver(501, {{1, -71, 10}});
    EXPECT_EQ(request->getChannelCount(1), 1) << "a closed request takes no records";
    EXPECT_EQ(listener->count(), 0u);
    SmcAqStats last;
    EXPECT_TRUE(request->cpyLast(&last, 1, 0));
    EXPECT_EQ(callback->seen().back().msg, L"Qeb event");
}

// A body takes 8 bytes. The raw block holds two points, 48 bytes in all; the aggregate block holds
// three kinds for each of two channels, so its bodies alone take 48 bytes.
TEST_F(SmcAqCacheTest, InitBlockRoundTripsAndWritingLeavesTheLiveCacheWhole)
{
    setNow(1'000);
    deliver(1'000, {{1, -70.0f, 45.7f}, {2, -60, 3}});
    aggregates->appendAggregates();
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    request->serialize(file.get());
    const long rawSize = std::ftell(file.get());
    // window, n, 3 ids, 3 counts, 2 bodies of 8 bytes
    EXPECT_EQ(rawSize, 4 + 4 + 12 + 12 + 16);
    SmcAqStats live;
    ASSERT_TRUE(request->cpyLast(&live, 1, 0));
    EXPECT_FLOAT_EQ(live.dutyCycle, 45.7f) << "the live point is not narrowed by writing";

    aggregates->serialize(file.get());
    EXPECT_EQ(std::ftell(file.get()) - rawSize, 4 + 4 + 12 + 12 + 2 * 3 * 8);

    // The blocks lie back to back without a marker, so they must be read in the order they were
    // written.
    std::rewind(file.get());
    request->deserialize(file.get(), 1, 22);
    aggregates->deserialize(file.get(), 1, 22);
    EXPECT_EQ(request->getChannelCount(1), 1);
    EXPECT_EQ(request->getChannelCount(3), 0);
    ASSERT_TRUE(request->cpyLast(&live, 1, 0));
    // The fraction is lost in the file's one-byte duty cycle, so 45.7 comes back as 45.
    EXPECT_FLOAT_EQ(live.dutyCycle, 45.0f);
    EXPECT_EQ(request->window(), 14'400u);
    EXPECT_EQ(aggregates->window(), 86'400u);
    SmcAqStats agg;
    ASSERT_TRUE(aggregates->cpyLast(&agg, 2, 1));
    EXPECT_EQ(agg.value0, -60);
}

// Minor version 19 places one extra history between the id list and the channels' own histories.
// It must be read past even though its point is discarded; otherwise channel 1 would end up with
// -1 instead of -5.
TEST_F(SmcAqCacheTest, OldFilesCarryOneHistoryToSkipAndShortBlocksStopReading)
{
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file.get()); };
    // Bodies of this version have 6 bytes: value0, duty cycle 7 and a four-byte time of 10, low
    // byte first, with no flagged bytes.
    auto body = [&](int8_t value0) {
        const unsigned char b[6] = {static_cast<unsigned char>(value0), 7, 10, 0, 0, 0};
        std::fwrite(b, 1, sizeof b, file.get());
    };
    // The block opens with the window, the number of channels and their ids.
    u32(14'400);
    u32(2);
    u32(1);
    u32(2);
    u32(1); // the extra history: one point
    body(-1);
    u32(1); // channel 1
    body(-5);
    u32(2); // channel 2
    body(-6);
    body(-7);
    std::rewind(file.get());
    request->deserialize(file.get(), 1, 19);
    SmcAqStats last;
    ASSERT_TRUE(request->cpyLast(&last, 1, 0));
    EXPECT_EQ(last.value0, -5);
    EXPECT_EQ(request->getChannelCount(2), 2);

    // A count the file cannot back: reading stops without reading past the end.
    File shortFile(std::tmpfile());
    ASSERT_TRUE(shortFile);
    // The header claims 4,294,967,295 ids but only one follows.
    const uint32_t header[] = {14'400, 0xFFFFFFFFu, 1};
    std::fwrite(header, 4, 3, shortFile.get());
    std::rewind(shortFile.get());
    request->deserialize(shortFile.get(), 1, 22);
    EXPECT_EQ(request->getChannelCount(1), 0);
}

} // namespace
