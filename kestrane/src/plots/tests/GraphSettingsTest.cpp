/*
 * Checks the saved and loaded state of five kinds of graph settings against a fake band catalogue,
 * plus the trace colour table. The kinds() table holds what differs between kinds, so one loop can
 * run the same checks on each through the CGraphSettings interface. The fixture supplies the
 * context, writes settings or hand-made XML to a temporary folder and reopens the file as an
 * element for Load. Its notices counter records how often a settings object calls the context's
 * callback, which is how the range tests tell a silent load from a reported one.
 */
#include "kestrane/src/plots/CPlotSettingsFFTDC.h"
#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"
#include "kestrane/src/plots/CPlotSettingsSpec.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/RecordingMessages.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace plots {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p) { return common::TextCodec::fromUtf8(p.string()); }

// Binary mode keeps line endings as they are, which the byte-for-byte golden comparison needs. A
// file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs xmllint in a shell and accepts only exit status 0. If the tool is not installed the shell
// returns non-zero, so that too counts as a rejection.
bool xmllintAccepts(const fs::path& p) {
    const std::string command = "xmllint --noout '" + p.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

using Factory = std::function<std::unique_ptr<CGraphSettings>(GraphSettingsContext)>;

// Wraps construction of T in a common signature so that unrelated constructors can sit in one
// table. The context is taken by value and moved on, so each call needs its own.
template <typename T> Factory make() {
    return [](GraphSettingsContext c) { return std::make_unique<T>(std::move(c)); };
}

// What the shared tests need to know about one kind of graph. A new kind added to the table is
// picked up by the loops over kinds().
struct Kind {
    const char* element;
    // Name of each row element inside TraceSettings.
    const char* traceElement;
    Factory create;
    // Number of trace rows; valid rows run from 0 to traces - 1, and types must hold at least this
    // many entries.
    int traces;
    // Default trace type of each row, indexed by row.
    std::vector<std::int16_t> types;
    std::vector<const char*> ownKeys; // written first, in order
};

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid in every test.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"RealTimeFFTGraphSettings", "RealtimeFFTTrace", make<CPlotSettingsRTFFT>(), 3, {1, 0, 2}, {}},
        {"FFTDutyCycleGraphSettings", "FFTDutyCycleTrace", make<CPlotSettingsFFTDC>(), 3, {5, 3, 4}, {}},
        {"SweptSpectogramSettings", "SweptSpectogramTrace", make<CPlotSettingsSpec>(), 1, {1}, {}},
        {"SoftwarePvFGraphSettings", "SoftwarePvFTrace", make<CPlotSettingsPvF>(), 3, {1, 2, 0},
         {"AutoCouple", "RBW", "TriggerType", "TriggerValue"}},
        {"SoftwarePvTGraphSettings", "SoftwarePvTTrace", make<CPlotSettingsPvT>(), 1, {1},
         {"SweepTime", "RBW", "TriggerType", "TriggerValue", "TriggerDelay"}},
    };
    return k;
}

class GraphSettingsTest : public ::testing::Test {
protected:
    // The context points at the fixture's bands and its callback captures the fixture, so settings
    // made from it must not be used after the test has ended.
    GraphSettingsContext context() {
        return {&bands, [this] { ++notices; }};
    }

    // Saves the settings as the only graph of a document and returns the file.
    fs::path save(const CGraphSettings& s, const std::string& name = "out.xml") {
        // Each call starts a new document, so the file holds one graph under the Graphs root.
        // Reusing a name replaces the earlier file.
        BXmlDocument doc("Graphs");
        s.Save(doc);
        const fs::path file = dir / name;
        // A failed write is recorded as a test failure but the path is still returned, so the
        // caller's later checks run as well.
        EXPECT_TRUE(doc.Save(wide(file)));
        return file;
    }

    // The kind's element of a saved document; the reader stays open for the test.
    BXmlElement open(const fs::path& file, const char* element) {
        // Replaces the document opened before. Finish with an element from an earlier open or
        // parse before calling either again.
        reader.emplace(nullptr);
        return reader->Load(wide(file)).GetChild(element);
    }

