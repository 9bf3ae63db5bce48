/*
 * Checks plot buffers that show a frequency window of the sweeps held by a hardware FFT request.
 * Sweeps enter through the request, which keeps them in a store and tells the callback; the
 * buffers read that store and copy or share the points inside their window. A buffer belongs to
 * OpenBuffers until close(), after which its pointer must not be used. Detaching a buffer, closing
 * the stream or ending the request all leave the buffer usable but empty, with status 1.
 */
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/RtFftPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/tests/HwFftFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/Qeb/QebEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <numeric>
#include <thread>

namespace {

// What valueAt gives past the end of a sweep or window.
constexpr float kMinusInf = -std::numeric_limits<float>::infinity();

// The band is 2,400,000 - 2,500,000 kHz; sweeps have 100 points whose type-0 value is the index.
class RtFftPlotBufferTest : public HwFftFixture {
protected:
    void SetUp() override
    {
        HwFftFixture::SetUp();
        request = makeRequest(0);
    }

    // Point i holds base + i as a byte. Values from 128 up read as negative in type 0, so a base
    // of 100 turns negative from point 28 on.
    void addSweep(int32_t time, uint8_t base = 0)
    {
        std::vector<uint8_t> bytes(100);
        std::iota(bytes.begin(), bytes.end(), base);
        request->writeStreamMsg(hwFftRecord(time, bytes, qeb::HWFFT_SUBTYPE_2));
    }

