/*
 * Drives a PvfTraceSource against a fake environment and a recording host, and checks what it does
 * to streams, counts, settings and panel items. Open asks the environment for a stream and leaves
 * it in env.pvfStreams, a test pushes a sweep into that stream, and Update brings it into the row,
 * where Shown returns it. The streams stay in the environment's list after a close, so their
 * closed and resumes fields can still be read. The plain numbers compared with Open and Update are
 * row statuses.
 */
#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/PvfTraceSource.h"
#include "kestrane/src/plots/tests/FakeGraphEnvironment.h"
#include "kestrane/src/plots/tests/RecordingTraceHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plots {
namespace {

using testing::FakeEnvironment;
using testing::RecordingTraceHost;

// Given to the source when it is built and used again as the key into env.streamCount, so the
// tests read the count that this source changes.
constexpr int kKind = 32787;

// The members are built in the order written: settings takes its bands from env, host refers to
// env, and source refers to settings and host. Destruction runs the other way, so the source
// closes its streams while the other three still exist.
class PvfTraceSourceTest : public ::testing::Test {
protected:
    PvfTraceSourceTest() {
        // The fake answers a request with another window than the one asked for: centre 2437 MHz,
        // span 40 MHz, 40 points. A test can then tell the window that was opened from the one the
        // settings held before.
        env.adjust = [](const PvfRequest& r) {
            PvfRequest o = r;
            o.centreKhz = 2437000;
            o.spanKhz = 40000;
            o.points = 40;
            return o;
        };
    }

    FakeEnvironment env;
    CPlotSettingsPvF settings{GraphSettingsContext{env.Bands(), {}}};
    RecordingTraceHost host{env};
    std::unique_ptr<PvfTraceSource> source = std::make_unique<PvfTraceSource>(settings, host, kKind);
};

TEST_F(PvfTraceSourceTest, RowsOpenAndCloseOnTheirOwnAndTheViewsCountStaysBalanced) {
    EXPECT_EQ(source->Open(0), 9);
    EXPECT_EQ(source->Open(2), 9);
    EXPECT_EQ(source->Open(4), 3) << "no such row";
    EXPECT_EQ(source->Open(-1), 3);
    ASSERT_EQ(env.pvfStreams.size(), 2u);
    // Rows 4 and -1 got no callback, no stream and no count, so a row number out of range is
    // turned away before anything is set up for it.
    EXPECT_EQ(host.rows, (std::vector<int>{0, 2}));
    EXPECT_EQ(env.streamCount[kKind], 2);
    // The request still carries the settings' own centre, in kHz. The adjusted window reaches the
    // settings at the first Update, not at Open.
    EXPECT_EQ(env.pvfStreams[0]->asked.centreKhz, settings.GetCenterFreq() / 1000);

    source->Close(2, false);
    EXPECT_TRUE(env.pvfStreams[1]->closed);
    EXPECT_FALSE(env.pvfStreams[0]->closed);
    EXPECT_TRUE(source->IsOpen(0));
    EXPECT_FALSE(source->IsOpen(2));
    EXPECT_TRUE(source->AnyOpen());
    EXPECT_EQ(settings.GetTriggerState(), 3);
    source->Close(2, false);
    EXPECT_EQ(env.streamCount[kKind], 1) << "a second close counts nothing";

    // A refused stream is counted while its row waits, as the view shows it.
    env.refuse = true;
    EXPECT_EQ(source->Open(1), 3);
    // Row 0 is open and row 1 was refused but counted, which makes 2. Row 3 gets another status
    // because of the session state and is counted too, which makes 3.
    env.sessionState = 3;
    EXPECT_EQ(source->Open(3), 2) << "not in this capture";
    EXPECT_EQ(env.streamCount[kKind], 3);

    // Going closes what is open and gives back every count.
    source.reset();
    EXPECT_TRUE(env.pvfStreams[0]->closed);
    EXPECT_EQ(env.streamCount[kKind], 0);
}

TEST_F(PvfTraceSourceTest, TheFirstUpdateTakesTheOpenedWindowOnceThenSweepsFollow) {
    source->Open(0);
    TraceUpdate u = source->Update(0);
    EXPECT_FALSE(u.fresh);
    EXPECT_EQ(u.status, 3) << "no sweep yet";
    // The settings now hold the adjusted window in Hz: 2437000 kHz becomes 2437000000. The RBW
    // follows from span over points, 40000000 / 40 = 1000000.
    EXPECT_EQ(settings.GetCenterFreq(), 2437000000);
    EXPECT_EQ(settings.GetFreqSpan(), 40000000);
    EXPECT_EQ(settings.GetRBW(), 1000000);
    EXPECT_EQ(settings.GetTraceSettings(0)->GetPointCount(), 40);
    EXPECT_EQ(settings.GetTriggerState(), 1);
    // Comparing the whole vector also checks the order of the refreshes and that there are no
    // others.
    EXPECT_EQ(host.items, (std::vector<int>{202, 214, 291, 215}));
    EXPECT_EQ(host.windowChanges, 1);

    // From here the stream delivers a sweep, so the same Update call that reported status 3 now
    // reports a fresh trace with the time that was pushed.
    env.pvfStreams[0]->Push(std::vector<float>(40, -70.f), 1765700000);
    u = source->Update(0);
    EXPECT_TRUE(u.fresh);
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.time, 1765700000u);
    ASSERT_NE(source->Shown(0), nullptr);
    EXPECT_EQ(source->Shown(0)->getCount(), 40u);
    EXPECT_EQ(host.windowChanges, 1) << "taken once per stream";
    EXPECT_EQ(source->Update(1).status, 1) << "a closed row stays as it is";
}