    BXmlElement parse(const std::string& text, const char* element) {
        // The counter gives every input its own name, in0.xml, in1.xml and so on, so a test can
        // parse several texts.
        const fs::path file = dir / ("in" + std::to_string(files++) + ".xml");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before open reads it.
        std::ofstream(file, std::ios::binary) << text;
        return open(file, element);
    }

    FakeGraphBands bands;
    // Calls of the context's callback so far; a test that loops over cases resets it for each one.
    int notices = 0;
    TempFolder dir{"kestrane-plots"};
    RecordingMessages messages;
    std::optional<BXmlDocument> reader;
    int files = 0;
};

// A new object must be usable before any Load: it takes band id, centre and span from the current
// band, has every trace off and reports itself as not loaded.
TEST_F(GraphSettingsTest, EachKindStartsFromTheCurrentBandWithItsOwnDefaults) {
    const GraphBand band = FakeGraphBands::TwoPointFour();
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.element);
        auto s = k.create(context());
        EXPECT_EQ(s->GetTraceCount(), k.traces);
        for (int row = 0; row < k.traces; ++row) {
            ASSERT_NE(s->GetTraceSettings(row), nullptr);
            EXPECT_EQ(s->GetTraceSettings(row)->GetTraceType(), k.types[static_cast<std::size_t>(row)]);
            EXPECT_FALSE(s->GetTraceSettings(row)->IsOn());
        }
        // One past the last row and a negative row both give null, so callers can probe a row
        // without knowing the count.
        EXPECT_EQ(s->GetTraceSettings(k.traces), nullptr);
        EXPECT_EQ(s->GetTraceSettings(-1), nullptr);
        EXPECT_EQ(s->GetBandId(), band.id);
        EXPECT_EQ(s->GetCenterFreq(), band.centreHz());
        EXPECT_EQ(s->GetFreqSpan(), band.spanHz());
        EXPECT_TRUE(s->GetChannelIdentifierOn());
        EXPECT_EQ(s->GetChannelPowerTraceIndex(), -1);
        EXPECT_FALSE(s->IsLoaded());
    }
    CPlotSettingsPvF pvf(context());
    // The power-vs-frequency default is derived from the band: 2 * 156250 = 312500 Hz. The range
    // margin tested further down rests on this value.
    EXPECT_EQ(pvf.GetRBW(), 2 * band.resBwHz);
    EXPECT_EQ(pvf.GetPeakThreshold(), 2);
    EXPECT_TRUE(pvf.GetAutoCouple());
    EXPECT_FLOAT_EQ(pvf.GetTriggerValue(), -40.0f);
    EXPECT_FALSE(pvf.GetHoverToolTipOn());
    EXPECT_EQ(pvf.GetMarkerValue(), band.centreHz());
    CPlotSettingsPvT pvt(context());
    EXPECT_EQ(pvt.GetResolutionHz(), band.maxResolutionHz);
    EXPECT_EQ(pvt.GetMarkerValue(), -2500);
    EXPECT_EQ(pvt.GetMarkerRValue(), -2500);
    EXPECT_TRUE(pvt.IsRangeLocked());
    // This RBW depends on the trace's point count. With no points it reads 0, and setting 250
    // points is enough to make it 20, with no other call in between.
    EXPECT_EQ(pvt.GetRBW(), 0) << "no points yet";
    pvt.GetTraceSettings(0)->SetPointCount(250);
    EXPECT_EQ(pvt.GetRBW(), 20);
    CPlotSettingsFFTDC dc(context());
    EXPECT_EQ(dc.GetRefLevel(), 100);
    EXPECT_EQ(dc.GetVScale(), 0);
    CPlotSettingsSpec spec(context());
    EXPECT_EQ(spec.GetRefLevel(), -35);
    EXPECT_EQ(spec.GetVScale(), -105);
    CPlotSettingsRTFFT rt(context());
    EXPECT_EQ(rt.GetRefLevel(), -20);
    EXPECT_EQ(rt.GetVScale(), 10);
    EXPECT_TRUE(rt.GetHoverToolTipOn());
    EXPECT_EQ(rt.GetPeakThreshold(), 6);
}