    // The caller must close the result. The window may be asked for before any sweep has come; it
    // is then worked out later.
    RtFftPlotBufferImpl* makeBuffer(uint32_t leftKHz, uint32_t rightKHz)
    {
        request->registerCallback(callback);
        return buffers.make<RtFftPlotBufferImpl>(request->store(), leftKHz, rightKHz, callback);
    }

    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>(); // the plot's
    OpenBuffers buffers;                                                                // owner of the buffers
    std::unique_ptr<HardwareFftRequestImpl> request;                                    // type 0
};

TEST_F(RtFftPlotBufferTest, WindowComesFromTheBandEdgesOnceThePointCountIsKnown)
{
    // 100,000 kHz over 100 points is 1,000 kHz a point: the left edge is point 25, and the right
    // edge, point 50, is excluded, so 49 is the last.
    RtFftPlotBufferImpl* buffer = makeBuffer(2425000, 2450000);
    EXPECT_EQ(buffer->getPointCount(), 0);
    EXPECT_EQ(buffer->getStatus(), 0);
    addSweep(1);
    EXPECT_EQ(buffer->getPointCount(), 25);
    EXPECT_EQ(buffer->first(), 25);
    EXPECT_EQ(buffer->last(), 49);
    EXPECT_EQ(buffer->getStatus(), 2);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, WindowEdgesOutsideTheBandClampToItsPoints)
{
    addSweep(1);
    struct Case {
        uint32_t left, right;
        int first, last;
    };
    // 2,450,000 as a right edge ends at 49 and as a left edge starts at 50, so two windows that
    // meet there share no point.
    for (const Case& c : {Case{2400000, 2500000, 0, 99}, Case{2300000, 2600000, 0, 99}, Case{0, 2450000, 0, 49},
                          Case{2450000, 4000000, 50, 99}}) {
        RtFftPlotBufferImpl* buffer = makeBuffer(c.left, c.right);
        EXPECT_EQ(buffer->first(), c.first) << c.left;
        EXPECT_EQ(buffer->last(), c.last) << c.right;
        buffer->close();
    }
}

TEST_F(RtFftPlotBufferTest, LatestSweepCopiesTheWindowIntoWhatFits)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2425000, 2450000);
    SoftSweep out(10);
    EXPECT_EQ(buffer->getLatestSweep(out), 0);
    addSweep(7);
    addSweep(8, 100);
    // The window made before the first sweep is sized by the first read after it.
    EXPECT_EQ(buffer->getLatestSweep(out), 10);
    EXPECT_EQ(out.getCount(), 10u);
    EXPECT_EQ(out.getTime(), 8u);
    // The newest sweep starts at 100, so window point 0 is sweep point 25 with 125.
    EXPECT_FLOAT_EQ(out.valueAt(0), 125.0f);
    EXPECT_FLOAT_EQ(out.valueAt(9), -122.0f); // byte 134 read as a signed dB value

    // More room than the window has: the count is the window's 25, not 40.
    SoftSweep wide(40);
    EXPECT_EQ(buffer->getLatestSweep(wide), 25);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, SharedSweepIsAViewOfTheNewestSweep)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2490000, 2500000);
    // Starts with one point of its own, to show that a read before any sweep leaves the target
    // alone.
    FftSweep out(0, 1, byteArray({7}));
    EXPECT_EQ(buffer->shareLatestSweep(out), 0);
    EXPECT_EQ(out.getCount(), 1u); // left as it was
    addSweep(3);
    EXPECT_EQ(buffer->shareLatestSweep(out), 10);
    // The window starts at point 90. The view points into the whole sweep's bytes with this
    // offset; nothing is copied.
    EXPECT_EQ(out.offset, 90u);
    EXPECT_EQ(out.data.get(), request->sweeps()->newest()->data.get());
    EXPECT_FLOAT_EQ(out.valueAt(0), 90.0f);
    EXPECT_EQ(out.valueAt(10), kMinusInf);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, RecentSweepsFillTheCacheOldestFirst)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2400000, 2410000);
    for (int t = 1; t <= 3; ++t)
        addSweep(t, static_cast<uint8_t>(t));
    // Five slots for three sweeps, and 12 points for a window of 10: surplus points become minus
    // infinity, while surplus slots keep what they had, as the marks in slot 3 show.
    FftSweepCache cache(5, 12);
    cache[3]->setTime(99);
    cache[3]->setValueAt(0, 5.0f);
    EXPECT_EQ(buffer->getRecentSweeps(cache), 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(cache[j]->getTime(), static_cast<uint32_t>(j + 1));
        EXPECT_FLOAT_EQ(cache[j]->valueAt(0), static_cast<float>(j + 1));
        EXPECT_FLOAT_EQ(cache[j]->valueAt(9), static_cast<float>(j + 10));
        EXPECT_EQ(cache[j]->valueAt(10), kMinusInf);
        EXPECT_EQ(cache[j]->valueAt(11), kMinusInf);
    }
    EXPECT_EQ(cache[3]->getTime(), 99u); // not touched
    EXPECT_FLOAT_EQ(cache[3]->valueAt(0), 5.0f);

    // A smaller cache gets the newest ones.
    FftSweepCache small(2, 10);
    EXPECT_EQ(buffer->getRecentSweeps(small), 2);
    // Even when older sweeps are left out, the order stays oldest first: 2, then 3.
    EXPECT_EQ(small[0]->getTime(), 2u);
    EXPECT_EQ(small[1]->getTime(), 3u);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, CountsAndDimensionsFollowTheRequest)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2400000, 2500000);
    EXPECT_EQ(buffer->getFftType(), 0);
    addSweep(1);
    addSweep(2);
    EXPECT_EQ(buffer->getSweepCount(), 2);
    EXPECT_EQ(buffer->getCount(), 2);
    // Points in the upper 16 bits, sweeps in the lower 16.
    EXPECT_EQ(buffer->getDimensions(), (100u << 16) | 2u);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, NewSweepsReachTheCallbackUntilDetach)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2400000, 2500000);
    addSweep(1);
    EXPECT_EQ(callback->count(), 1u);
    buffer->detach();
    addSweep(2);
    EXPECT_EQ(callback->count(), 1u);

    SoftSweep soft(4);
    FftSweep shared(0, 1, byteArray({1}));
    FftSweepCache cache(2, 4);
    EXPECT_EQ(buffer->getLatestSweep(soft), 0);
    // A detached buffer empties the target, unlike one still waiting for its first sweep, which
    // leaves it as it was.
    EXPECT_EQ(soft.getCount(), 0u);
    EXPECT_EQ(buffer->shareLatestSweep(shared), 0);
    EXPECT_EQ(shared.getCount(), 0u);
    EXPECT_EQ(buffer->getRecentSweeps(cache), 0);
    EXPECT_EQ(buffer->getSweepCount(), 0);
    EXPECT_EQ(buffer->getDimensions(), 0u);
    EXPECT_EQ(buffer->getStatus(), 1);
    buffer->detach(); // a second detach does nothing
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, AClosedStreamShowsAsStatusOneOnItsBuffers)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2400000, 2500000);
    addSweep(1);
    // This event closes the stream. The sweep that came before it can no longer be read through
    // the buffer.
    QebEvent event(qeb::QEB_WARNING, 0x20000000);
    request->notify(&event);
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_EQ(buffer->getSweepCount(), 0);
    FftSweepCache cache(2, 4);
    EXPECT_EQ(buffer->getRecentSweeps(cache), 0);
    buffer->close();
}

