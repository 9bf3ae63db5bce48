/*
 * Checks the global entry points that create, rebind, replace and shut down instances, using a
 * scripted sensor link and a test clock. Instances come from init and are remembered in made, so
 * that teardown can shut down whatever a test leaves behind. A test that has already ended an
 * instance must take it out of made. The checks follow where notifications go, how often the
 * sensor link is opened and closed, and whether the language module is loaded.
 */
#include "serverLib/Orvex/libsrc/front/LiveBackgroundCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

class EntryPointsTest : public FakeSensorFixture {
protected:
    void TearDown() override
    {
        // Whatever a test left in the slots goes, so the next test starts with none.
        EXPECT_TRUE(waitForRequestedShutdowns(10'000));
        // Instances go before the base class uninstalls the sensor link and the clock they run on.
        // Waiting for requested shutdowns first keeps a background shutdown from overlapping with
        // this loop.
        for (Orvex* instance : made) shutdownOrvex(instance);
        FakeSensorFixture::TearDown();
    }
    Orvex* init(std::shared_ptr<NotificationCallback> callback, const wchar_t* file = nullptr)
    {
        Orvex* instance = initOrvex(std::move(callback), file);
        made.push_back(instance);
        return instance;
    }
    // Zero means that the sensor was started.
    static int start(Orvex* orvex)
    {
        bool master = false;
        return orvex->startSensor(&master, nullptr, nullptr, 0, nullptr);
    }
    // Waits (bounded) for a condition that another thread makes true.
    template <typename Pred> static bool eventually(Pred pred)
    {
        // A thousand waits of 10 ms give about ten seconds of real time; the test clock plays no
        // part. The last check after the loop catches a change made during the final sleep.
        for (int i = 0; i < 1000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return pred();
    }

    std::vector<Orvex*> made;
};

TEST_F(EntryPointsTest, SecondInitReturnsTheSameInstanceAndOnlyTheSecondCallbackHearsLaterEvents)
{
    auto first = std::make_shared<RecordingNotification>();
    auto second = std::make_shared<RecordingNotification>();
    Orvex* a = init(first);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(start(a), 0);
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    ASSERT_TRUE(a->monitorBands(&band, 1));

    auto bufferCallback = std::make_shared<RecordingNotification>();
    RtFftPlotBuffer* buffer = a->createRtFftPlotBuffer(0, 2'400'000'000LL, 2'483'500'000LL, 1, bufferCallback);
    ASSERT_NE(buffer, nullptr);

    // A live instance already exists, so this call only swaps its callback: the sensor link is not
    // opened again and the status is kept.
    Orvex* b = init(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(link->inits(), 1) << "the sensor connection stays as it was";
    EXPECT_EQ(a->getLibStatus(), 5);

    // A sensor-link event and a notification of the instance's own.
    link->current()->fireEvent(qeb::QEB_INFO, 0x50010000);
    // Band -9 is not monitored, so no buffer is made and the instance reports this itself.
    EXPECT_EQ(a->createSmcPlotBuffer(-9, 0, 3, nullptr), nullptr);

    EXPECT_TRUE(first->seen().empty());
    const auto seen = second->seen();
    ASSERT_EQ(seen.size(), 2u);
    // Status follows the severity: 3 for an info event, 2 for a warning and, in the next test, 1
    // for an error.
    EXPECT_EQ(seen[0].status, 3);
    EXPECT_EQ(seen[0].code, 0x50010000);
    EXPECT_EQ(seen[0].msg, L"Qeb event");
    EXPECT_EQ(seen[1].status, 2);
    EXPECT_EQ(seen[1].code, 0x8010000);
    EXPECT_EQ(seen[1].msg, L"Band not found");

    // A buffer made before the re-bind keeps the callback it was given.
    ASSERT_GT(link->current()->deliver(qeb::REQ_HW_FFT,
                                       hwFftRecord(1000, std::vector<uint8_t>(64, 0x40), qeb::HWFFT_SUBTYPE_1)),
              0);
    ASSERT_FALSE(bufferCallback->seen().empty());
    EXPECT_EQ(bufferCallback->seen().back().msg, L"data available");
    EXPECT_EQ(second->seen().size(), 2u);
    EXPECT_TRUE(first->seen().empty());
    buffer->close();
}

TEST_F(EntryPointsTest, ErrorEventsReachTheConsoleOnlyOnceTheSensorIsStarted)
{
    auto callback = std::make_shared<RecordingNotification>();
    Orvex* orvex = init(callback);
    // Before the start an error is held back while a warning passes. The same error code gets
    // through once the sensor runs, so the state decides and not the code.
    link->current()->fireEvent(qeb::QEB_ERROR, 0x10010000);
    EXPECT_TRUE(callback->seen().empty());
    link->current()->fireEvent(qeb::QEB_WARNING, 0x60010000);
    ASSERT_EQ(callback->seen().size(), 1u);
    EXPECT_EQ(callback->seen()[0].status, 2);

    ASSERT_EQ(start(orvex), 0);
    link->current()->fireEvent(qeb::QEB_ERROR, 0x10010000);
    ASSERT_EQ(callback->seen().size(), 2u);
    EXPECT_EQ(callback->seen()[1].status, 1);
    EXPECT_EQ(callback->seen()[1].code, 0x10010000);
}

TEST_F(EntryPointsTest, InitWithACaptureFileReplacesTheLiveInstance)
{
    Orvex* live = init(std::make_shared<RecordingNotification>());
    ASSERT_EQ(start(live), 0);
    // Naming a capture file shuts the live instance down, even though this file cannot be opened.
    // An instance is still returned, but starting it fails.
    Orvex* playback = init(std::make_shared<RecordingNotification>(), L"/nonexistent/capture.jrf");
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(link->shutdowns(), 1) << "the live sensor connection was closed";
    EXPECT_EQ(link->current(), nullptr);
    EXPECT_EQ(playback->getLibStatus(), 2);
    EXPECT_NE(start(playback), 0);
    // The live instance was already ended by the second init, so teardown must not see its pointer
    // again.
    made = {playback};
}

TEST_F(EntryPointsTest, LanguageModuleLivesWhileAnInstanceExists)
{
    ASSERT_FALSE(isOrvexResourceLibraryLoaded());
    EXPECT_EQ(std::wstring(loadResourceText(2041)), L"");
    Orvex* orvex = init(std::make_shared<RecordingNotification>());
    ASSERT_TRUE(isOrvexResourceLibraryLoaded());
    for (int id : {2041, 2042, 2043}) EXPECT_NE(std::wstring(loadResourceText(id)), L"") << id;
    // Room for three characters and the terminator: the text is cut to "Wi-" and the returned 3
    // leaves the terminator out. An unknown id returns 0 and empties the buffer instead of leaving
    // the old text.
    wchar_t small[4];
    EXPECT_EQ(loadResourceTextInto(2097, small, 4), 3);
    EXPECT_EQ(std::wstring(small), L"Wi-");
    EXPECT_EQ(loadResourceTextInto(1, small, 4), 0);
    EXPECT_EQ(std::wstring(small), L"");

    // No replay file without an instant-replay ring: null, and the primary keeps its callback.
    EXPECT_EQ(enterReplay(std::make_shared<RecordingNotification>(), L"settings.xml", 0, nullptr), nullptr);
    EXPECT_TRUE(isOrvexResourceLibraryLoaded());

    // Neither null nor a pointer that is no instance may end the real one, so the module has to
    // stay loaded.
    shutdownOrvex(nullptr);
    shutdownOrvex(reinterpret_cast<Orvex*>(&small));
    EXPECT_TRUE(isOrvexResourceLibraryLoaded());
    shutdownOrvex(orvex);
    made.clear();
    EXPECT_FALSE(isOrvexResourceLibraryLoaded());
    EXPECT_EQ(std::wstring(loadResourceText(2041)), L"");
}

TEST_F(EntryPointsTest, MissingLanguageModuleLeavesEveryTextEmpty)
{
    // Without the module only the texts are missing; init, start and monitoring must work as
    // usual.
    setOrvexResourcePattern(L"/nonexistent/liborvex%s.so");
    Orvex* orvex = init(std::make_shared<RecordingNotification>());
    EXPECT_FALSE(isOrvexResourceLibraryLoaded());
    EXPECT_EQ(std::wstring(loadResourceText(2041)), L"");
    EXPECT_EQ(start(orvex), 0);
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    EXPECT_TRUE(orvex->monitorBands(&band, 1));
    // The pattern outlives the instance, so it is reset for the tests that follow. The checks
    // above are all EXPECTs, so a failing one does not skip this line.
    setOrvexResourcePattern(nullptr);
}

// While a replay is shown the primary reports to the background sink, which shuts it down on a
// fatal event: never on the sensor link's thread that delivered the event.
TEST_F(EntryPointsTest, FatalEventShutsThePrimaryDownOnAnotherThread)
{
    Orvex* orvex = init(std::make_shared<RecordingNotification>());
    ASSERT_EQ(start(orvex), 0);
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    ASSERT_TRUE(orvex->monitorBands(&band, 1));
    // The shutdown should meet a running maintenance thread, so the test goes on only once that
    // thread waits on the clock.
    ASSERT_TRUE(clock->waitForWaiter()) << "maintenance thread runs";

    // Static storage keeps the sink alive beyond this test, and the empty deleter below stops the
    // shared pointer from deleting an object that was not made with new.
    static LiveBackgroundCallback background;
    static_cast<OrvexImpl*>(orvex)->rebindCallback(
        std::shared_ptr<NotificationCallback>(&background, [](NotificationCallback*) {}));
    FakeQeb* fake = link->current();
    fake->fireEventOnThread(qeb::QEB_ERROR, qeb::EventCode::fatal);
    const std::thread::id eventThread = fake->eventThreadId();

    // The closed link is only one step of the shutdown; the second wait lets the whole request
    // finish before the thread ids are read.
    ASSERT_TRUE(eventually([&] { return link->shutdowns() == 1; }));
    ASSERT_TRUE(waitForRequestedShutdowns(10'000));
    ASSERT_EQ(link->shutdownThreads().size(), 1u);
    EXPECT_NE(link->shutdownThreads()[0], eventThread);
    EXPECT_NE(link->shutdownThreads()[0], std::this_thread::get_id());
    made.clear(); // the slot is empty: shutting the old pointer down again must not be tried

    // The slot is free: the next init makes a new instance.
    Orvex* next = init(std::make_shared<RecordingNotification>());
    // A second opening of the link shows that this is a new instance and not a rebind of the old
    // one.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(link->inits(), 2);
}

} // namespace