// The element holds the kind's own keys, then the common keys in their order, then the traces.
TEST_F(GraphSettingsTest, EveryKindSavesItsKeysInOrderAndLoadsThemBack) {
    // This order is part of the file format under test: the names are compared as a sequence, so
    // moving a key fails the test even if loading still works.
    const std::vector<const char*> common = {"FreqMode", "BandId", "CenterFreq", "FreqSpan", "RefLevel", "VScale",
                                             "MarkerOn", "MarkerType", "MarkerTraceIndex", "MarkerValue",
                                             "MarkerRValue", "PeakThreshold", "HoveroverToolTipOn",
                                             "ChannelIdentifier", "ChannelIdentifierOn"};
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.element);
        auto s = k.create(context());
        // Most values from here on differ from the defaults, so that a key dropped by Save or Load
        // shows up as a default in the reloaded object.
        s->SetFreqMode(2);
        s->SetRange(2410000000, 2440000000);
        s->SetRefLevel(-30);
        s->SetVScale(5);
        s->SetMarkerOn(true);
        s->SetMarkerType(1);
        // The last row is valid for every kind: 2 where there are three traces, 0 where there is
        // one.
        s->SetMarkerTraceIndex(k.traces - 1);
        s->SetMarkerValue(2420000000);
        s->SetMarkerRValue(2430000000);
        s->SetPeakThreshold(9);
        // The default differs between kinds, so it is inverted rather than set to a fixed value
        // that some kinds already have.
        s->SetHoverToolTipOn(!s->GetHoverToolTipOn());
        s->SetChannelIdentifier(L"wifi");
        s->SetChannelIdentifierOn(false);
        // Set on every kind, though only those with HasChannelPowerTrace write it. The others must
        // come back with -1, as checked after loading.
        s->SetChannelPowerTraceIndex(1);
        // Switching on the last row and retyping the first checks that rows are not mixed up. For
        // one-trace kinds both calls act on row 0.
        s->GetTraceSettings(k.traces - 1)->SetOn(true);
        s->GetTraceSettings(0)->SetTraceType(4);
        // The keys listed in ownKeys have setters only on the derived class, hence the cast; it
        // gives null for the other kinds and the block is skipped.
        if (auto* pvf = dynamic_cast<CPlotSettingsPvF*>(s.get())) {
            pvf->SetAutoCouple(false);
            pvf->SetRBW(50000);
            pvf->SetTriggerType(2);
            pvf->SetTriggerValue(-61.5f);
        }
        if (auto* pvt = dynamic_cast<CPlotSettingsPvT*>(s.get())) {
            pvt->SetSweepTime(20000);
            pvt->SetTriggerType(1);
            pvt->SetTriggerDelay(-1200);
        }
        const fs::path file = save(*s);
        EXPECT_TRUE(xmllintAccepts(file)) << readFile(file);

        BXmlElement element = open(file, k.element);
        ASSERT_TRUE(element.IsValid()) << readFile(file);
        std::vector<std::string> names;
        // A null name lists the element's direct children in document order. With "TraceSettings",
        // as used below, the list holds the rows inside that child instead.
        const BXmlElementList children = element.GetChildList(nullptr);
        for (int i = 0; i < children.GetCount(); ++i)
            names.push_back(common::TextCodec::toUtf8(children.GetAt(i).GetName()));
        // Builds the full sequence: own keys, common keys, the channel power index where the kind
        // has one, then a single TraceSettings element whatever the number of rows.
        std::vector<std::string> expected(k.ownKeys.begin(), k.ownKeys.end());
        expected.insert(expected.end(), common.begin(), common.end());
        if (s->HasChannelPowerTrace())
            expected.push_back("ChannelPowerTraceIndex");
        expected.push_back("TraceSettings");
        EXPECT_EQ(names, expected);
        const BXmlElementList rows = element.GetChildList("TraceSettings");
        ASSERT_EQ(rows.GetCount(), k.traces);
        for (int i = 0; i < rows.GetCount(); ++i)
            EXPECT_TRUE(rows.GetAt(i).HasName(k.traceElement));

        // Loading into a fresh object proves that the values come from the file and not from the
        // object that saved them.
        auto back = k.create(context());
        back->Load(element);
        EXPECT_TRUE(back->IsLoaded());
        EXPECT_EQ(back->GetFreqMode(), 2);
        EXPECT_EQ(back->GetStartFreq(), 2410000000);
        EXPECT_EQ(back->GetStopFreq(), 2440000000);
        EXPECT_EQ(back->GetRefLevel(), -30);
        EXPECT_EQ(back->GetVScale(), 5);
        EXPECT_TRUE(back->GetMarkerOn());
        EXPECT_EQ(back->GetMarkerType(), 1);
        EXPECT_EQ(back->GetMarkerTraceIndex(), k.traces - 1);
        EXPECT_EQ(back->GetMarkerValue(), 2420000000);
        EXPECT_EQ(back->GetMarkerRValue(), 2430000000);
        EXPECT_EQ(back->GetPeakThreshold(), 9);
        EXPECT_EQ(back->GetHoverToolTipOn(), s->GetHoverToolTipOn());
        EXPECT_EQ(back->GetChannelIdentifier(), L"wifi");
        EXPECT_FALSE(back->GetChannelIdentifierOn());
        EXPECT_EQ(back->GetChannelPowerTraceIndex(), s->HasChannelPowerTrace() ? 1 : -1);
        EXPECT_TRUE(back->GetTraceSettings(k.traces - 1)->IsOn());
        EXPECT_EQ(back->GetTraceSettings(0)->GetTraceType(), 4);
        if (auto* pvf = dynamic_cast<CPlotSettingsPvF*>(back.get())) {
            EXPECT_FALSE(pvf->GetAutoCouple());
            EXPECT_EQ(pvf->GetRBW(), 50000);
            EXPECT_EQ(pvf->GetTriggerType(), 2);
            EXPECT_FLOAT_EQ(pvf->GetTriggerValue(), -61.5f);
        }
        if (auto* pvt = dynamic_cast<CPlotSettingsPvT*>(back.get())) {
            EXPECT_EQ(pvt->GetSweepTime(), 20000);
            EXPECT_EQ(pvt->GetTriggerType(), 1);
            EXPECT_EQ(pvt->GetTriggerDelay(), -1200);
        }
    }
    EXPECT_EQ(notices, 0) << "every range fitted a monitored band";
}

