/*
 * Checks the two plot streams that sit between a plot request and the library's sweep buffer,
 * using a fake buffer in place of the real one. A request goes out through ParamsFor, and
 * getRequest later merges it with the parameters the buffer reports as running. The stream also
 * forwards count and resume, and it is responsible for closing the buffer. The last test runs the
 * same lifetime checks on both streams through small case structs.
 */
#include "kestrane/src/plots/OrvexPlotStream.h"

#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace plots {
namespace {

// The library's buffer as far as a stream uses it; counts closes (the library's close deletes it).
template <class Buffer, class Params>
class FakeBuffer final : public Buffer {
public:
    // Only counts, so the fake can live on the stack and its counters can still be read after the
    // stream has gone.
    void close() override { ++closes; }
    int getStatus() override { return 0; }
    int getCount() override { return count; }
    void detach() override {}
    void resume() override { ++resumes; }
    // Null stands for a stream that has no sweep yet, which is the state a new fake starts in.
    Params* getParams() override { return running ? &*running : nullptr; }
    int getSweep(SoftSweep&) override { return 0; }

    int closes = 0;
    int resumes = 0;
    int count = 0;
    std::optional<Params> running; // set once the first sweep arrived
};

using FakePvfBuffer = FakeBuffer<SwPlotBuffer, SwPvfStreamParams>;
using FakePvtBuffer = FakeBuffer<SwPvtPlotBuffer, SwPvtStreamParams>;

// The numbers are distinct, so two fields swapped on the way to the library would show up as a
// mismatch.
PvfRequest AskedPvf()
{
    PvfRequest r;
    r.bandRuntimeId = 3;
    r.centreKhz = 2'437'000;
    r.spanKhz = 20'000;
    r.points = 201;
    r.refLevel = -20;
    r.reserved = 5;
    r.flag = true;
    r.triggerOn = true;
    r.triggerValue = -61.5f;
    r.triggerPosition = 12;
    r.singleTrigger = true;
    return r;
}

PvtPlotRequest AskedPvt()
{
    PvtPlotRequest r;
    r.bandRuntimeId = 4;
    r.centreKhz = 5'180'000;
    r.sweepTime = 2'000;
    r.points = 400;
    r.rbwHz = 300'000;
    r.refLevel = -30;
    r.triggerOn = true;
    r.triggerValue = -55.25f;
    // Negative, so the test also shows that the sign survives the conversion to the library's
    // trigger delay.
    r.triggerPosition = -100;
    r.singleTrigger = true;
    return r;
}

TEST(OrvexPlotStream, ThePvfRequestReachesTheLibraryFieldByField)
{
    // The request's signed values arrive as unsigned ones for centre, span and points, while the
    // reference level stays signed and keeps -20.
    const SwPvfStreamParams p = OrvexPvfPlotStream::ParamsFor(AskedPvf());
    EXPECT_EQ(p.bandId, 3);
    EXPECT_EQ(p.centreKHz, 2'437'000u);
    EXPECT_EQ(p.spanKHz, 20'000u);
    EXPECT_EQ(p.points, 201u);
    EXPECT_EQ(p.referenceAmplitude, -20);
    EXPECT_EQ(p.configSelect, 5u);
    EXPECT_TRUE(p.optionFlag);
    EXPECT_TRUE(p.trigger.triggerEnabled);
    EXPECT_FLOAT_EQ(p.trigger.triggerValue, -61.5f);
    EXPECT_EQ(p.trigger.triggerDelay, 12);
    EXPECT_TRUE(p.trigger.triggerFlag);
}

TEST(OrvexPlotStream, ThePvtRequestReachesTheLibraryFieldByField)
{
    const SwPvtStreamParams p = OrvexPvtPlotStream::ParamsFor(AskedPvt());
    EXPECT_EQ(p.bandId, 4);
    EXPECT_EQ(p.centreKHz, 5'180'000u);
    EXPECT_EQ(p.sweepUsecs, 2'000u);
    EXPECT_EQ(p.points, 400u);
    EXPECT_EQ(p.resolutionHz, 300'000u);
    EXPECT_EQ(p.referenceAmplitude, -30);
    EXPECT_TRUE(p.trigger.triggerEnabled);
    EXPECT_FLOAT_EQ(p.trigger.triggerValue, -55.25f);
    EXPECT_EQ(p.trigger.triggerDelay, -100);
    EXPECT_TRUE(p.trigger.triggerFlag);
}

// Until the first sweep the window sees what it asked; then the window the sensor granted, the rest as asked.
TEST(OrvexPlotStream, ThePvfRequestTakesTheGrantedWindowOnceTheFirstSweepArrived)
{
    FakePvfBuffer buffer;
    // The buffer is declared before the stream, so it is destroyed after it; the stream's
    // destructor still calls close on it.
    OrvexPvfPlotStream stream(&buffer, AskedPvf());
    EXPECT_EQ(stream.getRequest().centreKhz, 2'437'000);

    SwPvfStreamParams granted = OrvexPvfPlotStream::ParamsFor(AskedPvf());
    granted.centreKHz = 2'436'500;
    granted.spanKHz = 19'000;
    granted.points = 190;
    // Zeroed although -20 was asked, as is the trigger value, to prove that getRequest does not
    // copy these back from the running parameters.
    granted.referenceAmplitude = 0;
    granted.trigger.triggerValue = 0;
    buffer.running = granted;
    // The same stream object now gives a different answer, so getRequest consults the buffer at
    // each call and a caller should ask again once sweeps arrive.
    const PvfRequest opened = stream.getRequest();
    EXPECT_EQ(opened.centreKhz, 2'436'500);
    EXPECT_EQ(opened.spanKhz, 19'000);
    EXPECT_EQ(opened.points, 190);
    EXPECT_EQ(opened.bandRuntimeId, 3);
    EXPECT_EQ(opened.refLevel, -20);
    EXPECT_FLOAT_EQ(opened.triggerValue, -61.5f);
    EXPECT_TRUE(opened.singleTrigger);
}

TEST(OrvexPlotStream, ThePvtRequestTakesWhatTheSensorGrantedOnceTheFirstSweepArrived)
{
    FakePvtBuffer buffer;
    OrvexPvtPlotStream stream(&buffer, AskedPvt());
    EXPECT_EQ(stream.getRequest().rbwHz, 300'000);

    // Starts from the asked parameters and changes what the sensor may grant. Unlike the other
    // stream, this one also takes over the sweep time and the resolution: 2000 becomes 2048 and
    // 300000 becomes 312500.
    SwPvtStreamParams granted = OrvexPvtPlotStream::ParamsFor(AskedPvt());
    granted.centreKHz = 5'179'000;
    granted.sweepUsecs = 2'048;
    granted.points = 512;
    granted.resolutionHz = 312'500;
    granted.referenceAmplitude = 0;
    granted.trigger.triggerDelay = 0;
    buffer.running = granted;
    const PvtPlotRequest opened = stream.getRequest();
    EXPECT_EQ(opened.centreKhz, 5'179'000);
    EXPECT_EQ(opened.sweepTime, 2'048);
    EXPECT_EQ(opened.points, 512);
    EXPECT_EQ(opened.rbwHz, 312'500);
    EXPECT_EQ(opened.bandRuntimeId, 4);
    EXPECT_EQ(opened.refLevel, -30);
    EXPECT_EQ(opened.triggerPosition, -100);
}

// The library's close deletes its buffer: a stream closes it exactly once, whether closed first or only destroyed.
template <class T>
class OrvexPlotStreamLife : public testing::Test {};

// Bundles a stream with its matching fake buffer and request, so that the typed test can be
// written once for both.
struct PvfCase {
    using Stream = OrvexPvfPlotStream;
    using Buffer = FakePvfBuffer;
    static PvfRequest Asked() { return AskedPvf(); }
};
struct PvtCase {
    using Stream = OrvexPvtPlotStream;
    using Buffer = FakePvtBuffer;
    static PvtPlotRequest Asked() { return AskedPvt(); }
};
using Cases = testing::Types<PvfCase, PvtCase>;
TYPED_TEST_SUITE(OrvexPlotStreamLife, Cases);

TYPED_TEST(OrvexPlotStreamLife, TheLibrarysBufferIsClosedExactlyOnce)
{
    // Declared outside the inner block so that it outlives the stream and the count can be checked
    // again after the destructor has run.
    typename TypeParam::Buffer closedFirst;
    {
        typename TypeParam::Stream stream(&closedFirst, TypeParam::Asked());
        closedFirst.count = 7;
        EXPECT_EQ(stream.getCount(), 7);
        stream.resume();
        EXPECT_EQ(closedFirst.resumes, 1);
        stream.close();
        // A repeated close must not reach the buffer, since with the real library it would already
        // be deleted.
        stream.close();
        EXPECT_EQ(closedFirst.closes, 1);
    }
    EXPECT_EQ(closedFirst.closes, 1);

    // Here nobody calls close, so the single close counted must come from the destructor.
    typename TypeParam::Buffer onlyDestroyed;
    { typename TypeParam::Stream stream(&onlyDestroyed, TypeParam::Asked()); }
    EXPECT_EQ(onlyDestroyed.closes, 1);
}

} // namespace
} // namespace plots
