/*
 * Follows one hardware FFT request from opening its sensor stream, through storing and announcing
 * sweeps, to its end by event or close. Records are fed in with writeStreamMsg and events with
 * notify, so no real sensor or stream thread is needed. A request has status 0 while it is open
 * without data, 2 once it holds a sweep and 1 when closed; a closed request drops records. The
 * last tests write the newest sweep to a file and read it back into another request.
 */
#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/tests/HwFftFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/Qeb/QebEvent.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

TEST(HardwareFftTypeTest, LibraryTypesMapToSensorSubTypes)
{
    // Types outside 0 to 4, here 5 and -1, fall back to the same sub type as type 1.
    const std::pair<int, qeb::HwFftSubType> table[] = {
        {0, qeb::HWFFT_SUBTYPE_2}, {1, qeb::HWFFT_SUBTYPE_0}, {2, qeb::HWFFT_SUBTYPE_1},
        {3, qeb::HWFFT_HD_SUBTYPE_4}, {4, qeb::HWFFT_HD_SUBTYPE_3}, {5, qeb::HWFFT_SUBTYPE_0},
        {-1, qeb::HWFFT_SUBTYPE_0}};
    for (auto [type, sub] : table)
        EXPECT_EQ(HardwareFftRequestImpl::orvexToQebStatType(type), sub) << type;
}

using HardwareFftRequestTest = HwFftFixture;

TEST_F(HardwareFftRequestTest, OpensItsStreamWithTheSensorSubTypeAndNamesItsStreamId)
{
    auto request = makeRequest(0, -2);
    EXPECT_EQ(request->subType, qeb::HWFFT_SUBTYPE_2);
    EXPECT_EQ(request->getRequestType(), 2);
    EXPECT_EQ(request->getStatus(), 0);
    ASSERT_EQ(sensor->openStreams(qeb::REQ_HW_FFT).size(), 1u);
    EXPECT_EQ(sensor->openStreams(qeb::REQ_HW_FFT)[0]->streamRequest(), request.get());
    // The low byte is the request type 2, the next one the negated band id, the third the sub type
    // number. Type 0 on band -2 has sub type 2 and gives 0x00020202; type 3 on band -1 has sub
    // type 4 and gives 0x00040102.
    EXPECT_EQ(request->getStreamId(), 0x00020202);
    EXPECT_EQ(makeRequest(1, 0)->getStreamId(), 0x00000002);
    EXPECT_EQ(makeRequest(3, -1)->getStreamId(), 0x00040102);
}

TEST_F(HardwareFftRequestTest, EachRecordBecomesASweepAnnouncedToTheNewestCallbackFirst)
{
    auto request = makeRequest(1);
    auto first = std::make_shared<RecordingNotification>();
    auto second = std::make_shared<RecordingNotification>();
    std::vector<int> order;
    first->onNotify = [&] { order.push_back(1); };
    second->onNotify = [&] { order.push_back(2); };
    request->registerCallback(first);
    request->registerCallback(second);
    // A null callback is ignored, otherwise the announcement below would have to call it.
    request->registerCallback(nullptr);

    auto record = hwFftRecord(1000, {0xC8, 0x10});
    request->writeStreamMsg(record);

    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    ASSERT_EQ(first->count(), 1u);
    const auto seen = first->seen()[0];
    EXPECT_EQ(seen.status, 3);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.msg, L"data available");
    EXPECT_EQ(seen.payload, record);
    const auto* sweep = static_cast<const FftSweep*>(seen.data);
    // The announced sweep is the stored one, so it must be in the store before the callbacks run.
    ASSERT_EQ(sweep, request->sweeps()->newest());
    EXPECT_EQ(sweep->getTime(), 1000u);
    // A step is worth one half: 0xC8 is 200 and reads as 100.0.
    EXPECT_FLOAT_EQ(sweep->valueAt(0), 100.0f);
    EXPECT_EQ(sweep->data.get(), record->data.get()); // the record's bytes, not a copy
    EXPECT_EQ(request->getStatus(), 2);
    EXPECT_EQ(request->store()->pointCount(), 2u);
    // Points are in the upper 16 bits and sweeps in the lower, so two points and one sweep give
    // 0x00020001.
    EXPECT_EQ(request->store()->dimensions(), (2u << 16) | 1u);

    // A callback that is not registered changes nothing; a registered one is dropped.
    request->deregisterCallback(std::make_shared<RecordingNotification>());
    request->deregisterCallback(second);
    request->writeStreamMsg(hwFftRecord(1001, {1, 2}));
    EXPECT_EQ(first->count(), 2u);
    EXPECT_EQ(second->count(), 1u);
}

