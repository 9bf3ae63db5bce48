// The snapshot capture's field rules (units, limits, the start's band), the trigger mode's
// enabling, the library's record and how a capture's end is reported.

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/snapshot/SnapshotCaptureModel.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

using M = SnapshotCaptureModel;

// Each row holds the band's lower and upper edge in Hz, then its lowest and highest reference
// level. The bands leave a gap from 2.5 to 5.15 GHz and have different level pairs, so a result
// shows which band a value was settled against.
const std::vector<M::Band> kBands = {{2'400'000'000, 2'500'000'000, -110, -10}, {5'150'000'000, 5'850'000'000, -100, 0}};

// The model after reading texts over its current display, with some fields replaced.
void Read(M& m, std::initializer_list<std::pair<M::Field, const wchar_t*>> typed) {
    // ReadAll takes the text of every field, so each field starts with what the model shows now. A
    // field missing from typed is therefore read back from its own display, and that text has to
    // parse.
    std::array<std::wstring, M::kFieldCount> texts;
    for (int f = 0; f < M::kFieldCount; ++f) texts[static_cast<std::size_t>(f)] = m.Text(static_cast<M::Field>(f));
    for (const auto& [field, text] : typed) texts[static_cast<std::size_t>(field)] = text;
    m.ReadAll(texts);
}

// The display forms come from the language module.
class SnapshotCaptureModelTest : public ::testing::Test {
protected:
    ConsoleEnvironment env;
};

TEST_F(SnapshotCaptureModelTest, FieldsReadWithUnitsAndSettleInsideTheirLimits) {
    struct Case {
        const char* name;
        const wchar_t* start; // the start first, then the field under test
        M::Field field;
        const wchar_t* typed;
        double expected;
    };
    // The sweep limits are integer divisions by the 2000 given to the model: 393'216'000 / 2000 is
    // 196608 and 7'864'320 / 2000 is 3932, with the fraction dropped. The other clamped rows pin 1
    // kHz to 20 MHz for the step and 1 to 100 for the snapshot count.
    const Case cases[] = {
        {"2.45 without a unit over 2.4 GHz", L"2.4 GHz", M::kStart, L"2.45", 2.45e9},
        {"2450 m", L"2.4 GHz", M::kStart, L"2450 m", 2.45e9},
        {"2450 Hz, moved into the first band", L"100 Hz", M::kStart, L"2450 Hz", 2.4e9},
        {"a start between bands moves up to the next", L"2.4 GHz", M::kStart, L"3 GHz", 5.15e9},
        {"a start above every band keeps its value", L"2.4 GHz", M::kStart, L"6 GHz", 6e9},
        {"stop below the start becomes the start", L"2.45 GHz", M::kStop, L"2.41 GHz", 2.45e9},
        {"stop beyond the start's band", L"2.45 GHz", M::kStop, L"3 GHz", 2.5e9},
        {"step 500 Hz", L"2.4 GHz", M::kStep, L"500 Hz", 1000},
        {"step 30 MHz", L"2.4 GHz", M::kStep, L"30 MHz", 20e6},
        {"step in kHz", L"2.4 GHz", M::kStep, L"250k", 250e3},
        {"0 snapshots", L"2.4 GHz", M::kCount, L"0", 1},
        {"250 snapshots", L"2.4 GHz", M::kCount, L"250", 100},
        {"snapshots not a number", L"2.4 GHz", M::kCount, L"many", 1},
        {"sweep 12 ms", L"2.4 GHz", M::kSweepTime, L"12 ms", 12000},
        {"sweep beyond the radio's limit", L"2.4 GHz", M::kSweepTime, L"10 s", 393'216'000 / 2000},
        {"sweep below it", L"2.4 GHz", M::kSweepTime, L"1 us", 7'864'320 / 2000},
        {"delay in seconds", L"2.4 GHz", M::kTriggerDelay, L"0.05 s", 50000},
        {"trigger level clamped", L"2.4 GHz", M::kTriggerValue, L"20", 6},
        {"reference level inside the start's band levels", L"5.2 GHz", M::kRefLevel, L"-120", -100},
        {"reference level not a number", L"2.4 GHz", M::kRefLevel, L"high", -10},
    };
    for (const Case& c : cases) {
        // A new model for each row keeps one row's settled values from becoming the next row's
        // starting display.
        M m(2000, kBands);
        // The start is read in a pass of its own, because the unit of a bare number, the stop's
        // range and the reference level's range depend on it. "2.45" over a display of 2.4 GHz is
        // taken as GHz.
        Read(m, {{M::kStart, c.start}});
        Read(m, {{c.field, c.typed}});
        EXPECT_DOUBLE_EQ(m.Value(c.field), c.expected) << c.name;
    }
    // Shown again in a form that reads back the same.
    M m(2000, kBands);
    Read(m, {{M::kStart, L"2.437 GHz"}, {M::kStop, L"2.462 GHz"}, {M::kSweepTime, L"12 ms"}});
    const double start = m.Value(M::kStart), sweep = m.Value(M::kSweepTime);
    // Nothing is typed here, so each field goes from value to text and back. A display form that
    // rounded away digits of 2.437 GHz or 12 ms would shift the value on each reading.
    Read(m, {});
    EXPECT_DOUBLE_EQ(m.Value(M::kStart), start);
    EXPECT_DOUBLE_EQ(m.Value(M::kSweepTime), sweep);
    EXPECT_DOUBLE_EQ(m.Value(M::kStop), 2.462e9);

    // Without bands a unitless number follows the value's magnitude.
    M plain(2000, {});
    // With no bands the 100 Hz stays as typed, where kBands would lift it to 2.4 GHz. The
    // following "2450" is then read over a value in the Hz range and means 2450 Hz.
    Read(plain, {{M::kStart, L"100 Hz"}});
    Read(plain, {{M::kStart, L"2450"}});
    EXPECT_DOUBLE_EQ(plain.Value(M::kStart), 2450);

    // The first argument divides the sweep limits, so zero needs a case of its own. With both
    // limits 0, the typed 5 ms settles at 0.
    M noInstance(0, kBands);
    Read(noInstance, {{M::kSweepTime, L"5 ms"}});
    EXPECT_EQ(noInstance.Value(M::kSweepTime), 0) << "no instance: both limits 0";
}

