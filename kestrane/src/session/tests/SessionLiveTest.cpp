// The session state machine over the real analysis library: once over the library's scripted
// sensor link, once over the real sensor link and the local daemon on its simulated card.

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/session/SessionMessages.h"
#include "kestrane/src/session/tests/RecordingDispatcher.h"
#include "kestrane/src/session/tests/RecordingObserver.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/front/OrvexClock.h"
#include "serverLib/Orvex/libsrc/front/SensorLink.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/testsupport/fake/FakeOrvexClock.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeSensorLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SM = BSensorStateMachine;
using namespace std::chrono_literals;

template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Every monitored band and channel of the catalogue carries the library's id for it.
void expectRuntimeIdsMatchTheLibrary(const BBCManager& catalogue, Orvex& orvex) {
    const int bandCount = orvex.getMonitoredBandCount();
    std::vector<orvex::MonitoredBand> bands(static_cast<std::size_t>(bandCount));
    orvex.getMonitoredBands(bands.data(), bandCount);
    ASSERT_EQ(catalogue.GetMonitoredBandCount(), bandCount);
    for (const BBCBand* band : catalogue.GetMonitoredBands()) {
        std::int32_t id = 1;
        ASSERT_TRUE(band->GetRuntimeId(id));
        const orvex::MonitoredBand* record = orvex.getMonitoredBand(id);
        ASSERT_NE(record, nullptr) << id;
        EXPECT_EQ(band->GetRFRange().GetStartHz(), record->low);
        EXPECT_EQ(band->GetRFRange().GetEndHz(), record->high);
        EXPECT_EQ(band->GetUpdateIntervalMs(), static_cast<std::int32_t>(record->updateMs));
    }
    const int channelCount = orvex.getChannelCount();
    std::vector<Channel> channels(static_cast<std::size_t>(channelCount));
    orvex.getChannels(channels.data(), channelCount);
    ASSERT_GT(catalogue.GetMonitoredChannelCount(), 0);
    for (const BBCChannel* channel : catalogue.GetMonitoredChannels()) {
        std::int32_t id = 0;
        ASSERT_TRUE(channel->GetRuntimeId(id));
        bool found = false;
        for (const Channel& record : channels) {
            if (record.getId() == id) {
                found = true;
                EXPECT_EQ(record.low, channel->GetRFRange().GetStartHz());
                EXPECT_EQ(record.high, channel->GetRFRange().GetEndHz());
            }
        }
        EXPECT_TRUE(found) << common::TextCodec::toUtf8(channel->GetName());
    }
}

// ---- over the scripted sensor link ----