TEST_F(HardwareFftRequestTest, HighResolutionTypesReadTwelveBitRecords)
{
    auto request = makeRequest(4);
    // Three bytes hold two 12-bit points, 0x123 = 291 and 0x456 = 1110. A value is the raw number
    // / 16 - 48: 18.1875 - 48 = -29.8125 and 69.375 - 48 = 21.375.
    request->writeStreamMsg(hwFftHDRecord(5, {0x12, 0x34, 0x56}));
    ASSERT_EQ(request->store()->sweepCount(), 1u);
    const FftSweep* sweep = request->sweeps()->newest();
    ASSERT_NE(dynamic_cast<const FftHDSweep*>(sweep), nullptr);
    EXPECT_FLOAT_EQ(sweep->valueAt(0), -29.8125f);
    EXPECT_FLOAT_EQ(sweep->valueAt(1), 21.375f);
}

TEST_F(HardwareFftRequestTest, TheThousandAndFirstSweepEvictsTheOldest)
{
    auto request = makeRequest(1);
    // Times run from 0 to 1000, one more than the store holds, so time 0 drops out and the oldest
    // sweep left is time 1.
    for (int t = 0; t < 1001; ++t)
        request->writeStreamMsg(hwFftRecord(t, {1, 2, 3}));
    EXPECT_EQ(request->store()->sweepCount(), 1000u);
    EXPECT_EQ(request->sweeps()->at(0)->getTime(), 1u);
    EXPECT_EQ(request->sweeps()->getLastTime(), 1000u);
}

TEST_F(HardwareFftRequestTest, StreamClosedEventClosesTheStreamAndDropsLaterRecords)
{
    auto request = makeRequest(1);
    auto buffer = std::make_shared<RecordingNotification>();
    request->registerCallback(buffer);
    request->writeStreamMsg(hwFftRecord(1, {1}));

    // This code means that the stream is gone: the event is passed on first-hand to the console,
    // the stream is closed and the store emptied, including its point count.
    QebEvent event(qeb::QEB_WARNING, 0x20000000);
    request->notify(&event);

    ASSERT_EQ(console->count(), 1u);
    EXPECT_EQ(console->seen()[0].status, 2);
    EXPECT_EQ(console->seen()[0].code, 0x20000000);
    EXPECT_EQ(console->seen()[0].msg, L"Qeb event");
    EXPECT_EQ(sensor->closedStreams(), 1);
    EXPECT_TRUE(sensor->openStreams(qeb::REQ_HW_FFT).empty());
    EXPECT_EQ(request->getStatus(), 1);
    EXPECT_EQ(request->store()->sweepCount(), 0u);
    EXPECT_EQ(request->store()->pointCount(), 0u);
    EXPECT_EQ(request->store()->dimensions(), 0u);

    request->writeStreamMsg(hwFftRecord(2, {1}));
    // The buffer heard the record before the event but not the one after it, so a dropped record
    // is not announced either.
    EXPECT_EQ(buffer->count(), 1u);
    EXPECT_EQ(request->store()->sweepCount(), 0u);

    // Nothing is open any more: a second event is not passed on.
    request->notify(&event);
    EXPECT_EQ(console->count(), 1u);
}

TEST_F(HardwareFftRequestTest, StreamStoppedEventClosesTheRequestButLeavesTheStream)
{
    auto request = makeRequest(1);
    request->writeStreamMsg(hwFftRecord(1, {1}));
    // Here the request closes and empties its store, but the sensor's stream stays open until
    // close() is called, which the last check shows.
    QebEvent stopped(qeb::QEB_INFO, 0xE0000001);
    request->notify(&stopped);
    EXPECT_EQ(console->count(), 1u);
    EXPECT_EQ(console->seen()[0].status, 3);
    EXPECT_EQ(sensor->closedStreams(), 0);
    EXPECT_EQ(request->getStatus(), 1);
    request->writeStreamMsg(hwFftRecord(2, {1}));
    EXPECT_EQ(request->store()->sweepCount(), 0u);

    request->close();
    EXPECT_EQ(sensor->closedStreams(), 1);
}

TEST_F(HardwareFftRequestTest, OtherEventsArePassedOnAndChangeNothing)
{
    auto request = makeRequest(1);
    QebEvent event(qeb::QEB_ERROR, 0x40000000);
    request->notify(&event);
    ASSERT_EQ(console->count(), 1u);
    EXPECT_EQ(console->seen()[0].status, 1);
    // An event with another code leaves the status alone, even at error severity, and the next
    // record is accepted.
    EXPECT_EQ(request->getStatus(), 0);
    request->writeStreamMsg(hwFftRecord(1, {1}));
    EXPECT_EQ(request->getStatus(), 2);
}

TEST_F(HardwareFftRequestTest, WithoutAStreamTheRequestIsClosedFromTheStart)
{
    // With the stream refused, the request behaves as if it had been closed: no records are stored
    // and events do not reach the console.
    sensor->refuseStreams(qeb::REQ_HW_FFT);
    auto request = makeRequest(1);
    EXPECT_EQ(request->getStatus(), 1);
    request->writeStreamMsg(hwFftRecord(1, {1}));
    EXPECT_EQ(request->store()->sweepCount(), 0u);
    QebEvent event(qeb::QEB_WARNING, 0x50010000);
    request->notify(&event);
    EXPECT_EQ(console->count(), 0u);
}

