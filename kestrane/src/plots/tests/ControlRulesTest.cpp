#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/LevelRangeRules.h"
#include "kestrane/src/plots/PvtControlRules.h"
#include "kestrane/src/plots/TraceTypeRules.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CPlotSettingsSpec.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include <gtest/gtest.h>

namespace plots {
namespace {

using R = GraphControlRules;
using P = PvtControlRules;

TEST(GraphControlRules, FrequencyModeIndexWithAndWithoutStartStop)
{
    struct Case { int mode; bool startStop; int index; };
    const Case cases[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {0, false, 0}, {1, false, 0}, {2, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(R::ModeToIndex(c.mode, c.startStop), c.index) << c.mode << c.startStop;
    EXPECT_EQ(R::IndexToMode(1, false), 2);
    EXPECT_EQ(R::IndexToMode(0, false), 0);
    EXPECT_EQ(R::IndexToMode(1, true), 1);
}

TEST(GraphControlRules, StartAndStopEditsKeepAStepBetweenThem)
{
    // step 100; results as start and stop
    struct Case { const char* what; bool startEdit; std::int64_t start, stop, bound; std::int64_t wantStart, wantStop; };
    const Case cases[] = {
        {"stop rounded down", true, 1050, 2070, 10000, 1050, 2000},
        {"start reaches stop: stop one step up", true, 2050, 2070, 10000, 2050, 2100},
        {"that passes the end: start a step down", true, 9950, 9990, 9990, 9850, 9900},
        {"start rounded down", false, 1050, 2070, 0, 1000, 2070},
        {"stop reaches start: start one step down", false, 1050, 1080, 0, 900, 1080},
        {"that passes the low end: stop one step up", false, 1050, 1080, 950, 1000, 1180},
    };
    for (const Case& c : cases) {
        const CentreSpan r = c.startEdit ? R::StartEdited(c.start, c.stop, 100, c.bound)
                                         : R::StopEdited(c.start, c.stop, 100, c.bound);
        EXPECT_EQ(r.centre - r.span / 2, c.wantStart) << c.what;
        EXPECT_EQ(r.centre + r.span / 2, c.wantStop) << c.what;
    }
}

TEST(GraphControlRules, CentreAndSpanStayInsideTheBand)
{
    const std::int64_t lo = 2400000000, hi = 2483500000;
    struct Case { const char* what; bool centreEdit; std::int64_t centre, span, wantCentre, wantSpan; };
    const Case cases[] = {
        {"fits", true, 2440000000, 20000000, 2440000000, 20000000},
        {"centre near the low edge narrows", true, 2405000000, 20000000, 2405000000, 10000000},
        {"centre near the high edge narrows", true, 2480000000, 20000000, 2480000000, 7000000},
        {"wide span moves the centre up", false, 2410000000, 40000000, 2420000000, 40000000},
        {"wide span moves the centre down", false, 2480000000, 20000000, 2473500000, 20000000},
    };
    for (const Case& c : cases) {
        const CentreSpan r = c.centreEdit ? R::CentreEdited(c.centre, c.span, lo, hi) : R::SpanEdited(c.centre, c.span, lo, hi);
        EXPECT_EQ(r.centre, c.wantCentre) << c.what;
        EXPECT_EQ(r.span, c.wantSpan) << c.what;
    }
}

TEST(GraphControlRules, EditsStoreThenNameTheirCommand)
{
    FakeGraphBands bands;
    CPlotSettingsPvF s(GraphSettingsContext{&bands, {}});
    EXPECT_EQ(R::NumberEdited(s, panel::kRefLevel, -40), 32881);
    EXPECT_EQ(s.GetRefLevel(), -40);
    EXPECT_EQ(R::NumberEdited(s, panel::kVScale, 5), 32879);
    EXPECT_EQ(s.GetVScale(), 5);
    EXPECT_EQ(R::NumberEdited(s, panel::kRbw, 78125), 32875);
    EXPECT_EQ(R::NumberEdited(s, panel::kPeakThreshold, 3), 32905);
    EXPECT_EQ(s.GetPeakThreshold(), 3);
    EXPECT_EQ(R::NumberEdited(s, 999, 1), 0);

    struct Case { int id; bool on; bool restarts; int command; int row; };
    const Case cases[] = {
        {panel::kTraceOn0 + 2, true, false, 32870, 2}, {panel::kTraceOn0 + 2, false, false, 32871, 2},
        {panel::kTraceOn0 + 1, true, true, 32875, 0},  {panel::kMarkers, true, false, 32885, 0},
        {panel::kMarkers, false, false, 32886, 0},     {panel::kChannelId, true, false, 32895, 0},
        {panel::kChannelId, false, false, 32896, 0},   {panel::kToolTip, true, false, 32903, 0},
        {panel::kToolTip, false, false, 32904, 0},     {panel::kTraceOn0 + 4, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        int row = -1;
        EXPECT_EQ(R::Switched(s, c.id, c.on, c.restarts, row), c.command) << c.id << c.on;
        EXPECT_EQ(row, c.row) << c.id;
    }
    EXPECT_TRUE(s.GetTraceSettings(1)->IsOn());
    EXPECT_FALSE(s.GetTraceSettings(2)->IsOn());
    EXPECT_FALSE(s.GetMarkerOn());
    int row = 0;
    EXPECT_EQ(R::Switched(s, panel::kAutoCouple, false, false, row), 32875);
    EXPECT_FALSE(s.GetAutoCouple());
}

TEST(GraphControlRules, MarkerFollowsItsTypeAndTheRange)
{
    FakeGraphBands bands;
    CPlotSettingsPvF s(GraphSettingsContext{&bands, {}});
    s.SetCenterAndSpan(2440000000, 20000000);
    s.SetMarkerValue(2445000000);
    EXPECT_EQ(R::MarkerTypeChosen(s, true), 32888);
    EXPECT_EQ(s.GetMarkerType(), 1);
    EXPECT_EQ(s.GetMarkerRValue(), 2445000000); // the relative marker starts where the absolute one is
    EXPECT_EQ(R::NumberEdited(s, panel::kMarkerPos, 2432000000), 32887);
    EXPECT_EQ(s.GetMarkerRValue(), 2432000000);
    EXPECT_EQ(s.GetMarkerValue(), 2445000000);

    s.SetCenterAndSpan(2460000000, 10000000); // the relative marker is now outside
    const SpinValue v = R::MarkerPosition(s);
    EXPECT_EQ(v.min, 2455000000);
    EXPECT_EQ(v.max, 2465000000);
    EXPECT_EQ(v.value, 2460000000);
    EXPECT_EQ(s.GetMarkerRValue(), 2460000000);
}

TEST(GraphControlRules, RbwRangeCollapsesWithoutAnalysisInstance)
{
    FakeGraphBands bands;
    CPlotSettingsPvF s(GraphSettingsContext{&bands, {}});
    const SpinValue none = R::Rbw(s, 0);
    EXPECT_EQ(none.min, 0);
    EXPECT_EQ(none.max, 0);
    const SpinValue some = R::Rbw(s, 40960);
    EXPECT_EQ(some.min, 10000);
    EXPECT_EQ(some.max, 1280000);
}

TEST(PvtControlRules, SweepTimeLimitsFollowTheResolutionUnit)
{
    FakeGraphBands bands;
    CPlotSettingsPvT s(GraphSettingsContext{&bands, {}});
    struct Case { std::int64_t unit, min, max; };
    const Case cases[] = {{0, 0, 0}, {1, 7864320, 393216000}, {40, 196608, 9830400}};
    for (const Case& c : cases) {
        const SpinValue v = P::SweepTime(s, c.unit);
        EXPECT_EQ(v.min, c.min) << c.unit;
        EXPECT_EQ(v.max, c.max) << c.unit;
    }
}

TEST(PvtControlRules, DelayAndMarkerFollowTheTriggerWindow)
{
    FakeGraphBands bands;
    CPlotSettingsPvT s(GraphSettingsContext{&bands, {}});
    s.SetSweepTime(5000);
    s.SetTriggerDelay(4000); // beyond half a sweep
    EXPECT_EQ(P::TriggerDelay(s).value, 0);
    EXPECT_EQ(s.GetTriggerDelay(), 0);
    s.SetTriggerDelay(-2500); // on the edge stays
    EXPECT_EQ(P::TriggerDelay(s).value, -2500);

    struct Case { int type; std::int64_t delay, marker, min, max, kept; };
    const Case cases[] = {
        {0, 1000, 4000, 0, 5000, 4000},      // no trigger: 0 to the sweep time
        {0, 0, -100, 0, 5000, 0},            // outside: back to 0
        {1, 0, -2500, -2500, 2500, -2500},   // trigger instant in the middle
        {2, 1000, 3500, -1500, 3500, 3500},
        {2, 1000, -2000, -1500, 3500, 0},
    };
    for (const Case& c : cases) {
        s.SetTriggerType(c.type);
        s.SetTriggerDelay(c.delay);
        s.SetMarkerType(0);
        s.SetMarkerValue(c.marker);
        const SpinValue v = P::MarkerPosition(s);
        EXPECT_EQ(v.min, c.min) << c.type << " " << c.delay;
        EXPECT_EQ(v.max, c.max) << c.type << " " << c.delay;
        EXPECT_EQ(s.GetMarkerValue(), c.kept) << c.type << " " << c.marker;
        EXPECT_EQ(P::AxisStart(s), c.min);
        EXPECT_EQ(P::AxisStop(s), c.max);
    }
}

TEST(PvtControlRules, TriggerButtonFollowsTypeAndState)
{
    struct Case { int type, state; bool enabled; std::uint32_t text; };
    const Case cases[] = {
        {0, 2, false, ids::kTriggerArmed},  {1, 1, false, ids::kTriggerArmed}, {1, 2, true, ids::kTriggerRearm},
        {1, 3, false, ids::kTraceOff},      {2, 1, false, ids::kTriggerArmed}, {2, 3, false, ids::kTraceOff},
    };
    for (const Case& c : cases) {
        const TriggerButton b = P::Button(c.type, c.state);
        EXPECT_EQ(b.enabled, c.enabled) << c.type << c.state;
        EXPECT_EQ(b.textId, c.text) << c.type << c.state;
    }
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(P::TriggerTypeOf(P::TriggerTypeText(type)), type);
    EXPECT_EQ(P::TriggerTypeOf(12345), 0);
}

TEST(PvtControlRules, UnchangedValuesSendNothing)
{
    FakeGraphBands bands;
    CPlotSettingsPvT s(GraphSettingsContext{&bands, {}});
    s.SetSweepTime(5000);
    s.SetTriggerDelay(100);
    s.SetTriggerValue(-50.0f);
    EXPECT_EQ(P::NumberEdited(s, panel::kSweepTime, 5000), 0);
    EXPECT_EQ(P::NumberEdited(s, panel::kTriggerDelay, 100), 0);
    EXPECT_EQ(P::TriggerLevelEdited(s, -50.0f), 0);
    EXPECT_EQ(P::NumberEdited(s, panel::kSweepTime, 10000), 32875);
    EXPECT_EQ(s.GetSweepTime(), 10000);
    EXPECT_EQ(P::NumberEdited(s, panel::kTriggerDelay, -200), 32875);
    EXPECT_EQ(s.GetTriggerDelay(), -200);
    EXPECT_EQ(P::TriggerLevelEdited(s, -45.5f), 32883);
    EXPECT_FLOAT_EQ(s.GetTriggerValue(), -45.5f);
    EXPECT_EQ(P::TriggerTypeChosen(s, 2), 32884);
    EXPECT_EQ(s.GetTriggerType(), 2);
    EXPECT_EQ(P::TriggerTypeChosen(s, 7), 32884);
    EXPECT_EQ(s.GetTriggerType(), 0);
}

TEST(TraceTypeRules, EachPanelsListMapsTextsToTypesAndOffersColourForOneType)
{
    ConsoleEnvironment console;
    ASSERT_TRUE(console.moduleLoaded());
    struct Case {
        TraceTypePanel panel;
        std::array<int, 3> types;
        int unknownTextType; // what a text that is no entry stands for
        int colourType;      // -1: no colour buttons
    };
    const Case cases[] = {
        {TraceTypePanel::FftDutyCycle, {3, 4, 5}, 4, 4},
        {TraceTypePanel::PowerVsFrequency, {0, 1, 2}, 2, 2},
        {TraceTypePanel::RealTimeFft, {0, 1, 2}, 2, 2},
        {TraceTypePanel::Spectrogram, {0, 1, 2}, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.panel));
        const TraceTypeList& list = TraceTypeRules::For(c.panel);
        EXPECT_EQ(list.types, c.types);
        for (std::size_t i = 0; i < 3; ++i) {
            const int type = c.types[i];
            EXPECT_EQ(TraceTypeRules::TextOf(c.panel, type), list.texts[i]);
            EXPECT_EQ(TraceTypeRules::TypeOf(c.panel, LoadResString(list.texts[i])), type) << type;
            EXPECT_EQ(TraceTypeRules::ColourButtonEnabled(c.panel, true, type), type == c.colourType) << type;
            EXPECT_FALSE(TraceTypeRules::ColourButtonEnabled(c.panel, false, type)) << "a row that is off";
        }
        EXPECT_EQ(TraceTypeRules::TypeOf(c.panel, L"no such entry"), c.unknownTextType);
        EXPECT_EQ(TraceTypeRules::TextOf(c.panel, 99), list.texts[0]);
    }
}

TEST(LevelRangeRules, TheLowerLevelStaysBelowTheUpperAndTheSpectrogramFollowsItsType)
{
    CPlotSettingsSpec s(GraphSettingsContext{});
    s.SetRefLevel(-35);
    s.SetVScale(-105);
    // Entered upper (212) or lower (211) level against the other item's number.
    struct Edit {
        int id;
        std::int64_t number, other;
        int command;
        std::uint32_t message;
        std::int64_t ref, vscale;
    };
    const Edit edits[] = {
        {212, -105, -105, 0, 438, -35, -105}, // upper equal to lower: refused
        {212, -110, -105, 0, 438, -35, -105},
        {211, -35, -35, 0, 439, -35, -105},   // lower equal to upper: refused
        {211, -90, -35, 32893, 0, -35, -90},
        {212, -20, -90, 32893, 0, -20, -90},
    };
    for (const Edit& e : edits) {
        std::uint32_t message = 99;
        EXPECT_EQ(LevelRangeRules::Edited(s, e.id, e.number, e.other, 32893, message), e.command) << e.id << " " << e.number;
        EXPECT_EQ(message, e.message);
        EXPECT_EQ(s.GetRefLevel(), e.ref);
        EXPECT_EQ(s.GetVScale(), e.vscale);
    }

    LevelItem upper = LevelRangeRules::Spectrogram(s, 212);
    EXPECT_EQ(upper.unitKind, 4);
    EXPECT_EQ(upper.spin.min, -170);
    EXPECT_EQ(upper.spin.max, 30);
    // A row switched to the duty cycle shows percent with levels 100 and 0; switched back, dBm.
    LevelRangeRules::SpectrogramTypeChanged(s, 1, 2);
    s.GetTraceSettings(0)->SetTraceType(2);
    EXPECT_EQ(s.GetRefLevel(), 100);
    EXPECT_EQ(s.GetVScale(), 0);
    upper = LevelRangeRules::Spectrogram(s, 212);
    const LevelItem lower = LevelRangeRules::Spectrogram(s, 211);
    EXPECT_EQ(upper.unitKind, 6);
    EXPECT_EQ(upper.spin.max, 100);
    EXPECT_EQ(lower.spin.min, 0);
    EXPECT_EQ(lower.spin.value, 0);
    LevelRangeRules::SpectrogramTypeChanged(s, 2, 0);
    EXPECT_EQ(s.GetRefLevel(), -35);
    EXPECT_EQ(s.GetVScale(), -105);
    s.SetRefLevel(-50);
    LevelRangeRules::SpectrogramTypeChanged(s, 0, 1);
    EXPECT_EQ(s.GetRefLevel(), -50) << "between dBm types nothing changes";
    EXPECT_EQ(LevelRangeRules::DutyCycle(s, 212).spin.max, 100);
}

} // namespace
} // namespace plots