class SessionFakeLinkTest : public ::testing::Test {
protected:
    SessionFakeLinkTest() {
        link->prepare = [](FakeQeb& fake) {
            fake.addRadioBand(902'000, 928'000);
            fake.addRadioBand(2'400'000, 2'500'000);
            fake.addRadioBand(4'900'000, 5'900'000);
        };
        SensorLink::install(link);
        OrvexClock::install(clock);
        BSensorStateMachine::Options options;
        options.dispatcher = dispatcher;
        options.settings = bed.settings.get();
        options.catalogue = bed.catalogue.get();
        machine = std::make_unique<BSensorStateMachine>(options);
        machine->AddCallback(&observer);
    }
    ~SessionFakeLinkTest() override {
        machine.reset();
        waitForRequestedShutdowns(10'000);
        SensorLink::install(nullptr);
        OrvexClock::install(nullptr);
    }

    BBCTestBed bed;
    std::shared_ptr<FakeSensorLink> link = std::make_shared<FakeSensorLink>();
    std::shared_ptr<FakeOrvexClock> clock = std::make_shared<FakeOrvexClock>(1'700'000'000);
    std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
    RecordingObserver observer;
    std::unique_ptr<BSensorStateMachine> machine;
};

TEST_F(SessionFakeLinkTest, GoLiveMonitorsTheDefaultSelectionAndReadsBackTheLibrarysIds) {
    ASSERT_EQ(machine->GoLive(nullptr, true, 0, nullptr), SM::kOk);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_TRUE(machine->IsBandMode(SM::kBandModeWifi));
    // The default plans: 2.4 GHz and, this radio covering it, the US RFID band.
    FakeQeb* fake = link->current();
    ASSERT_NE(fake, nullptr);
    const auto requests = fake->monitorRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].leftKHz, 2'400'000u);
    EXPECT_EQ(requests[0].rightKHz, 2'500'000u);
    EXPECT_EQ(requests[1].leftKHz, 902'000u);
    EXPECT_EQ(requests[1].rightKHz, 928'000u);
    EXPECT_EQ(fake->antennaCalls().size(), 1u) << "the external antenna was asked for";
    // The library sorted nothing; the catalogue lists by low edge: RFID (id -1) first.
    ASSERT_EQ(bed.catalogue->GetMonitoredBandCount(), 2);
    std::int32_t id = 0;
    ASSERT_TRUE(bed.catalogue->GetMonitoredBands().front()->GetRuntimeId(id));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(bed.catalogue->GetMonitoredChannelCount(), 11 + 50);
    expectRuntimeIdsMatchTheLibrary(*bed.catalogue, *machine->GetOrvex());
    // The library keeps a replay buffer of the live session: the setting stays on.
    EXPECT_TRUE(bed.settings->GetFifoEnabled());

    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    EXPECT_EQ(link->shutdowns(), 1);
    EXPECT_EQ(link->current(), nullptr);
}

// A fatal event reaches the console on the sensor link's thread; it is posted, and the main
// frame's handler disconnects on its own thread, never inside the library's callback.
TEST_F(SessionFakeLinkTest, AFailureNoticeIsPostedAndTheDisconnectRunsOnTheWindowsThread) {
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    FakeQeb* fake = link->current();
    fake->fireEventOnThread(qeb::QEB_ERROR, qeb::EventCode::fatal);
    ASSERT_TRUE(dispatcher->waitForPosts(1));
    const RecordingDispatcher::Post post = dispatcher->posts()[0];
    EXPECT_EQ(post.message, session_msg::WM_SENSOR_FAILURE);
    EXPECT_EQ(post.wParam, 1u);
    EXPECT_EQ(post.lParam, static_cast<std::intptr_t>(qeb::EventCode::fatal));
    EXPECT_EQ(post.thread, fake->eventThreadId());
    // The notifying thread was not held up by the post.
    ASSERT_TRUE(eventually([&] { return fake->eventThreadDone(); }));

    // The handler: disconnect by force, here, on the test's (the windows') thread.
    ASSERT_EQ(machine->Disconnect(true), SM::kOk);
    ASSERT_EQ(link->shutdownThreads().size(), 1u);
    EXPECT_EQ(link->shutdownThreads()[0], std::this_thread::get_id());
    EXPECT_EQ(machine->GetState(), SM::kIdle);
}

TEST_F(SessionFakeLinkTest, RecordingAndPlaybackAnswerWhatTheLibraryCanDoNow) {
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    const fs::path capture = bed.env.root() / "session.jrf";
    const int recorded = machine->StartRecording(wide(capture).c_str(), 0, 1);
    if (recorded == SM::kOk) {
        ASSERT_EQ(machine->GetState(), SM::kRecording);
        ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    } else {
        // Not available yet: a code of the recording range, and the session is still live.
        EXPECT_GE(recorded, 27);
        EXPECT_LE(recorded, 32);
    }
    EXPECT_EQ(machine->GetState(), SM::kLive);
    const int played = machine->BeginPlayback(wide(capture).c_str());
    if (played != SM::kOk) {
        EXPECT_EQ(machine->GetState(), SM::kIdle);
        EXPECT_FALSE(machine->HasOrvex());
        EXPECT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    }
}

// ---- over the local daemon ----

class SessionDaemonTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
    LiveSession live{dispatcher};
    BBCTestBed& bed = live.bed;
    BSensorStateMachine& machine = *live.machine;
    int daemons() const { return static_cast<int>(live.Daemons().size()); }
};

TEST_F(SessionDaemonTest, GoLiveOnTheLocalSensorRecordPlayBackAndDisconnectLeavingNoDaemon) {
    ASSERT_EQ(machine.GoLive(nullptr, false, 0, nullptr), SM::kOk) << common::TextCodec::toUtf8(machine.GetErrorText());
    EXPECT_EQ(daemons(), 1);
    EXPECT_EQ(machine.GetState(), SM::kLive);
    EXPECT_TRUE(machine.IsBandMode(SM::kBandModeWifi));
    EXPECT_FALSE(machine.IsSlave());
    // The default selection on a 2.4 and 5 GHz card: the 2.4 GHz band of the default plan.
    ASSERT_EQ(bed.catalogue->GetMonitoredBandCount(), 1);
    const BBCBand* band = bed.catalogue->GetMonitoredBands().front();
    EXPECT_EQ(band->GetID().GetText(), ids::band(14));
    std::int32_t runtimeId = 1;
    ASSERT_TRUE(band->GetRuntimeId(runtimeId));
    EXPECT_EQ(runtimeId, 0);
    EXPECT_EQ(bed.catalogue->GetMonitoredChannelCount(), 11);
    expectRuntimeIdsMatchTheLibrary(*bed.catalogue, *machine.GetOrvex());

    // Ten seconds of recording, where the library records.
    const fs::path capture = bed.env.root() / "ten-seconds.jrf";
    const int recorded = machine.StartRecording(wide(capture).c_str(), 0, 1);
    if (recorded == SM::kOk) {
        std::this_thread::sleep_for(10s);
        ASSERT_EQ(machine.GoLive(nullptr, false, 0, nullptr), SM::kOk);
        EXPECT_GT(fs::file_size(capture), 0u);
    } else {
        EXPECT_GE(recorded, 27) << "a recording code";
        EXPECT_LE(recorded, 32);
        EXPECT_EQ(machine.GetState(), SM::kLive);
    }
    // Its playback: the live session ends first.
    const int played = machine.BeginPlayback(wide(capture).c_str());
    if (recorded == SM::kOk) {
        ASSERT_EQ(played, SM::kOk);
        EXPECT_EQ(machine.GetState(), SM::kPlayback);
        EXPECT_GE(bed.catalogue->GetMonitoredBandCount(), 1);
    } else {
        EXPECT_NE(played, SM::kOk);
        EXPECT_EQ(machine.GetState(), SM::kIdle);
    }
    EXPECT_TRUE(eventually([&] { return daemons() == 0; }) || recorded == SM::kOk)
        << "the daemon ends with the live session";

    ASSERT_EQ(machine.Disconnect(false), SM::kOk);
    EXPECT_EQ(machine.GetState(), SM::kIdle);
    EXPECT_FALSE(machine.HasOrvex());
    EXPECT_TRUE(eventually([&] { return daemons() == 0; })) << "no daemon left running";
}

} // namespace