TEST_F(HardwareFftRequestTest, ARecordIsDroppedWhenTheLockStaysBusy)
{
    auto request = makeRequest(1);
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread reader([&] {
        // Held until the thread ends. The wait below gives up only the mutex m, so the request's
        // lock stays busy the whole time.
        std::lock_guard<platform::CriticalSection> guard(request->lock());
        std::unique_lock<std::mutex> lk(m);
        held = true;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(30), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lk(m);
        // The record may be written only after the reader has the lock; without this wait it could
        // slip in first and be stored.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return held; }));
    }
    // This must return while the lock is still held. If it waited without a limit, the reader
    // would time out after 30 seconds, the record would be stored and the count of zero below
    // would fail.
    request->writeStreamMsg(hwFftRecord(1, {1}));
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    reader.join();
    EXPECT_EQ(request->store()->sweepCount(), 0u);
    // The next record tries again.
    request->writeStreamMsg(hwFftRecord(2, {1}));
    EXPECT_EQ(request->store()->sweepCount(), 1u);
}

TEST_F(HardwareFftRequestTest, ACallbackMayReadTheRequestWhileItIsAnnounced)
{
    auto request = makeRequest(1);
    auto reader = std::make_shared<RecordingNotification>();
    uint32_t seenCount = 0;
    // The callback runs inside writeStreamMsg and must already see the new sweep, without getting
    // stuck on the request.
    reader->onNotify = [&] { seenCount = request->store()->sweepCount(); };
    request->registerCallback(reader);
    request->writeStreamMsg(hwFftRecord(1, {1}));
    EXPECT_EQ(seenCount, 1u);
}

// Gives each test an empty temporary file, which disappears when it is closed.
class InitBlockTest : public HwFftFixture {
protected:
    void TearDown() override
    {
        if (file)
            std::fclose(file);
    }
    // Returns the bytes written so far, taken from the file position, and rewinds so that the next
    // read starts at the block.
    long written()
    {
        std::fflush(file);
        long size = std::ftell(file);
        std::rewind(file);
        return size;
    }
    FILE* file = std::tmpfile();
};

TEST_F(InitBlockTest, WithoutSweepsTheBlockIsOneZeroWord)
{
    auto request = makeRequest(1);
    request->serialize(file);
    EXPECT_EQ(written(), 4);
    // Starts at a value other than zero, so the check proves that the word was really read as 0.
    uint32_t flag = 7;
    ASSERT_EQ(std::fread(&flag, 4, 1, file), 1u);
    EXPECT_EQ(flag, 0u);
    std::rewind(file);

    auto other = makeRequest(1);
    // Holds a sweep beforehand, so the test shows that reading an empty block clears the store and
    // does not just leave it alone.
    other->writeStreamMsg(hwFftRecord(1, {1}));
    other->deserialize(file, 1, 22);
    EXPECT_EQ(other->store()->sweepCount(), 0u);
}

TEST_F(InitBlockTest, TheNewestSweepComesBackWithoutCallingAnyone)
{
    for (int type : {1, 3}) {
        SCOPED_TRACE(type);
        // Both passes share one file, so the second has to write its block over the first from the
        // beginning.
        std::rewind(file);
        auto request = makeRequest(type);
        if (type == 3) {
            // Two sweeps go in, but the block carries only the newer one, time 11. Three 12-bit
            // packed bytes and two plain bytes both make two points, so the same checks fit both
            // types.
            request->writeStreamMsg(hwFftHDRecord(10, {0, 0, 0}));
            request->writeStreamMsg(hwFftHDRecord(11, {0x12, 0x34, 0x56}));
        } else {
            request->writeStreamMsg(hwFftRecord(10, {0, 0}));
            request->writeStreamMsg(hwFftRecord(11, {0xC8, 0x02}));
        }
        request->serialize(file);
        // Called for its flush and rewind; the size does not matter here.
        written();

        auto restored = makeRequest(type);
        auto cb = std::make_shared<RecordingNotification>();
        // Registered before reading, so that the count of zero below proves that restoring a sweep
        // is not announced as new data.
        restored->registerCallback(cb);
        restored->deserialize(file, 1, 22);
        ASSERT_EQ(restored->store()->sweepCount(), 1u);
        const FftSweep* sweep = restored->sweeps()->newest();
        EXPECT_EQ(sweep->getTime(), 11u);
        ASSERT_EQ(sweep->getCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ(sweep->valueAt(i), request->sweeps()->newest()->valueAt(i));
        EXPECT_EQ(cb->count(), 0u);
        EXPECT_EQ(restored->getStatus(), 2);
    }
}

} // namespace
