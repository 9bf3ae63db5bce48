/*
 * Checks how an RtFftTraceSource turns rows into real-time FFT streams, and how sweeps pushed into
 * those streams become the trace a row shows. Opening a row picks the FFT type, widens the
 * frequency window and adds a stream to env.rtStreams; Update then takes the pushed sweep by the
 * row's trace type. Streams are listed in the order they were opened, so an index equals a row
 * number just where the rows were opened in turn from an empty list.
 */
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"
#include "kestrane/src/plots/RtFftTraceSource.h"
#include "kestrane/src/plots/tests/FakeGraphEnvironment.h"
#include "kestrane/src/plots/tests/RecordingTraceHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plots {
namespace {

using testing::FakeEnvironment;
using testing::RecordingTraceHost;

// The library's buffers close (and delete) themselves: one left open leaks under the sanitizer.
class RtFftTraceSourceTest : public ::testing::Test {
protected:
    // The order matters: settings and host use env, and source uses settings and host. The source
    // is therefore destroyed first, while what it refers to is still there.
    FakeEnvironment env;
    CPlotSettingsRTFFT settings{GraphSettingsContext{env.Bands(), {}}};
    RecordingTraceHost host{env};
    std::unique_ptr<RtFftTraceSource> source = std::make_unique<RtFftTraceSource>(settings, host);
};

TEST_F(RtFftTraceSourceTest, EachRowAsksForTheFftTypeOfItsTraceTypeOverTheWindowWidenedByHalfAnRbw) {
    // Rows 0..2 are live, average and max hold.
    struct Case {
        bool hd;
        std::vector<int> types;
    };
    for (const Case& c : {Case{false, {2, 0, 2}}, Case{true, {4, 3, 4}}}) {
        SCOPED_TRACE(c.hd);
        env.hd = c.hd;
        // Emptying the list makes index and row number agree again in the second pass. The source
        // still has the rows of the first pass open, so the second pass also replaces streams.
        env.rtStreams.clear();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(source->Open(row), 9) << "waiting for a sweep";
        // An ASSERT, since the loop below indexes the list by row.
        ASSERT_EQ(env.rtStreams.size(), 3u);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(env.rtStreams[static_cast<std::size_t>(row)]->fftType, c.types[static_cast<std::size_t>(row)]);
            EXPECT_EQ(source->FftTypeOf(row), c.types[static_cast<std::size_t>(row)]);
        }
    }
    // Half an RBW is added at both ends: with an RBW of 100 kHz the stream would start 50 kHz
    // below the window and stop 50 kHz above it.
    const auto& asked = *env.rtStreams[0];
    EXPECT_EQ(asked.startHz, settings.GetStartFreq() - settings.GetRBW() / 2);
    EXPECT_EQ(asked.stopHz, settings.GetStopFreq() + settings.GetRBW() / 2);
    EXPECT_EQ(source->Open(4), 1) << "no such row";
}

TEST_F(RtFftTraceSourceTest, ReopeningARowClosesItsOldStreamAndGoingClosesEveryStream) {
    source->Open(0);
    source->Open(1);
    source->Open(0);
    ASSERT_EQ(env.rtStreams.size(), 3u);
    EXPECT_TRUE(env.rtStreams[0]->closed);
    EXPECT_FALSE(env.rtStreams[2]->closed);
    // The second opening of row 0 asked the host for a new callback and did not reuse the first
    // one.
    EXPECT_EQ(host.rows, (std::vector<int>{0, 1, 0}));
    source.reset();
    // Stream 0 was closed by the reopening; these two were still open when the source went.
    EXPECT_TRUE(env.rtStreams[1]->closed);
    EXPECT_TRUE(env.rtStreams[2]->closed);
}

TEST_F(RtFftTraceSourceTest, SweepsAreTakenByTraceTypeAndAPausedCloseKeepsThePicture) {
    source->Open(2); // max hold
    env.rtStreams[0]->Push({-50.f, -90.f, -70.f}, 1765700000);
    TraceUpdate u = source->Update(2);
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(u.fresh);
    EXPECT_EQ(u.time, 1765700000u);
    // The row's point count follows the sweep that arrived, here three values.
    EXPECT_EQ(settings.GetTraceSettings(2)->GetPointCount(), 3);
    // With max hold the result is taken point by point: -50 stays at point 0 although -80 came,
    // and -60 replaces -90 at point 1.
    env.rtStreams[0]->Push({-80.f, -60.f, -70.f});
    source->Update(2);
    ASSERT_NE(source->Shown(2), nullptr);
    EXPECT_FLOAT_EQ(source->Shown(2)->valueAt(0), -50.f);
    EXPECT_FLOAT_EQ(source->Shown(2)->valueAt(1), -60.f);
    EXPECT_EQ(source->Update(1).status, 1) << "a row without a stream stays as it is";

    source->Close(2, true);
    EXPECT_FALSE(source->IsOpen(2));
    EXPECT_NE(source->Shown(2), nullptr) << "kept for a paused row";
    source->Open(2);
    // A close that is not a pause drops the picture, even one carried over from the paused close
    // before it.
    source->Close(2, false);
    EXPECT_EQ(source->Shown(2), nullptr);
}

} // namespace
} // namespace plots