TEST_F(PvfTraceSourceTest, TheTriggerTypeSetsTheStatusOfASweep) {
    struct Case {
        int triggerType;
        int status;
        int triggerState; // after the sweep
    };
    for (const Case c : {Case{0, 1, 1}, Case{1, 10, 2}, Case{2, 9, 1}}) {
        SCOPED_TRACE(c.triggerType);
        settings.SetTriggerType(c.triggerType);
        // Each pass needs a new stream opened under its trigger type. In the first pass the row is
        // not open yet, and closing it does no harm.
        source->Close(0, false);
        source->Open(0);
        source->Update(0);
        // The Update before this took the opened window and refreshed its panel items. Clearing
        // the list leaves just the refreshes caused by the sweep itself.
        host.items.clear();
        // Every Open adds a stream at the end of the list, so back() is the one opened in this
        // pass.
        env.pvfStreams.back()->Push(std::vector<float>(40, -70.f), 1);
        EXPECT_EQ(source->Update(0).status, c.status);
        EXPECT_EQ(settings.GetTriggerState(), c.triggerState);
        // Type 1 is the case where the sweep changes the trigger state to 2, and item 215 is
        // refreshed with it. For types 0 and 2 the state stays 1 and nothing is refreshed.
        EXPECT_EQ(host.items, c.triggerType == 1 ? std::vector<int>{215} : std::vector<int>{});
    }
}

TEST_F(PvfTraceSourceTest, MaxHoldKeepsTheHighestLevelsAndAPausedCloseKeepsThePicture) {
    settings.GetTraceSettings(0)->SetTraceType(2); // max hold
    source->Open(0);
    // The two sweeps cross, so neither is the answer alone: point 0 keeps -50 from the first and
    // point 1 rises from -90 to -60 with the second.
    env.pvfStreams[0]->Push({-50.f, -90.f}, 1);
    source->Update(0);
    env.pvfStreams[0]->Push({-80.f, -60.f}, 2);
    source->Update(0);
    ASSERT_NE(source->Shown(0), nullptr);
    EXPECT_FLOAT_EQ(source->Shown(0)->valueAt(0), -50.f);
    EXPECT_FLOAT_EQ(source->Shown(0)->valueAt(1), -60.f);

    source->Close(0, true);
    EXPECT_NE(source->Shown(0), nullptr) << "kept for a paused row";
    // Drop discards the picture that the paused close left behind.
    source->Drop(0);
    EXPECT_EQ(source->Shown(0), nullptr);
}

TEST_F(PvfTraceSourceTest, RearmResumesOnlyOpenStreams) {
    source->Open(0);
    source->Open(1);
    source->Close(1, false);
    source->Rearm();
    EXPECT_EQ(env.pvfStreams[0]->resumes, 1);
    // The stream of row 1 is still in the environment's list, so a resume sent to it after its
    // close would show up here.
    EXPECT_EQ(env.pvfStreams[1]->resumes, 0);
}

} // namespace
} // namespace plots