// The saved text of a default power-vs-frequency graph, byte for byte.
TEST_F(GraphSettingsTest, DefaultPowerVsFrequencyElementMatchesTheGoldenFile) {
    CPlotSettingsPvF s(context());
    const fs::path file = save(s);
    const std::string golden = readFile(fs::path(KESTRANE_PLOTS_TESTDATA) / "SoftwarePvFGraphSettings.xml");
    // A missing golden file reads as empty, so this stops the test with a clear cause before the
    // comparison.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(file), golden);
    EXPECT_TRUE(xmllintAccepts(file));
}

// Load overwrites only what the element contains. With RefLevel as the sole key, the band-derived
// range, the RBW and the trace types stay as constructed, and the object still counts as loaded.
TEST_F(GraphSettingsTest, AbsentKeysKeepTheirDefaults) {
    BXmlElement e = parse("<Graphs><SoftwarePvFGraphSettings><RefLevel>-55</RefLevel>"
                          "</SoftwarePvFGraphSettings></Graphs>",
                          "SoftwarePvFGraphSettings");
    CPlotSettingsPvF s(context());
    s.Load(e);
    EXPECT_EQ(s.GetRefLevel(), -55);
    EXPECT_EQ(s.GetVScale(), 10);
    EXPECT_TRUE(s.GetAutoCouple());
    EXPECT_EQ(s.GetRBW(), 2 * FakeGraphBands::TwoPointFour().resBwHz);
    EXPECT_EQ(s.GetCenterFreq(), FakeGraphBands::TwoPointFour().centreHz());
    EXPECT_EQ(s.GetTraceSettings(1)->GetTraceType(), 2);
    EXPECT_TRUE(s.IsLoaded());
}