TEST_F(SnapshotCaptureModelTest, TriggerModeEnablesItsFields) {
    M m(1, kBands);
    struct Case {
        int mode;
        bool value, delay, ref;
    };
    // The classifier trigger switches off the reference level as well as the two trigger fields,
    // so it differs from having no trigger in that one column.
    for (const Case& c : {Case{M::kNoTrigger, false, false, true}, Case{M::kLevelTrigger, true, true, true},
                          Case{M::kClassifierTrigger, false, false, false}}) {
        // The mode is assigned directly with no reading of fields after it, so IsEnabled has to
        // work from the current value.
        m.triggerMode = c.mode;
        EXPECT_EQ(m.IsEnabled(M::kTriggerValue), c.value) << c.mode;
        EXPECT_EQ(m.IsEnabled(M::kTriggerDelay), c.delay) << c.mode;
        EXPECT_EQ(m.IsEnabled(M::kRefLevel), c.ref) << c.mode;
        EXPECT_TRUE(m.IsEnabled(M::kStart));
    }
}

TEST_F(SnapshotCaptureModelTest, RecordAndFolder) {
    M m(2000, kBands);
    m.triggerMode = M::kLevelTrigger;
    // The values carry fractions to show how each one is converted: 2412.5 MHz becomes 2'412'500
    // kHz, -20.7 and 7.9 lose their fraction, and -55.5 stays as it is.
    Read(m, {{M::kStart, L"2412.5 MHz"}, {M::kStop, L"2462.9 MHz"}, {M::kStep, L"12.5 MHz"}, {M::kCount, L"5"},
             {M::kRefLevel, L"-20.7"}, {M::kTriggerValue, L"-55.5"}, {M::kTriggerDelay, L"7.9"}});
    const std::wstring folder = L"/data/snaps/";
    const SnapshotBufferParams p = m.Params(folder);
    EXPECT_EQ(p.triggerMode, 1);
    EXPECT_EQ(p.snapshotCount, 5u);
    EXPECT_EQ(p.startCentreKHz, 2'412'500u);
    EXPECT_EQ(p.stopCentreKHz, 2'462'900u);
    EXPECT_EQ(p.stepCentreKHz, 12'500u);
    EXPECT_EQ(p.referenceAmplitude, -20) << "toward zero";
    EXPECT_FLOAT_EQ(p.triggerValue, -55.5f);
    EXPECT_EQ(p.triggerDelayUsecs, 7);
    // The sweep time was not typed, so this is the value a new model starts with, inside the
    // limits of 3932 to 196608 that 2000 gives.
    EXPECT_EQ(p.sweepUsecs, 5000u);
    EXPECT_EQ(p.folder, folder.c_str());

    // The first argument that is not blank wins, in the order given, and spaces alone count as
    // blank. A missing closing slash is added, and one already there is not doubled.
    EXPECT_EQ(M::NormaliseFolder(L"/a/b", L"/set", L"/def/"), L"/a/b/");
    EXPECT_EQ(M::NormaliseFolder(L"", L"/set", L"/def/"), L"/set/");
    EXPECT_EQ(M::NormaliseFolder(L"  ", L"", L"/def/"), L"/def/");
}

TEST_F(SnapshotCaptureModelTest, EndReports) {
    using U = BUserMessages;
    struct Case {
        int status, sub;
        std::optional<std::uint32_t> message;
        bool stop, flagOnYes, flagOnNo;
        unsigned style;
    };
    // Only status 0 lets the capture go on; the unlisted status 9 stops it without a message. The
    // second number matters for status 5, where 14 gets a plain notice and 2 an error with a
    // question. In the rows with a question, it is the answer No that sets the flag.
    const Case cases[] = {
        {0, 0, std::nullopt, false, false, false, 0},
        {2, 0, 690u, true, false, false, U::kOk},
        {3, 0, 712u, true, false, true, U::kYesNo},
        {4, 0, 711u, true, false, true, U::kYesNo},
        {5, 14, 713u, true, false, false, U::kOk},
        {5, 2, 801u, true, false, true, U::kYesNo | U::kIconError},
        {6, 13, 802u, true, false, false, U::kOk | U::kIconError},
        {1, 0, std::nullopt, true, false, false, 0},
        {9, 0, std::nullopt, true, false, false, 0},
    };
    for (const Case& c : cases) {
        const M::Report r = M::ReportFor(c.status, c.sub);
        EXPECT_EQ(r.message, c.message) << c.status;
        EXPECT_EQ(r.stop, c.stop) << c.status;
        EXPECT_EQ(r.flagOnYes, c.flagOnYes) << c.status;
        EXPECT_EQ(r.flagOnNo, c.flagOnNo) << c.status;
        // Rows without a message hold 0 as a filler style, so the style is compared only where a
        // box would be shown.
        if (c.message) EXPECT_EQ(r.style, c.style) << c.status;
    }
}

} // namespace