TEST_F(RtFftPlotBufferTest, BuffersOutlivingTheirRequestReadNothing)
{
    RtFftPlotBufferImpl* kept = makeBuffer(2400000, 2500000);
    RtFftPlotBufferImpl* closed = makeBuffer(2400000, 2500000);
    addSweep(1);
    closed->close();
    EXPECT_EQ(buffers.size(), 1u);
    // Ends the request while one buffer is still open; that buffer must answer from then on
    // without touching it.
    request.reset();
    EXPECT_EQ(kept->getStatus(), 1);
    EXPECT_EQ(kept->getSweepCount(), 0);
    SoftSweep out(4);
    EXPECT_EQ(kept->getLatestSweep(out), 0);
    kept->detach(); // nothing left to deregister from
    kept->close();
    EXPECT_EQ(buffers.size(), 0u);
}

// The reader loops over the buffer's calls while this thread destroys the request. Waiting for 50
// reads before the end and 50 more after it makes sure that both sides are exercised.
TEST_F(RtFftPlotBufferTest, RequestEndsWhileAnotherThreadReadsItsBuffer)
{
    RtFftPlotBufferImpl* buffer = makeBuffer(2400000, 2500000);
    for (int t = 1; t <= 20; ++t)
        addSweep(t, static_cast<uint8_t>(t));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    FftSweep shared(0, 1, byteArray({1})); // the reader's last view; it shares the sweep's bytes
    std::thread reader([&] {
        SoftSweep out(100);
        FftSweepCache cache(4, 100);
        while (!stop) {
            buffer->getLatestSweep(out);
            buffer->shareLatestSweep(shared);
            buffer->getRecentSweeps(cache);
            buffer->getPointCount();
            buffer->getDimensions();
            buffer->getStatus();
            ++reads;
        }
    });
    auto readsReach = [&](int n) {
        // The deadline turns a stalled reader into a failed expectation instead of an endless
        // loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (reads < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return reads >= n;
    };
    EXPECT_TRUE(readsReach(50));
    // The request ends (on this thread) while the reader is in and out of its reads (under
    // AddressSanitizer a read of the freed request would stop the test).
    request.reset();
    const int atEnd = reads;
    EXPECT_TRUE(readsReach(atEnd + 50));
    stop = true;
    // The reader writes to shared without a lock, so it may be looked at only after the join.
    reader.join();
    EXPECT_EQ(buffer->getStatus(), 1);
    EXPECT_EQ(buffer->getSweepCount(), 0);
    // A view taken before the end still holds its bytes.
    EXPECT_LE(shared.getCount(), 100u);
    // An emptied view is accepted too. If it has points, they are those of the newest sweep, whose
    // base is 20.
    if (shared.getCount() > 0) {
        EXPECT_FLOAT_EQ(shared.valueAt(0), 20.0f);
    }
    buffer->close();
}

} // namespace