// Ranges against the band 2400 .. 2483.5 MHz (RBW 156.25 kHz; the PvF graph's own RBW 312.5 kHz).
TEST_F(GraphSettingsTest, ALoadedRangeIsClampedToItsBandBeyondOneRbw) {
    // Kept in a named string because the loop below streams its c_str(), which is valid only while
    // the string lives.
    const std::string id = common::TextCodec::toUtf8(FakeGraphBands::TwoPointFour().id);
    struct Case {
        const char* what;
        const char* element;
        std::int64_t start, stop;
        std::int64_t rbw;      // PvF's own RBW key; 0 keeps the default
        const char* band;      // null: the 2.4 GHz band
        bool kept;
        int notices;
    };
    // The margin is inclusive: 312500 Hz below 2400 MHz is kept, 312502 is not. The step is 2 Hz
    // so that the sum and the difference of the ends stay even and halving them loses nothing.
    // With an own RBW of 1 MHz, 2399 to 2484 MHz fits, being 1 MHz below and 0.5 MHz above the
    // band.
    const Case cases[] = {
        {"inside", "SoftwarePvFGraphSettings", 2410000000, 2420000000, 0, nullptr, true, 0},
        {"one own RBW below the start", "SoftwarePvFGraphSettings", 2400000000 - 312500, 2420000000, 0, nullptr, true, 0},
        {"beyond one own RBW", "SoftwarePvFGraphSettings", 2400000000 - 312502, 2420000000, 0, nullptr, false, 1},
        {"own RBW widens the margin", "SoftwarePvFGraphSettings", 2399000000, 2484000000, 1000000, nullptr, true, 0},
        {"one band RBW above the end", "RealTimeFFTGraphSettings", 2410000000, 2483500000 + 156250, 0, nullptr, true, 0},
        {"beyond one band RBW", "RealTimeFFTGraphSettings", 2410000000, 2483500000 + 156252, 0, nullptr, false, 1},
        {"PvT range is locked", "SoftwarePvTGraphSettings", 5000000000, 5100000000, 0, nullptr, true, 0},
        {"unknown band keeps the range", "SoftwarePvFGraphSettings", 5000000000, 5100000000, 0, "unknown", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter belongs to the fixture and would otherwise carry over from the previous
        // case.
        notices = 0;
        std::ostringstream xml;
        xml << "<Graphs><" << c.element << ">";
        // Placed ahead of the range keys, as Save writes it, since the margin depends on this
        // value.
        if (c.rbw)
            xml << "<RBW>" << c.rbw << "</RBW>";
        xml << "<BandId>" << (c.band ? c.band : id.c_str()) << "</BandId><CenterFreq>" << (c.start + c.stop) / 2
            << "</CenterFreq><FreqSpan>" << c.stop - c.start << "</FreqSpan></" << c.element << "></Graphs>";
        BXmlElement e = parse(xml.str(), c.element);
        std::unique_ptr<CGraphSettings> s;
        for (const Kind& k : kinds())
            if (std::string(k.element) == c.element)
                s = k.create(context());
        // Catches a case whose element name matches no kind before the pointer is used.
        ASSERT_TRUE(s);
        s->Load(e);
        if (c.kept) {
            // The file stores centre and span, so the expected start is rebuilt from them with the
            // same integer halving. A range in an unknown band is kept too, but raises a notice.
            EXPECT_EQ(s->GetStartFreq(), (c.start + c.stop) / 2 - (c.stop - c.start) / 2);
            EXPECT_EQ(s->GetFreqSpan(), c.stop - c.start);
        } else {
            // A range outside the margin is replaced by the whole band, not trimmed at the
            // offending end: 2399.687498 to 2420 MHz becomes 2400 to 2483.5 MHz, although its stop
            // was inside.
            EXPECT_EQ(s->GetStartFreq(), 2400000000);
            EXPECT_EQ(s->GetStopFreq(), 2483500000);
        }
        EXPECT_EQ(notices, c.notices);
    }
}

// The four rows probe separate rules: a type too large for 16 bits, an ordinary type, a row
// without a type, and one row more than the kind has.
TEST_F(GraphSettingsTest, TraceRowsReadInOrderUpToTheKindsCountAndTypesAreSixteenBit) {
    BXmlElement e = parse("<Graphs><RealTimeFFTGraphSettings><TraceSettings>"
                          "<RealtimeFFTTrace><IsOn>true</IsOn><TraceType>70000</TraceType></RealtimeFFTTrace>"
                          "<RealtimeFFTTrace><IsOn>false</IsOn><TraceType>5</TraceType></RealtimeFFTTrace>"
                          "<RealtimeFFTTrace><IsOn>true</IsOn></RealtimeFFTTrace>"
                          "<RealtimeFFTTrace><IsOn>true</IsOn><TraceType>1</TraceType></RealtimeFFTTrace>"
                          "</TraceSettings></RealTimeFFTGraphSettings></Graphs>",
                          "RealTimeFFTGraphSettings");
    CPlotSettingsRTFFT s(context());
    s.Load(e);
    EXPECT_TRUE(s.GetTraceSettings(0)->IsOn());
    // 70000 does not fit in 16 bits and wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(s.GetTraceSettings(0)->GetTraceType(), static_cast<std::int16_t>(70000));
    EXPECT_EQ(s.GetTraceSettings(1)->GetTraceType(), 5);
    EXPECT_TRUE(s.GetTraceSettings(2)->IsOn());
    EXPECT_EQ(s.GetTraceSettings(2)->GetTraceType(), 2) << "absent type keeps the default";
    EXPECT_EQ(s.CountTracesOn(), 2) << "the fourth child is beyond the kind's three rows";

    // With one row in the file, only row 0 changes, from its default type 1 to 0. Rows 1 and 2
    // keep types 2 and 0 and stay off, so one trace is on.
    BXmlElement fewer = parse("<Graphs><SoftwarePvFGraphSettings><TraceSettings>"
                              "<SoftwarePvFTrace><IsOn>true</IsOn><TraceType>0</TraceType></SoftwarePvFTrace>"
                              "</TraceSettings></SoftwarePvFGraphSettings></Graphs>",
                              "SoftwarePvFGraphSettings");
    CPlotSettingsPvF p(context());
    p.Load(fewer);
    EXPECT_EQ(p.GetTraceSettings(0)->GetTraceType(), 0);
    EXPECT_EQ(p.GetTraceSettings(1)->GetTraceType(), 2);
    EXPECT_EQ(p.GetTraceSettings(2)->GetTraceType(), 0);
    EXPECT_EQ(p.CountTracesOn(), 1);
}

TEST_F(GraphSettingsTest, RangeSettersKeepCentreAndSpan) {
    CPlotSettingsRTFFT s(context());
    // An odd span shows the rounding. The centre is 4823000001 / 2 = 2411500000 and half the span
    // is 10500000, so the start comes back exactly but the stop is 1 Hz lower than the one passed
    // in.
    s.SetRange(2401000000, 2422000001);
    EXPECT_EQ(s.GetCenterFreq(), 2411500000);
    EXPECT_EQ(s.GetFreqSpan(), 21000001);
    EXPECT_EQ(s.GetStartFreq(), 2401000000);
    EXPECT_EQ(s.GetStopFreq(), 2422000000) << "half the span truncates";
    // Row 1 is left without points; the result is the largest count over the rows, not that of the
    // first or a sum.
    s.GetTraceSettings(0)->SetPointCount(100);
    s.GetTraceSettings(2)->SetPointCount(535);
    EXPECT_EQ(s.GetMaxTracePointCount(), 535);
}

// Colours are packed with red in the lowest byte, so 0x00FFFF is red plus green. The table has 23
// entries; without the offset, row 23 returns to entry 0. With it, entry 0 is skipped and the rows
// cycle through entries 1 to 22, so row 22 lands on entry 1 again.
TEST(TraceColoursTest, RowsWrapAfterTheTableWithOrWithoutTheOffset) {
    EXPECT_EQ(TraceColours::ForRow(0), 0x00FFFFu);       // yellow
    EXPECT_EQ(TraceColours::ForRow(1), 0x8000FFu);       // RGB(255,0,128)
    EXPECT_EQ(TraceColours::ForRow(22), 0x804040u);      // RGB(64,64,128)
    EXPECT_EQ(TraceColours::ForRow(23), TraceColours::ForRow(0));
    EXPECT_EQ(TraceColours::ForRow(0, true), TraceColours::ForRow(1));
    EXPECT_EQ(TraceColours::ForRow(21, true), TraceColours::ForRow(22));
    EXPECT_EQ(TraceColours::ForRow(22, true), TraceColours::ForRow(1)) << "22 entries with the offset";
}

} // namespace
} // namespace plots
